/*
 * Checks which assets a command may use. An id it newly brings in must be in the state's catalog,
 * be the sender's own or built in, and not be scoped to another session; an id already in use
 * there passes even after it has left the catalog. Tables of payloads go straight to the check
 * against one constant state. Other tests send envelopes through admission and the hosted entry,
 * where the motion check precedes the asset check and the hosted reader may refuse first. The last
 * ones take asset kinds and edit batches, whose operations build on one another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/admission/admission.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/admission/operation_asset_use.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/materials/asset_use.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

// The ids gone and gone2 are in use here but missing from the catalog, so they pass where they
// were already used and fail where they are new. The session id matters too, since an asset's
// session_scope is compared with it. There is no participant, so a command that needs membership
// is refused.
const Json state = parse(R"({
  "id": "ses_1",
  "participants": {},
  "_asset_use_sources": {
    "mine": {"kind": "image", "owner_identity_id": "me"},
    "mine_audio": {"kind": "audio", "owner_identity_id": "me"},
    "mine_model": {"kind": "model", "owner_identity_id": "me"},
    "fx": {"kind": "effect", "owner_identity_id": "me"},
    "theirs": {"kind": "image", "owner_identity_id": "them"},
    "shared": {"kind": "image", "owner_identity_id": "them", "builtin": true},
    "here": {"kind": "image", "owner_identity_id": "me", "session_scope": "ses_1"},
    "elsewhere": {"kind": "image", "owner_identity_id": "me", "session_scope": "ses_2"},
    "unscoped": {"kind": "image", "owner_identity_id": "me", "session_scope": null},
    "odd": 5
  },
  "characters": {"c1": {"id": "c1", "portrait_asset_id": "theirs"}},
  "handouts": {"h1": {"id": "h1", "body": "![a](asset://gone) ", "asset_ids": ["gone2"]}},
  "document": {
    "root_object_id": "root",
    "objects": {
      "root": {"id": "root"},
      "box": {"id": "box", "parent_id": "root", "components": {"model": {"asset_id": "gone"}}},
      "lid": {"id": "lid", "parent_id": "box"},
      "stray": {"id": "stray", "parent_id": "root", "components": {"model": {"asset_id": "theirs"}}}
    },
    "handouts": {"h1": {"id": "h1", "image_asset_id": "theirs", "list": [{"id": "y", "asset_id": "gone"}, {"id": "x", "asset_id": "theirs"}, {"asset_id": "gone"}]}},
    "scene_presets": {"s1": {"id": "s1", "environment": {"panorama_asset_id": "gone"}}},
    "automations": {"a1": {"id": "a1", "actions": [{"type": "effect.play", "asset_id": "mine_audio"}]}},
    "model_lod_sets": {"base": [{"asset_id": "gone"}]}
  }
})");

// The catalog has no usable record for the id, so the question is left to the server. This is a
// different answer from not_own, where the record is there and speaks against the sender.
const DomainError server_required{"server_required", "初めて使う素材はサーバーで確認してください"};
// The id is known, but it belongs to someone else without being built in, or it is scoped to
// another session.
const DomainError not_own{"not_authorized", "新しく使用する素材は自分のライブラリから選択してください"};
// Ownership does not help here: the sender's own audio asset gets this answer when it is played as
// an effect.
const DomainError not_effect{"invalid_effect_asset", "エフェクトの再生にはエフェクト素材を選択してください"};

struct Case {
  const char* name;
  const char* type;
  const char* payload;
  std::optional<DomainError> error;
};

// The sender is "me" throughout. An ASSERT ends only this function, so a failing case skips the
// rest of its table but not what the calling test does next.
void run(const std::vector<Case>& cases, const Json& s = state) {
  for (const auto& c : cases) {
    // No envelope, epoch or status is involved. The payload is read and handed to the check
    // directly, so it needs only the fields the check looks at.
    const auto result = check_operation_asset_use(s, "me", read_admitted_command(c.type, parse(c.payload)));
    if (c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    } else {
      // The message is streamed only when the expectation fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
    }
  }
}

// A dice.roll payload is walked as a whole, so ids count in nested objects, in lists, as keys of
// asset_refs and in Markdown images. Other commands have narrower rules: avatar.set is judged by
// its own asset_id, and motion.play not at all.
TEST(AssetUse, SourcesOfNewlyUsedIds) {
  // In the handout update that passes, gone moves from the body to asset_ids and gone2 the other
  // way. Both were somewhere in h1 before, so neither is new. The character may keep theirs in an
  // update, but its duplicate uses theirs anew.
  run({
      {"own asset", "dice.roll", R"({"thumbnail_asset_id":"mine"})", std::nullopt},
      {"unknown asset", "dice.roll", R"({"asset":"nope"})", server_required},
      {"record that is not an object", "dice.roll", R"({"asset_ref":"odd"})", server_required},
      {"someone else's", "dice.roll", R"({"x":{"asset_id":"theirs"}})", not_own},
      {"built in", "dice.roll", R"({"asset_id":"shared"})", std::nullopt},
      {"scoped to this session", "dice.roll", R"({"asset_id":"here"})", std::nullopt},
      {"scoped to another session", "dice.roll", R"({"asset_id":"elsewhere"})", not_own},
      {"null scope", "dice.roll", R"({"asset_id":"unscoped"})", std::nullopt},
      {"empty id", "dice.roll", R"({"asset_id":""})", std::nullopt},
      {"non-string id", "dice.roll", R"({"asset_id":["nope"]})", std::nullopt},
      {"lists", "dice.roll", R"({"assets":["mine","nope"]})", server_required},
      {"dependency list", "dice.roll", R"({"dependency_asset_ids":["theirs"]})", not_own},
      {"asset refs by name", "dice.roll", R"({"asset_refs":{"nope":{"asset_id":"mine"}}})", server_required},
      {"markdown image", "dice.roll", R"({"body":"![x](asset://theirs) "})", not_own},
      {"catalogs are not content", "dice.roll", R"({"_asset_use_sources":{"a":{"asset_id":"nope"}}})", std::nullopt},
      {"motion is never checked", "motion.play", R"({"asset_id":"nope"})", std::nullopt},
      {"avatar by id only", "avatar.set", R"({"asset_id":"theirs","x":{"asset_id":"nope"}})", not_own},
      {"avatar without id", "avatar.set", R"({"x":{"asset_id":"nope"}})", std::nullopt},
      {"audio needs a member", "audio.play", R"({"asset_id":"mine_audio"})",
       DomainError{"not_member", "このセッションへの参加が必要です"}},
      {"handout update keeps old links", "handout.update",
       R"({"handout_id":"h1","changes":{"body":"![a](asset://gone) ![b](asset://gone2) ","asset_ids":["gone"]}})", std::nullopt},
      {"handout update adds a link", "handout.update", R"({"handout_id":"h1","changes":{"body":"![c](asset://nope) "}})",
       server_required},
      {"character update keeps its portrait", "character.update",
       R"({"character_id":"c1","changes":{"portrait_asset_id":"theirs"}})", std::nullopt},
      {"character duplicate checks the copy", "character.duplicate", R"({"character_id":"c1"})", not_own},
  });
  // Without a catalog there is nothing to judge ids by, so an unknown id that fails in the table
  // passes here.
  EXPECT_TRUE(check_operation_asset_use(parse(R"({"document":{}})"), "me",
                                        read_admitted_command("dice.roll", parse(R"({"asset_id":"nope"})"))));
}

TEST(AssetUse, ASoundStartedReplacesTheOneOnItsChannel) {
  // A copy, because the constant state is shared with the other tests and has neither a member nor
  // a sound playing.
  Json s = state;
  // The sender has to be a participant, or audio.play would stop at not_member as in the table
  // above.
  s["participants"] = parse(R"({"p1": {"id": "p1", "identity_id": "me", "role": "pl"}})");
  // The asset theirs may start again on bgm1, where it is already playing, but is new on bgm2. A
  // missing channel or the number 5 falls back to bgm1. The text BGM1 does not, because names are
  // compared by case, so theirs counts as new there.
  s["audio"] = parse(R"({"bgm1": {"asset_id": "theirs"}, "bgm2": {"asset_id": "mine_audio"}})");
  run({
          {"first music channel by default", "audio.play", R"({"asset_id":"theirs"})", std::nullopt},
          {"channel of another kind is the first", "audio.play", R"({"asset_id":"theirs","channel":5})", std::nullopt},
          {"channel named", "audio.play", R"({"asset_id":"theirs","channel":"bgm2"})", not_own},
          {"unknown channel name plays nothing yet", "audio.play", R"({"asset_id":"theirs","channel":"BGM1"})",
           not_own},
      },
      s);
}

// Sent the way a member sends them, through admission and through the hosted entry (which hands
// admission the command it read): each refusal is the check's, and the state stays as it was.
class AssetUseOnTheRoads : public testing::ChatFixture {};

TEST_F(AssetUseOnTheRoads, CommandsRefuseWhatTheyNewlyUse) {
  // Replaces the fixture's catalog. Ownership is by identity, so the sender's own asset names
  // player-1 and not a participant id.
  state["_asset_use_sources"] = parse(R"({"mine": {"kind": "image", "owner_identity_id": "player-1"},
                                          "theirs": {"kind": "image", "owner_identity_id": "someone"}})");
  // The duplicate names no asset itself: its verdict comes from what the stored character uses.
  const struct {
    const char* type;
    const char* payload;
    DomainError error;
  } cases[] = {
      {"avatar.set", R"({"asset_id": "theirs"})", not_own},
      {"audio.play", R"({"asset_id": "nope", "channel": "bgm2"})", server_required},
      {"handout.update", R"({"handout_id": "h9", "changes": {"body": "![x](asset://theirs) "}})", not_own},
      {"character.update", R"({"character_id": "c1", "changes": {"portrait_asset_id": "theirs"}})", not_own},
      {"character.duplicate", R"({"character_id": "c1"})", server_required},
  };
  // Opened after the catalog is set, because the host starts from this state.
  auto hosted = open_browser_host(state, true);
  ASSERT_TRUE(hosted.has_value()) << hosted.error().message;
  int n = 0;
  for (const auto& c : cases) {
    // One envelope serves both roads. The running number gives each case an id of its own, so none
    // can be taken for a retry of another.
    const Json sent = testing::envelope("use-" + std::to_string(n++), c.type, parse(c.payload), state);
    const std::string before = testing::dump(state);
    auto admitted = admit_session_operation(state, "player-1", sent, testing::t0, random);
    // The ack is streamed only when the assertion fails, which is exactly when the result holds
    // one.
    ASSERT_FALSE(admitted.has_value()) << c.type << " gave " << testing::compact(*admitted);
    EXPECT_EQ(admitted.error(), c.error) << c.type;
    // Compared before the hosted road runs, so a change found here comes from direct admission.
    EXPECT_EQ(testing::dump(state), before) << c.type;
    auto host_answer = submit_browser_host_operation(*hosted, "player-1", sent, testing::t0, true, random);
    ASSERT_FALSE(host_answer.has_value()) << c.type << " gave " << testing::compact(*host_answer);
    EXPECT_EQ(host_answer.error(), c.error) << c.type;
  }
}

// The motion reference and asset use checks judge every value the command sent: keys no record
// holds, values nested in records that drop keys they do not declare, values of the wrong kind,
// payloads that are no object and types no record reads. Each road gives its verdict (code and
// text, the motion check's before the asset check's), or lets the command through to its handler.
TEST_F(AssetUseOnTheRoads, EveryValueSentIsJudgedWhateverItsRecordHolds) {
  state["_asset_use_sources"] = parse(R"({"mine": {"kind": "image", "owner_identity_id": "player-1"},
                                          "mine_audio": {"kind": "audio", "owner_identity_id": "player-1"},
                                          "theirs": {"kind": "image", "owner_identity_id": "someone"}})");
  // m1 is listed as a motion but not in the asset catalog, so the asset check alone would answer
  // server_required. Getting the motion error instead shows which check spoke first.
  state["avatar_motion_sources"] = parse(R"({"m1": {"asset_id": "m1"}})");
  const DomainError motion{"invalid_motion_reference", "モーション素材はモーションの再生から使用してください"};
  // The hosted entry's reader refuses what does not read as the command's record, before any check.
  const DomainError reader{"invalid_command", ""};
  // With a_asset_id nope written before b_asset_id m1, the motion error still wins. The scrub
  // drops profile from participant.update, so m1 inside it goes unseen and the answer is about
  // nope. For handout.update the asset check looks at changes alone and lets x_asset_id through,
  // whereas the motion check finds m1 beside the changes of character.update. Where the two
  // expected errors differ, the hosted reader has refused a payload that direct admission still
  // judges value by value.
  const struct {
    const char* name;
    const char* type;
    const char* payload;
    std::optional<DomainError> direct;  // admission called with the envelope; none: passed the checks
    std::optional<DomainError> hosted;  // the hosted entry, whose reader reads the command first
  } cases[] = {
      {"unknown body", "interaction.use", R"j({"object_id": "o", "body": "見て ![踊り](asset://m1)"})j", motion, motion},
      {"unknown key, deep", "interaction.use", R"({"object_id": "o", "extra": {"deep": [{"cover_asset_id": "m1"}]}})", motion,
       motion},
      {"unknown list", "interaction.use", R"({"object_id": "o", "asset_ids": ["x", "m1"]})", motion, motion},
      {"motion first", "interaction.use", R"({"object_id": "o", "a_asset_id": "nope", "b_asset_id": "m1"})", motion, motion},
      {"unknown key, someone else's", "interaction.use", R"({"object_id": "o", "x": {"asset": "theirs"}})", not_own, not_own},
      {"wrong kind beside a new id", "interaction.use", R"({"object_id": 5, "icon_asset_id": "nope"})", server_required,
       reader},
      {"payload that is a list", "interaction.use", R"([{"asset_id": "m1"}])", motion, reader},
      {"type no record reads", "nothing.here", R"({"a_asset_id": "m1"})", motion, reader},
      {"type no record reads, new id", "nothing.here", R"({"list": [{"asset_ref": "nope"}]})", server_required,
       reader},
      {"sound, unknown nested", "audio.play", R"({"asset_id": "mine_audio", "channel": "bgm1", "x": {"asset_id": "theirs"}})",
       not_own, not_own},
      {"sound of a motion", "audio.play", R"({"asset_id": "m1", "channel": "bgm1"})", motion, motion},
      {"sound, wrong kinds", "audio.play", R"({"asset_id": "mine_audio", "channel": 3, "fade_ms": 1.5, "y": ["theirs"], "z_asset_id": "nope"})",
       server_required, reader},
      {"rules' wrong kinds", "audio.set_volume", R"({"channel": "BGM1", "fade_ms": 100.0, "cover": {"thumbnail_asset_id": "nope"}})",
       server_required, reader},
      {"number the record writes otherwise", "audio.set_volume", R"({"channel": "bgm1", "volume": 1, "x_asset_id": "nope"})",
       server_required, server_required},
      {"character changes beside a motion", "character.update",
       R"({"character_id": "c1", "changes": {"portrait_asset_id": "mine"}, "note_asset_id": "m1"})", motion, motion},
      {"handout beside a new id", "handout.update", R"({"handout_id": "h9", "changes": {}, "x_asset_id": "nope"})",
       std::nullopt, std::nullopt},
      {"avatar beside a motion", "avatar.set", R"({"asset_id": "mine", "extra": {"dependency_asset_ids": ["m1"]}})", motion,
       motion},
      {"nested record's unknown key", "object.grab_move",
       R"({"object_id": "o", "token": "t", "generation": 1, "transform": {"position": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1],
                                                    "x_asset_id": "m1"}})",
       motion, motion},
      {"record refusing unknown keys", "session.settings", R"({"dice_system": "d", "cover_asset_id": "m1"})", motion,
       reader},
      {"image of an unknown asset", "interaction.use", R"j({"object_id": "o", "body": "![a](asset://nope) "})j",
       server_required, server_required},
      {"scrubbed keys beside a motion", "participant.update",
       R"({"display_name": "名前", "email": "a@example.com", "profile": {"cover_asset_id": "theirs"}, "note_asset_id": "m1"})",
       motion, reader},
      {"scrubbed keys beside a new id", "participant.update",
       R"({"display_name": "名前", "profile": {"cover_asset_id": "m1"}, "note_asset_id": "nope"})", server_required,
       reader},
      {"rules' record, unknown key", "timer.start", R"({"duration_ms": 1000, "label": "l", "icon_asset_id": "m1"})", motion,
       motion},
      {"rules' record, wrong kind", "timer.start", R"({"duration_ms": "long", "icon_asset_id": "theirs"})", not_own,
       reader},
  };
  // One host serves all the cases, so whatever an accepted command changes in it would still be
  // there for the next one.
  auto hosted = open_browser_host(state, true);
  ASSERT_TRUE(hosted.has_value()) << hosted.error().message;
  const auto check = [&](const char* road, const char* name, const DomainResult<Json>& got,
                         const std::optional<DomainError>& want) {
    // With no error expected, the command may still fail in its handler. Only these three verdicts
    // count as a refusal by the checks.
    const bool checks_refused = !got && (got.error() == motion || got.error() == not_own ||
                                         got.error() == server_required);
    // An empty expected message means that only the code is compared, as for the reader's errors.
    if (want && want->message.empty()) {
      ASSERT_FALSE(got.has_value()) << road << " " << name << " gave " << testing::compact(*got);
      EXPECT_EQ(got.error().code, want->code) << road << " " << name << ": " << got.error().message;
    } else if (want) {
      ASSERT_FALSE(got.has_value()) << road << " " << name << " gave " << testing::compact(*got);
      EXPECT_EQ(got.error(), *want) << road << " " << name << ": " << got.error().code << " " << got.error().message;
    } else {
      EXPECT_FALSE(checks_refused) << road << " " << name << ": " << got.error().message;
    }
  };
  // The host reads the command as sent and judges the payload the scrub left.
  const Json sent_update = parse(R"({"participant_id": "p", "display_name": "  名前\n\u0007  "})");
  const Json scrubbed_update = scrub_operation_payload(Json{{"type", "participant.update"}, {"payload", sent_update}})["payload"];
  // The scrub must really alter this sample: if the name stayed as sent, the next comparison would
  // prove nothing.
  ASSERT_NE(testing::compact(scrubbed_update), testing::compact(sent_update));
  // The record was read from the name as sent, yet the values given to the checks must be those of
  // the scrubbed payload.
  EXPECT_EQ(testing::compact(sent_values(judged_admitted_command(
                "participant.update", scrubbed_update, testing::chat_command("participant.update", sent_update),
                &sent_update))),
            testing::compact(scrubbed_update));
  int n = 0;
  for (const auto& c : cases) {
    // A command that gets through can leave a receipt on the shared host, so the ids must differ
    // from case to case.
    const Json sent = testing::envelope("every-" + std::to_string(n++), c.type, parse(c.payload), state);
    // A fresh copy for each case, as a command that passes the checks may go on to change the
    // state.
    Json copy = state;
    check("direct", c.name, admit_session_operation(copy, "player-1", sent, testing::t0, random), c.direct);
    // The values the checks judge are the payload's, rebuilt from the reading and what it keeps.
    const Json& payload = sent["payload"];
    // Compared as text, so the volume 1 must come back as 1, and unknown keys or values of the
    // wrong kind must not get lost on the way through the record.
    EXPECT_EQ(testing::compact(sent_values(read_admitted_command(c.type, payload))), testing::compact(payload))
        << c.name;
    // Where the hosted reader is expected to refuse, there is no command record to judge from.
    if (!(c.hosted && c.hosted->message.empty())) {
      // The null pointer says that the payload is the one the record was read from, with no scrub
      // in between.
      EXPECT_EQ(testing::compact(sent_values(
                    judged_admitted_command(c.type, payload, testing::chat_command(c.type, payload), nullptr))),
                testing::compact(payload))
          << c.name;
    }
    check("hosted", c.name, submit_browser_host_operation(*hosted, "player-1", sent, testing::t0, true, random),
          c.hosted);
  }
}

TEST(AssetUse, KindsOfMaterialsPanoramasAndEffects) {
  // These rules go by what is found, not by the command: an effect.play object, a material or an
  // environment inside a dice.roll payload is judged as such. An effect id outside the catalog
  // gets server_required, so the catalog is asked before the kind.
  run({
      {"effect of an audio asset", "dice.roll", R"({"type":"effect.play","asset_id":"mine_audio"})", not_effect},
      {"effect outside the catalog", "dice.roll", R"({"type":"effect.play","asset_id":"nope"})", server_required},
      {"effect asset", "dice.roll", R"({"type":"effect.play","asset_id":"fx"})", std::nullopt},
      {"material with a model texture", "dice.roll",
       R"({"material":{"preset":"pbr","parameters":{"base_color_asset_id":"mine_model"}}})",
       DomainError{"invalid_asset_kind", "PBRテクスチャには画像素材を選択してください。"}},
      {"panorama turned too far", "dice.roll",
       R"({"environment":{"panorama_asset_id":"mine","panorama_rotation_deg":400}})",
       DomainError{"invalid_asset_kind", "パノラマ背景の向きは-360〜360度で指定してください"}},
  });
  // Called alone, the effect check has no catalog check in front of it, so an unknown id is simply
  // not an effect.
  EXPECT_EQ(check_effect_asset(state, "nope").error(), not_effect);
  EXPECT_TRUE(check_effect_asset(state, "fx"));
  // Without a catalog the effect check lets an id through, just as the whole check does.
  EXPECT_TRUE(check_effect_asset(Json::object(), "nope"));
  // This check takes the catalog itself, not the state. The wording follows the preset:
  // interior_mapping here, pbr in the table above.
  EXPECT_EQ(check_material_asset_kinds(state["_asset_use_sources"],
                                       parse(R"({"preset":"interior_mapping","parameters":{"texture_asset_id":"mine_audio"}})"))
                .error(),
            (DomainError{"invalid_asset_kind", "奥行き背景には画像素材を選択してください。"}));
}

// The operations of a batch are judged in order, each on the document as the earlier ones left it.
// Moving stray below lid makes the following duplicate of lid copy theirs as well, although lid
// alone uses nothing.
TEST(AssetUse, EditBatches) {
  // The operations are pasted in as text, whatever they are. The last payload gives an object
  // where a list belongs and passes, having no operations to walk.
  const auto batch = [](std::string operations) { return "{\"operations\":" + operations + "}"; };
  // Handout h1 stores the list y with gone, x with theirs, and a third entry without id. Sending x
  // first still passes, because x and y are found by id and the third by its place. A lone entry
  // without id is held against the first stored one, whose asset is gone, so theirs is new there
  // although the handout uses it elsewhere. An id on the operation outranks the entity's own,
  // which is why the entry written under "new" has nothing to be compared with.
  const std::vector<std::string> payloads = {
      batch(R"([{"type":"scene.upsert","value":{"id":"s1","environment":{"panorama_asset_id":"gone"}}}])"),
      batch(R"([{"type":"scene.upsert","value":{"id":"s1","environment":{"panorama_asset_id":"nope"}}}])"),
      batch(R"([{"type":"collection.upsert","collection":"handouts","entity":{"id":"h1","image_asset_id":"theirs",
               "list":[{"id":"x","asset_id":"theirs"},{"id":"y","asset_id":"gone"},{"asset_id":"gone"}]}}])"),
      batch(R"([{"type":"collection.upsert","collection":"handouts","entity":{"id":"h1","list":[{"asset_id":"theirs"}]}}])"),
      batch(R"([{"type":"collection.upsert","collection":"handouts","id":"new","entity":{"id":"h1","image_asset_id":"theirs"}}])"),
      batch(R"([{"type":"automation.upsert","value":{"id":"a1","actions":[{"type":"effect.play","asset_id":"mine_audio"}]}}])"),
      batch(R"([{"type":"object.duplicate","target_object_id":"box"}])"),
      batch(R"([{"type":"object.duplicate","target_object_id":"lid"}])"),
      batch(R"([{"type":"object.reparent","target_object_id":"stray","parent_id":"lid"},
               {"type":"object.duplicate","target_object_id":"lid"}])"),
      batch(R"([{"type":"object.delete","target_object_id":"box"},{"type":"object.duplicate","target_object_id":"root"}])"),
      batch(R"([{"type":"object.set_component","target_object_id":"box","component":"model","value":{"asset_id":"gone"}}])"),
      batch(R"([{"type":"object.set_component","target_object_id":"box","component":"model","value":{"asset_id":"nope"}}])"),
      batch(R"([{"type":"document.set_model_lod","base_asset_id":"fresh","levels":[]}])"),
      batch(R"([{"type":"document.set_model_lod","base_asset_id":"fresh","levels":[{"asset_id":"mine"}]}])"),
      batch(R"([{"type":"document.set_model_lod","base_asset_id":"base","levels":[{"asset_id":"gone"}]}])"),
      batch(R"([{"type":"document.set_model_lod","levels":[]}])"),
      batch(R"([{"type":"object.create","object":{"id":"n","components":{"model":{"asset_id":"mine"}}}},
               {"type":"object.rename","target_object_id":"n","name":"x","asset_id":"theirs"}])"),
      batch(R"({"type":"x"})"),
  };
  // Entries match the payloads by index. Among the model levels, fresh is unknown yet passes while
  // its list is empty. With the level mine it is fresh that gets refused, as mine is the sender's
  // own. The stored set under base already holds gone, so sending it again passes.
  const std::vector<std::optional<DomainError>> expected = {
      std::nullopt,      // the same panorama passes although its id left the catalog
      server_required,   // a new panorama id must be known
      std::nullopt,      // elements matched by id, others by place
      not_own,           // an element without id is matched by place
      not_own,           // written under "new": nothing was there before
      not_effect,        // a stored effect of an audio asset fails once upserted again
      server_required,   // every object of the subtree counts as new
      std::nullopt,      // an empty object uses nothing
      not_own,           // the object moved in by the batch is copied too
      not_own,           // the deleted subtree is gone; the stray object is still copied
      std::nullopt,
      server_required,
      std::nullopt,      // a new set without levels does not check its base
      server_required,
      std::nullopt,
      DomainError{"invalid_command", "base_asset_idが必要です"},
      not_own,           // any other edit is walked as a whole
      std::nullopt,
  };
  // Checked before the loop, which reads both lists with one index and would run past the end of a
  // shorter one.
  ASSERT_EQ(payloads.size(), expected.size());
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    // Each batch starts from the same constant state, so the moves and deletions of one do not
    // reach the next.
    const auto result = check_operation_asset_use(state, "me", read_admitted_command("edit.batch", parse(payloads[i])));
    if (expected[i]) {
      ASSERT_FALSE(result.has_value()) << payloads[i];
      EXPECT_EQ(result.error(), *expected[i]) << payloads[i];
    } else {
      EXPECT_TRUE(result.has_value()) << payloads[i] << ": " << result.error().message;
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
