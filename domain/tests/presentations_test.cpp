/*
 * Shows, hides and stops presentations and compares what is left in the session state with
 * expected JSON. The fixture holds a game master, a player and three cut-ins that differ in who
 * may see them. Shows reach the state by two routes with different rules: commands, which are read
 * and then handled, and actions, which call show_presentation_from_action directly. Times are
 * passed in as numbers and random ids are kept out of the comparisons, so the stored entries can
 * be written down in advance. The StopPlaybackEntry tests use no fixture and build small states of
 * their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/automation/playback.hpp"
#include "domain/admission/game_commands.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::parse;
using testing::t0;

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random));
    // These are copies taken after the join, since the player has no record before it. Later
    // changes to the state do not reach them.
    gm = record(testing::participant_id_of(state, "local-author"));
    player = record(testing::participant_id_of(state, "player-1"));
    // "open" brings its own fade and persistence for the tests of inherited values, "secret" is
    // for game masters, and "locked" carries no audience of its own because the access list below
    // closes it.
    state["document"]["cutins"] = parse(R"({
      "open": {"id": "open", "title": "開幕", "fade_out_ms": 400, "persistent": true},
      "secret": {"id": "secret", "title": "真相", "audience": {"scope": "gm"}},
      "locked": {"id": "locked", "title": "封印"}})");
    // A participants scope with an empty list admits nobody, and the later cases show that this
    // includes the game master.
    state["resource_acl"]["cutin:locked"] = parse(R"({"scope": "participants", "participant_ids": []})");
  }

  Json record(const std::string& id) { return state["participants"][id]; }

  // Reads the payload by its command type and hands it to the handler, which changes the fixture's
  // state. Every call uses the operation id "op", and repeated calls in one test still each take
  // effect.
  DomainResult<Json> command(const Json& sender, std::string_view type, const Json& payload, std::int64_t now = t0) {
    return handle_game_command(CommandContext{state, sender, type, "op", now, random},
                               read_admitted_command(type, payload));
  }

  // The stored entry without its random event id.
  Json entry(const std::string& id) {
    // The entry must already be stored, so tests call this after a show that succeeded.
    Json stored = state["presentations"][id];
    stored.erase("event_id");
    return stored;
  }

  support::SeededRandomSource random{5};
  Json state;
  Json gm, player;
};

TEST_F(PresentationTest, ShowCommandStoresTheEntry) {
  auto shown = command(gm, "presentation.show", parse(R"({"text":"ようこそ","one_shot":false})"));
  ASSERT_TRUE(shown.has_value()) << shown.error().message;
  EXPECT_EQ(compact(*shown), R"({"id":"main"})");
  const Json stored = state["presentations"]["main"];
  EXPECT_EQ(stored["event_id"].get<std::string>().rfind("event_", 0), 0u);
  // The content keeps one_shot as it was sent, false, while the entry's own one_shot is true
  // because the entry is not persistent. With no duration sent, 3000 ms is used, which puts due_at
  // at t0 + 3000.
  Json want = parse(R"({"id":"main","text":"ようこそ","content":{"text":"ようこそ","one_shot":false},
    "audience":{"include_gm":false,"scope":"all"},"persistent":false,"one_shot":true,
    "elapsed_ms":0,"duration_ms":3000,"remaining_ms":3000})");
  want["owner"] = gm["identity_id"];
  want["actor"] = gm["identity_id"];
  want["started_at"] = t0;
  want["due_at"] = t0 + 3000;
  want["epoch"] = state["state_epoch"];
  EXPECT_EQ(compact(entry("main")), compact(want));
}

TEST_F(PresentationTest, PersistenceDurationAndFadesFromPresentationOrCutIn) {
  struct Case {
    const char* payload;
    const char* want;  // the keys of the entry that the case is about
  };
  // A persistent entry gets no duration unless one is sent, and a one-shot entry falls back to
  // 3000. Values in the payload win over those of the cut-in: "open" alone gives a fade of 400 and
  // persistence, while sending false and 100 turns it into a one-shot entry fading in 100. The
  // durations 1 and 86400000 are the two ends of the accepted range.
  const Case cases[] = {
      {R"({"persistent":true})", R"({"one_shot":false,"persistent":true})"},
      {R"({"persistent":true,"duration_ms":5000})",
       R"({"duration_ms":5000,"one_shot":false,"persistent":true,"remaining_ms":5000})"},
      {R"({"cutin_id":"open"})", R"({"fade_out_ms":400,"one_shot":false,"persistent":true})"},
      {R"({"cutin_id":"open","persistent":false,"fade_out_ms":100})",
       R"({"duration_ms":3000,"fade_out_ms":100,"one_shot":true,"persistent":false,"remaining_ms":3000})"},
      {R"({"duration_ms":1})", R"({"duration_ms":1,"one_shot":true,"persistent":false,"remaining_ms":1})"},
      {R"({"duration_ms":86400000,"_secret_release_authorized":true})",
       R"({"duration_ms":86400000,"one_shot":true,"persistent":false,"remaining_ms":86400000})"},
  };
  // All cases write to "main" in turn. The case after the fade of 100 expects no fade_out_ms, so a
  // show has to replace the old entry whole and not merge into it.
  for (const Case& c : cases) {
    ASSERT_TRUE(command(gm, "presentation.show", parse(c.payload))) << c.payload;
    const Json stored = entry("main");
    EXPECT_FALSE(stored.contains("_secret_release_authorized")) << c.payload;
    // An entry has an end time exactly when it has a duration; a persistent one without a duration
    // stays until it is hidden.
    EXPECT_EQ(stored.contains("due_at"), stored.contains("duration_ms")) << c.payload;
    Json picked = Json::object();
    for (const char* key : {"duration_ms", "remaining_ms", "fade_out_ms", "persistent", "one_shot"})
      if (stored.contains(key)) picked[key] = stored[key];
    EXPECT_EQ(compact(picked), c.want) << c.payload;
  }
  EXPECT_EQ(state["presentations"].size(), 1u);  // commands without an id share "main"
}

TEST_F(PresentationTest, ShowRefusalsStoreNothing) {
  const struct {
    const Json* sender;
    const char* payload;
    DomainError want;
  } cases[] = {
      {&player, R"({"text":"x"})", {"not_authorized", "GM権限が必要です"}},
      {&gm, R"({"duration_ms":0})", {"invalid_presentation", ""}},
      {&gm, R"({"duration_ms":86400001})", {"invalid_presentation", ""}},
      {&gm, R"({"duration_ms":1.5})", {"invalid_presentation", ""}},
      {&gm, R"({"duration_ms":"3000"})", {"invalid_presentation", ""}},
      {&gm, R"({"cutin_id":"missing"})", {"not_found", "カットインがありません"}},
      {&gm, R"({"cutin_id":"locked"})", {"not_found", "カットインがありません"}},
      {&gm, R"({"audience":{"scope":"participants"}})", {"invalid_audience", ""}},
  };
  // The whole state is compared after each refusal, so a partly written entry would be noticed.
  // The "locked" cut-in is answered just like a missing one, which keeps its existence from the
  // sender.
  for (const auto& c : cases) {
    const Json before = state;
    auto result = command(*c.sender, "presentation.show", parse(c.payload));
    ASSERT_FALSE(result.has_value()) << c.payload;
    EXPECT_EQ(result.error().code, c.want.code) << c.payload;
    // An empty message in a case means that only the code is compared.
    if (!c.want.message.empty()) {
      EXPECT_EQ(result.error().message, c.want.message) << c.payload;
    }
    EXPECT_EQ(state, before) << c.payload;
  }
  // A game master who may see a secret cut-in shows it by command without any release mark.
  ASSERT_TRUE(command(gm, "presentation.show", parse(R"({"cutin_id":"secret","id":"s"})")));
  // The payload named only the cut-in, so the title must have been copied from it into the
  // content.
  EXPECT_EQ(state["presentations"]["s"]["content"]["title"], "真相");
}

TEST_F(PresentationTest, ActionsReleaseSecretCutInsOnlyOnAGameMastersExplicitRelease) {
  // One error answers every refusal below: no mark, a mark that is the text "true", a player's
  // mark, and a game master who may not see the cut-in. The command route differs, answering
  // not_found for "locked".
  const DomainError refused{"not_authorized", "非公開の演出の公開には閲覧可能なGMの明示操作が必要です"};
  const struct {
    const Json* actor;
    const char* action;
    bool shown;
  } cases[] = {
      {&gm, R"({"id":"p","cutin_id":"secret"})", false},
      {&gm, R"({"id":"p","cutin_id":"secret","_secret_release_authorized":"true"})", false},
      {&player, R"({"id":"p","cutin_id":"secret","_secret_release_authorized":true})", false},
      {&gm, R"({"id":"p","cutin_id":"locked","_secret_release_authorized":true})", false},  // the GM may not see it
      {&gm, R"({"id":"p","cutin_id":"secret","_secret_release_authorized":true})", true},
      {&player, R"({"id":"p","cutin_id":"open"})", true},
  };
  for (const auto& c : cases) {
    // Starting without the collection lets a refused case also show that it was not created.
    state.erase("presentations");
    auto result = show_presentation_from_action(state, *c.actor, parse(c.action), t0);
    EXPECT_EQ(result.has_value(), c.shown) << c.action;
    if (!c.shown) {
      EXPECT_EQ(result.error(), refused) << c.action;
      EXPECT_FALSE(state.contains("presentations")) << c.action;
    }
  }
  // The released secret plays to everyone unless the action says otherwise.
  ASSERT_TRUE(show_presentation_from_action(
      state, gm, parse(R"({"id":"p","cutin_id":"secret","_secret_release_authorized":true})"), t0));
  // The cut-in's own audience, game masters alone, is not carried over to the entry.
  EXPECT_EQ(compact(state["presentations"]["p"]["audience"]), R"({"include_gm":false,"scope":"all"})");
  EXPECT_FALSE(state["presentations"]["p"].contains("_secret_release_authorized"));
  auto missing = show_presentation_from_action(state, gm, parse(R"({"cutin_id":"gone"})"), t0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (DomainError{"not_found", "カットインがありません"}));
  auto broken = show_presentation_from_action(state, gm, parse(R"({"cutin_id":"gone","opacity":2})"), t0);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().code, "invalid_presentation");  // value rules come before the cut-in
}

TEST_F(PresentationTest, ActionIdsAndScenes) {
  state.erase("presentations");
  // Actions without an id each get a fresh one, so two of them store two entries, whereas commands
  // without an id share "main".
  ASSERT_TRUE(show_presentation_from_action(state, gm, parse(R"({"text":"a"})"), t0));
  ASSERT_TRUE(show_presentation_from_action(state, gm, parse(R"({"text":"b"})"), t0));
  ASSERT_EQ(state["presentations"].size(), 2u);
  for (const auto& [id, stored] : state["presentations"].items()) {
    EXPECT_EQ(id.rfind("presentation_", 0), 0u);
    EXPECT_EQ(id.size(), std::string("presentation_").size() + 32);
    EXPECT_FALSE(stored.contains("scene_id"));
  }
  // A scene is stored only under _manual_scene_scope true. A scene_id in the action is kept,
  // _scene_id comes next, and with neither the entry gets scene.hall. A _scene_id of another kind
  // is stored as null and does not fall back to scene.hall. The cases share the id "s", so the
  // last also shows that an earlier scene does not linger.
  const struct {
    const char* action;
    const char* scene;  // compact form of the stored scene_id, or "" for none
  } cases[] = {
      {R"({"id":"s","_manual_scene_scope":true})", R"("scene.hall")"},
      {R"({"id":"s","_manual_scene_scope":true,"_scene_id":"scene.yard"})", R"("scene.yard")"},
      {R"({"id":"s","_manual_scene_scope":true,"_scene_id":5})", "null"},
      {R"({"id":"s","_manual_scene_scope":true,"scene_id":"scene.other"})", R"("scene.other")"},
      {R"({"id":"s","_manual_scene_scope":false})", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(show_presentation_from_action(state, gm, parse(c.action), t0)) << c.action;
    const Json& stored = state["presentations"]["s"];
    EXPECT_EQ(stored.contains("scene_id") ? compact(stored["scene_id"]) : "", c.scene) << c.action;
  }
}

TEST_F(PresentationTest, HideChecksTheScene) {
  state["presentations"] = parse(R"({"yard":{"scene_id":"scene.yard"},"hall":{"scene_id":"scene.hall"},"free":{}})");
  auto other = command(gm, "presentation.hide", parse(R"({"id":"yard"})"));
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), (DomainError{"not_authorized", "このシーンの演出ではありません"}));
  // An entry of the current scene, one without a scene and an id that is not stored all succeed,
  // so hiding twice is no error.
  for (const char* id : {"hall", "free", "nothing"}) {
    auto hidden = command(gm, "presentation.hide", Json{{"id", id}});
    ASSERT_TRUE(hidden.has_value()) << id;
    EXPECT_EQ(compact(*hidden), compact(Json{{"id", id}}));
  }
  EXPECT_EQ(compact(state["presentations"]), R"({"yard":{"scene_id":"scene.yard"}})");
}

TEST(StopPlaybackEntry, FadesOutOrRemoves) {
  struct Case {
    const char* name;
    const char* status;
    const char* entry;
    const char* want;  // the entry afterwards, or "" when removed
  };
  // The stop comes at 3000. The running entry began at 1000, so it has played 2000 and its fade of
  // 500 ends at 3500. When the session is paused or nobody is in the entry's scene, the clock
  // stands still: due_at is null and the elapsed time comes from the stored elapsed_ms, or 0
  // without one. An entry that is already stopping or completed stays as it is, so a second stop
  // does not lengthen the fade.
  const Case cases[] = {
      {"running", "open", R"({"fade_out_ms":500,"started_at":1000,"elapsed_ms":0})",
       R"({"due_at":3500,"elapsed_ms":0,"fade_out_ms":500,"remaining_ms":500,"started_at":1000,"stop_elapsed_ms":2000,"stopping":true})"},
      {"paused session", "paused", R"({"fade_out_ms":500,"started_at":1000,"elapsed_ms":0})",
       R"({"due_at":null,"elapsed_ms":0,"fade_out_ms":500,"remaining_ms":500,"started_at":1000,"stop_elapsed_ms":0,"stopping":true})"},
      {"fade from the content", "open", R"({"content":{"fade_out_ms":300},"elapsed_ms":40})",
       R"({"content":{"fade_out_ms":300},"due_at":3300,"elapsed_ms":40,"fade_out_ms":300,"remaining_ms":300,"stop_elapsed_ms":40,"stopping":true})"},
      {"own zero fade wins", "open", R"({"fade_out_ms":0,"content":{"fade_out_ms":300}})", ""},
      {"float fade is no fade", "open", R"({"fade_out_ms":500.0})", ""},
      {"no fade", "open", R"({"started_at":1})", ""},
      {"already stopping", "open", R"({"stopping":true,"fade_out_ms":9})", R"({"fade_out_ms":9,"stopping":true})"},
      {"completed", "open", R"({"completed":true,"fade_out_ms":9})", R"({"completed":true,"fade_out_ms":9})"},
      {"nobody in its scene", "open", R"({"fade_out_ms":500,"started_at":1000,"scene_id":"scene.empty"})",
       R"({"due_at":null,"fade_out_ms":500,"remaining_ms":500,"scene_id":"scene.empty","started_at":1000,"stop_elapsed_ms":0,"stopping":true})"},
  };
  for (const Case& c : cases) {
    Json state = parse(R"({"active_scene_id":"scene.hall","participants":{"p":{"id":"p","scene_id":"scene.hall","role":"gm"}}})");
    state["status"] = c.status;
    state["effects"]["e"] = parse(c.entry);
    ASSERT_TRUE(stop_playback_entry(state, "effects", "e", 3000)) << c.name;
    EXPECT_EQ(state["effects"].contains("e") ? compact(state["effects"]["e"]) : "", c.want) << c.name;
  }
  // Stopping in a state without the collection succeeds and does not create it.
  Json empty = Json::object();
  EXPECT_TRUE(stop_playback_entry(empty, "presentations", "none", 1));
  EXPECT_EQ(compact(empty), "{}");
}

TEST(StopPlaybackEntry, WithdrawsTheEffectsCuesOfOtherRuns) {
  const Json cues = parse(R"([{"n":1,"effect":{"id":"e"},"run_id":"r1"},{"n":2,"effect":{"id":"e"}},
    {"n":3,"effect":{"id":"e"},"run_id":"r2"},{"n":4,"effect":{"id":"f"},"run_id":"r1"},{"n":5}])");
  // Returns the numbers of the cues that remain, in order, as one string. The state holds no entry
  // "e", so the cues are withdrawn even when the effect itself is not stored.
  const auto left = [&](const char* collection, std::optional<std::string> run) {
    Json state{{"performance_cues", cues}};
    EXPECT_TRUE(stop_playback_entry(state, collection, "e", 1, run));
    std::string numbers;
    for (const Json& cue : state["performance_cues"]) numbers += std::to_string(cue["n"].get<int>());
    return numbers;
  };
  // A cue for "e" goes when its run differs from the one given, and having no run counts as a
  // value of its own. Without a run, cues 1 and 3 go and 2 stays; with r1, cues 2 and 3 go and 1
  // stays. Cue 4 names another effect and cue 5 none, so both stay, and stopping a presentation
  // touches no cue.
  EXPECT_EQ(left("effects", std::nullopt), "245");
  EXPECT_EQ(left("effects", "r1"), "145");
  EXPECT_EQ(left("presentations", "r1"), "12345");
}

}  // namespace
}  // namespace vornakel::domain
