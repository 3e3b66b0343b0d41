/*
 * Sends operations to a session state that is changed in place, and checks what is left of it
 * afterwards. A table of cases prepares the state, builds an operation from it, has it refused,
 * and compares the state's serialized text from before and after. Another test has a command
 * accepted beside a stored item it does not touch. The last opens a host on a state of the older
 * shape and sends it a run of commands, upgrading a copy after each to see that nothing changes.
 * Preparation has to come before the operation is built, since envelopes are made from the current
 * state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "domain/admission/admission.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/browser_host/state_upgrade.hpp"
#include "domain/session/state_access.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::envelope;
using testing::parse;
using testing::t0;

// The fixture's preview with the author and a player joined, and what the steps before a command
// write: a lease whose time has come and a game master's capability list out of date.
class OperationApplicationTest : public ::testing::Test {
 protected:
  // Runs once for the framework and again for each case of the refusal table, so it must replace
  // everything a case may have changed. The random source is not seeded again and goes on from
  // where it stood, which is why both participant ids are looked up afresh after the joins.
  void SetUp() override {
    state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
    ASSERT_TRUE(join_session_participant(state, "player-1", "プレイヤー", "pl", random).has_value());
    author = testing::participant_id_of(state, "local-author");
    player = testing::participant_id_of(state, "player-1");
    // An expiry of 1 is long past at t0, so an accepted command clears this lease away. After a
    // refused one it must still be there, because the clearing is put back along with the rest.
    state["leases"]["lease_gone"] = parse(R"({"token":"lease_gone","holder":"someone","generation":1,
        "object_ids":["object.lamp"],"resource_ids":[],"mode":"edit","lifetime":"timed","expires_at":1,
        "last_update":0})");
    state["participants"][author]["capabilities"] = Json::array();
  }

  // Changes the fixture's state directly rather than a copy, and always at the time t0. Tests that
  // need the earlier state must therefore dump or copy it before calling.
  DomainResult<Json> admit(std::string_view identity, const Json& op, bool server_work_allowed = true) {
    return admit_session_operation_with_areas(state, identity, op, t0, server_work_allowed, random);
  }

  // Renames the player's own participant record, so the identity to send it with is player-1. The
  // envelope is made from the state as it is at the call, so call this after the state is
  // prepared.
  Json rename(std::string_view operation_id, std::string_view name) {
    return envelope(operation_id, "participant.update", Json{{"participant_id", player}, {"display_name", name}},
                    state);
  }

  // Takes the text of a JSON array, even for a single operation, and wraps it as the batch's
  // payload.
  Json edit(std::string_view operation_id, std::string_view operations) {
    return envelope(operation_id, "edit.batch", Json{{"operations", parse(operations)}}, state);
  }

  // The fixed seed makes runs repeat. Setup, admission and the host all draw from this one source,
  // so adding a draw early in a test shifts what later steps receive.
  support::SeededRandomSource random{11};
  Json state;
  std::string author;
  std::string player;
};

// Every place where a refusal can come after the operation has written into the state: the state
// is worked on in place, so each must put back every byte.
TEST_F(OperationApplicationTest, RefusalsAfterWritesLeaveTheStateAsItWas) {
  struct Case {
    const char* name;
    std::function<void(Json&)> prepare;
    // A function and not a ready value, because the operation must be built from the state that
    // prepare leaves. The undo and the scene order, for instance, depend on what was prepared.
    std::function<Json()> operation;
    const char* identity;
    // An empty code means that any refusal will do; otherwise the whole error has to match, not
    // only its code.
    DomainError error;
    // Set to false only by the cases that expect server_required.
    bool server_work_allowed = true;
  };
  // The table is built once, while the state and ids are replaced for each case. The lambdas
  // capture the fixture and read its members when they run, so they see the current case's values
  // and not those of the first setup.
  const Case cases[] = {
      {"edit batch whose second operation fails", [](Json&) {},
       [this] {
         // The create stands first so that the batch has something to put back when its second
         // operation fails.
         return edit("op-e", R"([{"type":"object.create","object":{"id":"object.new","kind":"group","name":"n",
             "parent_id":"object.root","order":0}},{"type":"object.delete","object_id":"object.none"}])");
       },
       "local-author", {}},
      // The whole batch stands and writes the document, its history and revisions before the
      // counter refuses.
      {"edit batch at the counter's limit",
       [](Json& s) {
         // The largest 64-bit value, 18446744073709551615, leaves no room for one more: adding 1
         // would wrap to 0. The command is refused at the counter instead, which comes late enough
         // for its other writes to have been made.
         s["participant_operation_revisions"][testing::participant_id_of(s, "local-author")] =
             std::numeric_limits<std::uint64_t>::max();
       },
       [this] {
         // Both operations have to be valid, or the batch would be refused for its content before
         // it reached the counter.
         return edit("op-k", R"([{"type":"object.create","object":{"id":"object.new","kind":"group","name":"n",
             "parent_id":"object.root","order":0}},{"type":"object.rename","target_object_id":"object.lamp","name":"灯"}])");
       },
       "local-author", {"limit_exceeded", "操作カウンタの上限です"}},
      // The undo puts the document back, marks its history entry and fills the redo stack before
      // the counter refuses.
      {"undo at the counter's limit",
       [this](Json& s) {
         // An undo needs an edit to take back, so a real one is admitted first. This works on the
         // same object as s, since prepare is handed the fixture's state. A failed assertion here
         // leaves only this lambda, and the case would still run on.
         ASSERT_TRUE(admit("local-author", edit("op-b", R"([{"type":"object.rename","target_object_id":"object.lamp",
             "name":"灯"}])")).has_value());
         // Set after the edit above, which would otherwise be refused by the same limit.
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-u", "edit.undo", Json::object(), state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      // The scenes are reordered, the first scene named anew, before the counter refuses.
      {"scene order at the counter's limit",
       [this](Json& s) {
         s["document"]["scene_presets"]["scene.second"] =
             parse(R"({"id":"scene.second","name":"二つ目","order":5,"object_overrides":{}})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] {
         Json ids = Json::array();
         // Inserting at the front turns the order round: scenes walked as A, B give the list B, A.
         // The request therefore asks for a real change of order.
         for (const auto& [id, preset] : state["document"]["scene_presets"].items()) ids.insert(ids.begin(), id);
         return envelope("op-o", "scene.reorder",
                         Json{{"expected_revision", read_counter(member_or_null(state, "authoring_revision"))}, {"scene_ids", ids}},
                         state);
       },
       "local-author", {"limit_exceeded", "操作カウンタの上限です"}},
      // The message is found, edited in place and audited before the counter refuses.
      {"message edited at the counter's limit",
       [](Json& s) {
         // The fillers put at least 300 messages before the player's own, and one more follows it.
         // The edited message is thus neither first nor last, and putting it back must restore it
         // in its place.
         for (int i = 0; i < 300; ++i) s["messages"].push_back(Json{{"id", "m" + std::to_string(i)}, {"text", "x"}});
         // The owner is the identity that sends the edit, so the refusal comes from the counter
         // and not from who owns the message.
         s["messages"].push_back(parse(R"({"id":"m.own","kind":"text","owner":"player-1","text":"はじめ",
             "channel_id":"main","audience":{"scope":"all"},"audience_policy":"channel"})"));
         s["messages"].push_back(Json{{"id", "m.last"}, {"text", "y"}});
         s["participant_operation_revisions"][testing::participant_id_of(s, "player-1")] =
             std::numeric_limits<std::uint64_t>::max();
       },
       [this] {
         return envelope("chat.f." + std::to_string(t0), "chat.edit", Json{{"message_id", "m.own"}, {"text", "なおし"}},
                         state);
       },
       "player-1", {"limit_exceeded", "操作カウンタの上限です"}},
      // A gimmick plays an effect over one that was fading and shows a presentation before the
      // counter refuses.
      {"gimmick run at the counter's limit",
       [this](Json& s) {
         // Both action types are listed in the gimmick's capabilities, and the manual trigger goes
         // with the automation.run command that starts it.
         s["document"]["automations"]["fx"] = parse(R"({"id":"fx","title":"fx","trigger":{"type":"manual.triggered"},"scene_id":"scene.hall",
             "actions":[{"type":"effect.play","id":"fx.one","duration_ms":500},
                        {"type":"presentation.show","id":"main","text":"やあ"}],
             "capabilities":{"actions":["effect.play","presentation.show"]}})");
         // It has the id the gimmick's effect.play uses. The run therefore writes over an entry
         // instead of adding one, and the refusal must bring back the old values, the stopping
         // mark among them.
         s["effects"]["fx.one"] = parse(R"({"id":"fx.one","remaining_ms":100,"due_at":1,"stopping":true})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-g", "automation.run", Json{{"automation_id", "fx"}, {"confirmed", true}}, state); },
       "local-author", {"limit_exceeded", "操作カウンタの上限です"}},
      // A gimmick sets a session and a scene variable, one beside others kept, before the
      // counter refuses.
      {"gimmick setting variables at the counter's limit",
       [this](Json& s) {
         Json& declared = s["document"]["feature_declarations"];
         // A list that is already there is kept and added to; anything else is replaced by an
         // empty one so that the two features can be appended.
         if (!declared.is_array()) declared = Json::array();
         declared.push_back("state.session");
         declared.push_back("state.scene");
         s["document"]["automations"]["vars"] = parse(R"({"id":"vars","title":"vars","trigger":{"type":"manual.triggered"},
             "scene_id":"scene.hall","actions":[{"type":"state.set","scope":"session","key":"lamp","value":true},
                        {"type":"state.set","scope":"scene","key":"door","value":"open"}],
             "capabilities":{"actions":["state.set"]}})");
         // The run turns lamp from false to true and must leave kept at 1. After the refusal lamp
         // has to be false again, and the door set in the scene's variables has to be gone.
         s["variables"]["session"] = parse(R"({"kept":1,"lamp":false})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-v", "automation.run", Json{{"automation_id", "vars"}, {"confirmed", true}}, state); },
       "local-author", {"limit_exceeded", "操作カウンタの上限です"}},
      // The active scene is left for another: its audio and variables are stashed, the other's
      // taken, the participants moved, before the counter refuses.
      {"scene switched at the counter's limit",
       [this](Json& s) {
         // Supplies scene.tower, the scene the command switches to.
         testing::add_tower_scene(s["document"]);
         // Audio and a variable give the scene being left something to stash, so that the refusal
         // has moved data to bring back and not only a changed scene id.
         s["audio"] = parse(R"({"bgm1":{"asset_id":"a","playing":true,"started_at":1}})");
         s["variables"]["scene"] = parse(R"({"door":"shut"})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-w", "scene.activate", Json{{"scene_id", "scene.tower"}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      // The timers: a completed one pruned and one added; one paused; one cancelled.
      {"timer started at the counter's limit",
       [this](Json& s) {
         // Putting back has to work both ways here: the pruned timer returns and the newly started
         // one disappears.
         s["timers"]["timer.done"] = parse(R"({"id":"timer.done","remaining_ms":0,"completed":true})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-t", "timer.start", Json{{"duration_ms", 1000}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      {"timer paused at the counter's limit",
       [this](Json& s) {
         // The times agree with each other: due_at less started_at is 2000, the same as
         // remaining_ms. The timer is not paused, so the pause has something to change.
         s["timers"]["timer.run"] = parse(R"({"id":"timer.run","remaining_ms":2000,"due_at":1800000001000,"paused":false,
             "started_at":1799999999000,"epoch":1,"scene_id":"scene.hall"})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-q", "timer.pause", Json{{"timer_id", "timer.run"}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      {"timer cancelled at the counter's limit",
       [this](Json& s) {
         s["timers"]["timer.run"] = parse(R"({"id":"timer.run","remaining_ms":1000,"due_at":5000,"paused":false})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-x", "timer.cancel", Json{{"timer_id", "timer.run"}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      // An effect with a fade is marked as stopping, a presentation without one goes.
      {"effect stopped at the counter's limit",
       [this](Json& s) {
         s["effects"]["fx.fade"] = parse(R"({"id":"fx.fade","remaining_ms":1000,"due_at":5000,"fade_out_ms":300})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-f", "effect.stop", Json{{"id", "fx.fade"}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      {"presentation hidden at the counter's limit",
       [this](Json& s) {
         // The hidden presentation is removed outright, so the refusal must restore a missing key
         // with its whole content, not just a changed field.
         s["presentations"]["main"] = parse(R"({"id":"main","remaining_ms":1000,"due_at":5000})");
         s["participant_operation_revisions"][author] = std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("op-h", "presentation.hide", Json{{"id", "main"}}, state); }, "local-author",
       {"limit_exceeded", "操作カウンタの上限です"}},
      {"edit that the soundproof audience check refuses",
       [](Json& s) { s["resource_acl"]["object:object.lamp"] = parse(R"({"scope":"gm"})"); },
       [this] {
         // The new soundproof volume is itself unrestricted but hangs from the lamp, which only
         // the gm scope may see. The refusal asks for both the space and its parent to be open to
         // everyone.
         return edit("op-s", R"([{"type":"object.create","object":{"id":"object.quiet","kind":"volume","name":"q",
             "parent_id":"object.lamp","order":0,"components":{"soundproof":{"enabled":true,"size":[2,2,2]}}}}])");
       },
       "local-author", {"not_authorized", "遮音空間と親の公開範囲は全員にしてください"}},
      {"edit of a stored item",
       [](Json& s) {
         // The item belongs to someone other than the author, and its object_ids name the lamp
         // that the batch renames.
         s["items"]["object.lamp"] = parse(R"({"owner_participant_id":"someone","object_id":"object.lamp","object_ids":["object.lamp"],
             "scene_id":"scene.hall","stored_at":1,
             "world_transform":{"position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
       },
       [this] {
         return edit("op-i", R"([{"type":"object.rename","target_object_id":"object.lamp","name":"別の名前"}])");
       },
       "local-author", {"not_authorized", "収納中のアイテムです。先に取り出してください"}},
      {"area content without server work",
       [](Json& s) {
         // Making the lamp a volume with a mesh collision shape gives the scene area content. With
         // server work not allowed, even a plain rename of a participant is then refused.
         Json& lamp = s["document"]["objects"]["object.lamp"];
         lamp["kind"] = "volume";
         lamp["components"]["collision"] = Json{{"shape", "mesh"}};
       },
       [this] { return rename("op-a", "勇者"); }, "player-1",
       {"server_required", "複雑な領域判定を含む操作はサーバーで実行してください"}, false},
      {"operation counter at its limit",
       [](Json& s) {
         s["participant_operation_revisions"][testing::participant_id_of(s, "player-1")] =
             std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return rename("op-l", "勇者"); }, "player-1",
       {"limit_exceeded", "操作カウンタの上限です"}},
      {"operation counters that are no object",
       [](Json& s) { s["participant_operation_revisions"] = "broken"; },
       [this] { return rename("op-c", "勇者"); }, "player-1",
       {"invalid_session", "操作を読み取れませんでした"}},
      {"receipts that are no object", [](Json& s) { s["operations"] = Json::array(); },
       [this] { return rename("op-r", "勇者"); }, "player-1",
       {"invalid_session", "操作を読み取れませんでした"}},
      // Old chat receipts have gone and the message is written before the counter refuses.
      {"chat operation after receipts expired",
       [](Json& s) {
         // The receipt holds no time of its own; its age can only come from the 1000 that ends its
         // key, far behind t0. The ids of the chat operations sent here end in t0 for the same
         // reason.
         s["operations"]["someone:chat.c.1000"] = parse(R"({"ack":{},"chat_digest":"d"})");
         s["participant_operation_revisions"][testing::participant_id_of(s, "player-1")] =
             std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("chat.c." + std::to_string(t0), "chat.send", Json{{"text", "こんにちは"}}, state); },
       "player-1", {"limit_exceeded", "操作カウンタの上限です"}},
      // A roll after a long chat: the message is appended and its dice job added, then refused.
      {"dice roll after a long chat at the counter's limit",
       [](Json& s) {
         for (int i = 0; i < 300; ++i) s["messages"].push_back(Json{{"id", "m" + std::to_string(i)}, {"text", "x"}});
         // A job from an earlier roll must be found exactly as it was after the refusal, whatever
         // the new roll did to the map around it.
         s["dice_jobs"]["dice.old"] = parse(R"({"status":"done","finished_at":1})");
         s["participant_operation_revisions"][testing::participant_id_of(s, "player-1")] =
             std::numeric_limits<std::uint64_t>::max();
       },
       [this] { return envelope("chat.d." + std::to_string(t0), "dice.request", Json{{"text", "2d6"}}, state); },
       "player-1", {"limit_exceeded", "操作カウンタの上限です"}},
      {"dice roll with area content and no server work",
       [](Json& s) {
         Json& lamp = s["document"]["objects"]["object.lamp"];
         lamp["kind"] = "volume";
         lamp["components"]["collision"] = Json{{"shape", "mesh"}};
         s["runtime_objects"]["object.lamp"] = parse(R"({"velocity":[1,0,0]})");
       },
       [this] { return envelope("chat.e." + std::to_string(t0), "dice.request", Json{{"text", "2d6"}}, state); },
       "player-1", {"server_required", "複雑な領域判定を含む操作はサーバーで実行してください"}, false},
      // The item and its object's runtime entry are written before the area check refuses.
      {"item picked up with area content and no server work",
       [](Json& s) {
         // Only with storable set can the lamp be collected, so that the command gets as far as
         // writing before it is refused.
         s["document"]["objects"]["object.lamp"]["components"]["interaction"] = Json{{"storable", true}};
         // The area is a separate object here, because the lamp has to stay an item that can be
         // picked up.
         s["document"]["objects"]["object.zone"] = parse(R"({"id":"object.zone","kind":"volume","name":"z",
             "parent_id":"object.root","order":3,"scene_id":"scene.hall","components":{"collision":{"shape":"mesh"}},
             "transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
         s["runtime_objects"]["object.spawn"] = parse(R"({"velocity":[1,0,0]})");
       },
       [this] { return envelope("op-p", "item.collect", Json{{"object_id", "object.lamp"}}, state); }, "local-author",
       {"server_required", "複雑な領域判定を含む操作はサーバーで実行してください"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand so that each case starts from a fresh state; without it, a counter left at
    // its limit or a leftover timer would carry over into the next case.
    SetUp();
    c.prepare(state);
    const Json op = c.operation();
    // Picks the case by its name, and only one name in the table starts with "chat". Renaming that
    // case would silently drop the check that a receipt really is due at t0, without which it
    // would not show an expired receipt being put back.
    if (std::string_view(c.name).starts_with("chat")) {
      ASSERT_TRUE(chat_receipts_expire(state, t0));
    }
    // Taken after the preparation and after the operation is built, so that only what the
    // admission does can make a difference.
    const std::string before = dump(state);
    auto refused = admit(c.identity, op, c.server_work_allowed);
    // A command that is accepted by mistake ends the whole test here, and the cases after it do
    // not run. The comparisons below let the loop go on.
    ASSERT_FALSE(refused.has_value());
    if (!c.error.code.empty()) {
      EXPECT_EQ(refused.error(), c.error);
    }
    // The whole state is compared, so this also covers what was written before the command itself:
    // the expired lease and the author's emptied capability list must both be as they were.
    EXPECT_EQ(dump(state), before);
  }
}

// The comparing steps read the stored items' objects of a document the command did not write.
TEST_F(OperationApplicationTest, StoredItemsStandForCommandsThatLeaveThemAlone) {
  // The same item that makes an edit of the lamp fail in the table above. The rename below touches
  // only a participant, so the item must not stand in its way.
  state["items"]["object.lamp"] = parse(R"({"owner_participant_id":"someone","object_id":"object.lamp","object_ids":["object.lamp"],
             "scene_id":"scene.hall","stored_at":1,
             "world_transform":{"position":[1,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})");
  auto ack = admit("player-1", rename("op-1", "勇者"));
  ASSERT_TRUE(ack.has_value()) << ack.error().message;
  EXPECT_EQ(state["participants"][player]["display_name"], "勇者");
  // The counterpart of the refusals: once a command is accepted, the clearing of the expired lease
  // stays.
  EXPECT_FALSE(state["leases"].contains("lease_gone"));
}

// A state of the older shape: scene runtime kept in the old layout, handouts shared through the
// older model, participants without a scene.
Json older_shape(Json state, const std::string& player) {
  // The state comes in by value, so the fixture's own is left alone. Without the two version
  // markers the state counts as not yet upgraded; loading it writes both back as 1.
  state.erase("scene_runtime_version");
  state.erase("handout_sharing_version");
  state["scene_states"] = Json::object();
  for (auto& [id, record] : state["participants"].items()) record.erase("scene_id");
  // The handout has no audience of its own; who may see it stands only in the access list, under
  // "handout:" and its id. The upgrade moves that entry into the handout and removes it from the
  // list.
  state["handouts"]["h_shared"] = parse(R"({"id":"h_shared","title":"t","body":"b"})");
  state["resource_acl"]["handout:h_shared"] = Json{{"participant_ids", Json::array({player})},
                                                   {"scope", "participants"}};
  return state;
}

// An older state is upgraded where it is loaded, and no command brings the older shape back: so
// upgrading again before every command, as it once was, changes nothing.
TEST_F(OperationApplicationTest, OlderStatesUpgradedAtLoadStayUpgradedThroughEveryCommand) {
  // Opening the host is what upgrades the state; the checks that follow read the result before any
  // command is sent.
  auto host = open_browser_host(older_shape(state, player), true);
  ASSERT_TRUE(host.has_value()) << host.error().message;
  const Json& loaded = host->read_state();
  EXPECT_EQ(compact(loaded["scene_runtime_version"]), "1");
  EXPECT_EQ(compact(loaded["handout_sharing_version"]), "1");
  EXPECT_EQ(compact(loaded["handouts"]["h_shared"]["audience"]),
            compact(Json{{"participant_ids", Json::array({player})}, {"scope", "participants"}}));
  EXPECT_FALSE(loaded["resource_acl"].contains("handout:h_shared"));
  for (const auto& [id, record] : loaded["participants"].items())
    EXPECT_EQ(record["scene_id"], loaded["active_scene_id"]) << id;

  struct Case {
    const char* identity;
    const char* type;
    Json payload;
  };
  // Sent in this order to one host, each on the state the last one left. The undo comes at the end
  // because it needs the batch before it. All must be accepted, even the cancelling of a timer
  // that nothing here started.
  const Case commands[] = {
      {"player-1", "participant.update", Json{{"participant_id", player}, {"display_name", "勇者"}}},
      {"player-1", "chat.send", Json{{"text", "こんにちは"}}},
      {"local-author", "edit.batch",
       parse(R"({"operations":[{"type":"object.create","object":{"id":"object.new","kind":"group","name":"n",
           "parent_id":"object.root","order":0}}]})")},
      {"local-author", "lease.acquire", Json{{"object_ids", Json::array({"object.lamp"})}, {"mode", "edit"}}},
      {"local-author", "timer.cancel", Json{{"timer_id", "timer_none"}}},
      {"local-author", "session.settings", Json{{"voice_mode", "group"}}},
      {"local-author", "edit.undo", Json::object()},
  };
  int sent = 0;
  for (const Case& c : commands) {
    SCOPED_TRACE(c.type);
    // The chat message needs an id ending in a time, the others take their place in the run: op-0
    // for the first, none for the message in second place, then op-2 up to op-6 for the undo. No
    // id is used twice.
    const std::string id =
        std::string(c.type) == "chat.send" ? "chat.c." + std::to_string(t0) : "op-" + std::to_string(sent);
    ++sent;
    // Built anew each time from the host's current state, which the commands before have changed.
    const Json op = envelope(id, c.type, c.payload, host->read_state());
    auto ack = submit_browser_host_operation(*host, c.identity, op, t0, true, random);
    ASSERT_TRUE(ack.has_value()) << ack.error().code << " " << ack.error().message;
    // A copy, so that upgrading it leaves the host's state untouched and the two can be compared.
    // If a command had brought back any part of the older shape, the upgrade would change the copy
    // and the texts would differ.
    Json again = host->read_state();
    upgrade_loaded_session_state(again);
    EXPECT_EQ(dump(again), dump(host->read_state()));
  }
}

}  // namespace
}  // namespace vornakel::domain
