/*
 * Projects a stored session state into the view of one identity and checks what that view holds,
 * leaves out or replaces. Expected results come from reviewed files, from compact JSON text
 * written in the tests, or from the visibility predicates themselves. Views can be built as values
 * or partly as text, and several tests hold the two forms against each other through one shared
 * helper. Tests change the fixture's state and project again, so the order of changes and calls
 * within a test matters. The last test fills sessions with random audiences and asks the
 * predicates about each listed record that came through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/manual_controls.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/retained_playback.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/chat_selections.hpp"
#include "session_fixture.hpp"
#include "support/files.hpp"

namespace vornakel::domain {
namespace {

using testing::compact;
using testing::dump;
using testing::parse;
using testing::read_fixture;

// The participant id behind the identity "local-author". It sorts before "participant_gm2", so it
// stands first in the expected key and reader lists below.
constexpr const char* author = "participant_d70d3259e4e14b639c663cf4d73c4c04";

// gtest constructs a new fixture object for each TEST_F, so the state is read afresh and one
// test's edits can't reach another. Within a test the edits add up unless it works on a copy.
class SessionProjectionTest : public ::testing::Test {
 protected:
  Json state = read_fixture("projection_session.json");

  // Projects the state as it is at the moment of the call, so a test edits it and calls again to
  // see the effect. A refusal is recorded as a failure and answered with an empty object. It uses
  // EXPECT because the ASSERT macros return without a value and can't stand in a function that
  // returns one.
  Json view(std::string_view identity) {
    auto made = project_session_for_participant(state, identity);
    EXPECT_TRUE(made.has_value()) << identity << " " << (made ? "" : made.error().message);
    return made.value_or(Json::object());
  }
  // The view of `who` answered as text, joined, is the text of the view built as a value.
  static void expect_text_is_view_built(const Json& state, const char* who, const std::string& context) {
    // Takes the parts that the second projection writes as text. The tree it returns is incomplete
    // until join puts these parts back, so the two must be kept together.
    ViewTextMembers members;
    // Both projections turn the asset list off, so the two results have the same members and
    // differ just in how they were produced.
    auto built = project_session_for_participant(state, who, ViewParts{.asset_list = false});
    auto written = project_session_for_participant(
        state, who, ViewParts{.asset_list = false, .objects_as_text = true, .text = &members});
    // Stops before an empty result is dereferenced. An ASSERT returns from this helper alone, so
    // the calling test goes on with its next viewer or case.
    ASSERT_TRUE(built.has_value() && written.has_value()) << who << " " << context;
    // Comparing text is stricter than comparing values: key order, escaping and number form must
    // match as well, so 3 and 3.0 would differ.
    const std::vector<std::uint8_t> joined = members.join(*written);
    EXPECT_EQ(std::string(joined.begin(), joined.end()), compact(*built)) << who << " " << context;
  }
  // The keys come in the map's own sorted order, which is why the expected lists are written
  // sorted. Anything that is no object, such as a missing section read as null, gives an empty
  // list, so this can't tell a missing section from an empty one.
  static std::vector<std::string> keys(const Json& map) {
    std::vector<std::string> out;
    if (map.is_object())
      for (const auto& [key, value] : map.items()) out.push_back(key);
    return out;
  }
};

// The four viewers of the fixture session: their views are kept as reviewed files. Setting
// VORNAKEL_WRITE_VIEWS rewrites them after a deliberate change.
TEST_F(SessionProjectionTest, ViewsOfTheFixtureSessionMatchTheReviewedViews) {
  const std::string stored = compact(state);
  for (const char* who : {"local-author", "gm-2", "player-1", "watcher-1"}) {
    const std::string path = std::string(VORNAKEL_FIXTURES) + "/projection_views/" + who + ".json";
    const std::string text = dump(view(who)) + "\n";
    // The variable counts as set whatever its value, even when empty. Each viewer's file is then
    // written in place of being compared, while the check after the loop that the state is
    // unchanged still runs.
    if (std::getenv("VORNAKEL_WRITE_VIEWS") != nullptr) {
      ASSERT_TRUE(support::atomic_replace_file(path, text).has_value()) << path;
      continue;
    }
    // A file that can't be read counts as empty text. That fails the comparison, since the
    // expected text ends in at least a newline.
    EXPECT_EQ(support::read_file_no_follow(path).value_or(""), text) << who;
  }
  EXPECT_EQ(compact(state), stored) << "projecting never changes the state";
}

// A view answered as text writes its small members and lists as text beside the tree of the
// rest: joined, they are the text of the view built as a value, for every viewer and with the
// draft's keys shown, members missing or no scenes at all.
TEST_F(SessionProjectionTest, ViewsWrittenAsTextAreTheTextOfTheViewsBuilt) {
  // Captures the state by reference, so each call sees the edits made before it. The edits add up:
  // the round "without scenes" still has preview_only set and the revision and version missing.
  const auto expect_same = [&](const char* who, const std::string& context) {
    expect_text_is_view_built(state, who, context);
  };
  const char* const viewers[] = {"local-author", "gm-2", "player-1", "watcher-1"};
  for (const char* who : viewers) expect_same(who, "as stored");
  state["preview_only"] = true;
  state.erase("state_revision");
  state.erase("world_version_id");
  for (const char* who : viewers) expect_same(who, "changed");
  state["document"].erase("scene_presets");
  for (const char* who : viewers) expect_same(who, "without scenes");
}

// Members come to the text in any order, and the join writes them with the tree's in key order as
// the compact writer writes the object they make (a member winning over a tree member of its
// key), for keys sharing first bytes, the empty key, and keys that are written escaped or start
// with a byte above ASCII.
TEST(ViewTextMembersJoin, MembersInAnyOrderAreWrittenInKeyOrder) {
  // Byte order differs from a casual reading here: "Z" comes before "a", "a\n" and "a_b" come
  // before "ab", and the key starting with byte 0xc3 comes after "~" because bytes compare as
  // unsigned. The last key, "m_", is held back for the order that swaps one key for another.
  const std::vector<std::string> keys = {"", "a", "ab", "a_b", "b", "ba", "b\"", "\xc3\xa9", "zz", "Z", "~", "a\n", "m_"};
  // The keys "b" and "" are also given as members and then lose their tree value. "m" stays and
  // sorts directly before "m_", and the last key continues the bytes of a member's key. In the
  // order that leaves out place 0, the tree's value for "" must come through.
  const Json tree = {{"b", "from the tree"}, {"m", "the tree's own"}, {"", "from the tree"}, {"\xc3\xa9t", 0}};
  struct Order {
    const char* name;
    std::vector<std::size_t> places;
  };
  std::vector<std::size_t> forward(keys.size() - 1);
  for (std::size_t i = 0; i < forward.size(); ++i) forward[i] = i;
  std::vector<std::size_t> backward(forward.rbegin(), forward.rend());
  std::vector<std::size_t> shuffled = forward;
  // The engine's numbers are fixed by the seed, but how std::shuffle uses them is up to the
  // library. The permutation is therefore repeatable with one library and may differ with another,
  // and nothing below depends on which one it is.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // The same orders again, and lists of the same length with other keys, by turns: an order
  // found for one list is never taken for another.
  std::vector<std::size_t> fewer(forward.begin() + 1, forward.end());
  std::vector<std::size_t> other = fewer;
  // With 13 keys, forward holds places 0 to 11 and fewer holds 1 to 11. Adding place 12 makes 12
  // entries again: the same length as forward, but with "m_" in place of the empty key.
  other.push_back(keys.size() - 1);
  const Order orders[] = {{"as listed", forward}, {"backward", backward}, {"shuffled", shuffled},
                          {"as listed again", forward}, {"one left out", fewer}, {"backward again", backward},
                          {"one key another", other}, {"shuffled again", shuffled}};
  for (const Order& order : orders) {
    ViewTextMembers members;
    Json expected = tree;
    std::vector<std::string> texts;
    // Reserving room for every key keeps the strings from moving as more are added. A text passed
    // to add_kept_text therefore stays at its address until both joins are done. Without this,
    // growth could move short strings, whose characters commonly lie inside the string object.
    texts.reserve(keys.size());
    for (std::size_t place : order.places) {
      const std::string& key = keys[place];
      const Json value = {{"at", place}};
      // Assignment replaces a tree value of the same key, which is the rule that a member wins,
      // and the JSON object sorts its keys by itself. That makes its compact text the reference
      // for the join.
      expected[key] = value;
      // Each way a member is given, by turns.
      switch (place % 3) {
        // The way is chosen by the key's place in the list, not by its turn in the order. The key
        // "ab" at place 2 goes through add_kept_text in each order that holds it, so a change of
        // order changes nothing else.
        case 0: members.add(key, value); break;
        case 1: members.add_text(key, compact(value)); break;
        case 2: members.add_kept_text(key, texts.emplace_back(compact(value))); break;
      }
    }
    const std::vector<std::uint8_t> joined = members.join(tree);
    EXPECT_EQ(std::string(joined.begin(), joined.end()), compact(expected)) << order.name;
    std::string around = "[";
    // A second join from the same members, so the first must leave them usable. This one appends,
    // and the "[" already in the string has to survive in front of the object.
    members.join_into(tree, around);
    EXPECT_EQ(around, "[" + compact(expected)) << order.name;
  }
}

// The controls and timers a view answered as text writes straight as text: for each state below,
// the text is the list built as a value, and the whole view the text of the view built.
TEST_F(SessionProjectionTest, ControlsAndTimersWrittenAsTextAreTheirValuesText) {
  const Json manual = parse(R"({"type":"manual.triggered"})");
  struct Case {
    const char* name;
    // A plain function pointer, which a lambda converts to only when it captures nothing. The
    // shared trigger is passed as an argument for that reason.
    void (*write)(Json& state, const Json& manual);
  };
  const Case cases[] = {
      {"as stored", [](Json&, const Json&) {}},
      {"no gimmicks", [](Json& s, const Json&) { s["document"].erase("automations"); }},
      {"several controls, titles from name or key",
       [](Json& s, const Json& m) {
         // The quotes in the name must be escaped in the written text. The fractional order and
         // the two flags also have to come out in the form the compact writer gives them.
         s["document"]["automations"]["auto.a"] = {{"id", "auto.a"}, {"name", "名前\"引用\""}, {"trigger", m},
                                                   {"scene_id", "scene.yard"}, {"order", 2.5}, {"enabled", false},
                                                   {"confirm_before_run", true}};
         // This entry has no name, and its enabled and order members are of the wrong type.
         // Whatever fallback the value form takes, the text form must take the same one. The
         // revision set below lies under the key made of "automation:" and the id.
         s["document"]["automations"]["auto.z"] = {{"id", "auto.z"}, {"trigger", m}, {"scene_id", "scene.hall"},
                                                   {"enabled", "yes"}, {"order", "first"}};
         s["entity_revisions"]["automation:auto.z"] = 7;
       }},
      {"a control of a missing scene", [](Json& s, const Json& m) {
         s["document"]["automations"]["auto.b"] = {{"id", "auto.b"}, {"trigger", m}, {"scene_id", "scene.none"}};
       }},
      {"timers of every shape",
       [](Json& s, const Json&) {
         // The three entries vary what is missing or oddly typed: an object as due_at, an entry
         // without an id whose name is an array, a null scene, and a key holding a newline that
         // must be escaped. The test fixes no particular result, just that both forms agree.
         s["timers"]["timer_a"] = {{"id", "timer_a"}, {"paused", true}, {"due_at", {{"at", 5}}}};
         s["timers"]["timer_b"] = {{"name", Json::array({1, "x"})}, {"remaining_ms", 1.5}, {"scene_id", nullptr}};
         s["timers"]["timer_c\n"] = {{"paused", false}, {"scene_id", "scene.hall"}, {"completed", false}};
       }},
      {"no timers", [](Json& s, const Json&) { s.erase("timers"); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so its edits don't carry over into the next case.
    Json written_state = state;
    c.write(written_state, manual);
    for (const char* who : {"local-author", "player-1"}) {
      const Json& record = *find_member_participant(written_state, who).value();
      std::string controls;
      append_manual_controls_text(controls, written_state, record);
      // The two control functions are compared directly for both records, whether or not the
      // viewer's whole view carries such a list. Timers have no direct comparison here and are
      // covered by the view check that follows.
      EXPECT_EQ(controls, compact(project_manual_controls(written_state, record))) << c.name << " " << who;
      expect_text_is_view_built(written_state, who, c.name);
    }
  }
}

// The handouts and channels a view answered as text writes straight from the stored entries,
// their audiences and owners' participant ids put in where they fall and foreign owners left out:
// for each state below and each kind of viewer, the whole view is the text of the view built.
TEST_F(SessionProjectionTest, HandoutsAndChannelsWrittenAsTextAreTheirValuesText) {
  const Json all = {{"scope", "all"}};
  struct Case {
    const char* name;
    void (*write)(Json& state, const Json& all);
  };
  const Case cases[] = {
      {"as stored", [](Json&, const Json&) {}},
      {"a player's handout without an audience, members before and after the ones put in",
       [](Json& s, const Json&) {
         // "aa" sorts before "audience" and "zz" after "owner_participant_id", so the members put
         // in must fall between stored ones. The stored owner_participant_id is a stale value,
         // which tests that both forms treat it alike.
         s["handouts"]["handout_pl"] = {{"id", "handout_pl"}, {"owner", "player-1"}, {"aa", 1},
                                        {"owner_participant_id", "stale"}, {"zz", {{"k", 2}}}};
       }},
      {"a handout of an owner who is no member, and one with an owner that is not an identity",
       [](Json& s, const Json& a) {
         s["handouts"]["handout_far"] = {{"id", "handout_far"}, {"owner", "nobody"}, {"audience", a},
                                         {"owner_participant_id", "stale"}};
         s["handouts"]["handout_odd"] = {{"id", "handout_odd"}, {"owner", 7}, {"audience", a}};
       }},
      {"a handout narrowed by its access entry",
       [](Json& s, const Json& a) {
         // The entry's own audience is everyone, while the access entry under "handout:" plus the
         // id names one participant. The viewers in the loop below include that participant and
         // others.
         s["handouts"]["handout_pl"] = {{"id", "handout_pl"}, {"owner", "gm-2"}, {"audience", a}, {"title", "t"}};
         s["resource_acl"]["handout:handout_pl"] = {{"scope", "participants"},
                                                    {"participant_ids", Json::array({"participant_pl1"})}};
       }},
      {"channels with owners and keys written escaped",
       [](Json& s, const Json& a) {
         s["channels"]["ch\"a"] = {{"id", "ch\"a"}, {"owner", "player-1"}, {"audience", a}, {"n\nm", "x"}};
         s["channels"]["ch_b"] = {{"id", "ch_b"}, {"owner", "watcher-1"}, {"audience", a}};
         s["channels"]["ch_c"] = {{"id", "ch_c"}, {"audience", a}, {"owner", nullptr}};
       }},
      {"no handouts or channels", [](Json& s, const Json&) {
         s.erase("handouts");
         // Handouts are missing altogether while channels are present with the wrong type, so the
         // two sections test different ways of having nothing to list.
         s["channels"] = Json::array();
       }},
  };
  for (const Case& c : cases) {
    Json written_state = state;
    c.write(written_state, all);
    for (const char* who : {"local-author", "player-1", "watcher-1"}) {
      expect_text_is_view_built(written_state, who, c.name);
    }
  }
}

TEST_F(SessionProjectionTest, NonMembersAndRecordsWithoutIdAreRefused) {
  // Two records are added: a banned member, and one whose identity matches but whose id is empty.
  // The second gets past the membership check and fails later, hence its different code and
  // message.
  state["participants"]["participant_banned"] = parse(R"({"id":"participant_banned","identity_id":"banned-1","role":"pl","banned":true})");
  state["participants"]["participant_noid"] = parse(R"({"id":"","identity_id":"noid-1","role":"pl"})");
  struct Case {
    const char* identity;
    const char* code;
    const char* message;
  };
  // A stranger, "left-1" and a banned member get the same code and the same text, so the refusal
  // doesn't tell the caller which of them applies.
  for (const Case& c : {Case{"stranger", "not_member", "このセッションへの参加が必要です"},
                        Case{"left-1", "not_member", "このセッションへの参加が必要です"},
                        Case{"banned-1", "not_member", "このセッションへの参加が必要です"},
                        Case{"noid-1", "invalid_command", "idが必要です"}}) {
    auto made = project_session_for_participant(state, c.identity);
    ASSERT_FALSE(made.has_value()) << c.identity;
    EXPECT_EQ(made.error().code, c.code) << c.identity;
    EXPECT_EQ(made.error().message, c.message) << c.identity;
  }
}

TEST_F(SessionProjectionTest, GameMasterKeysReachGameMastersOnly) {
  const std::vector<std::string> gm_only = {"automation_logs",  "manual_controls",     "scene_spawn_points",
                                            "scene_order_revision", "timelines"};
  state["participants"]["participant_pl1"]["role"] = "GM";  // not a game master: the role is exact
  for (const char* who : {"player-1", "watcher-1"}) {
    const Json v = view(who);
    for (const std::string& key : gm_only) EXPECT_FALSE(v.contains(key)) << who << " " << key;
    EXPECT_FALSE(v.contains("initial_scene_id")) << who;
    EXPECT_FALSE(v.contains("gm_items")) << who;
    // Capabilities and cutins stay in a player's view as empty containers, whereas the keys
    // checked above are missing altogether. A reader of the view may count on the first two being
    // there.
    EXPECT_EQ(v["capabilities"], Json::array()) << who;
    EXPECT_EQ(v["cutins"], Json::object()) << who;
  }
  const Json gm = view("gm-2");
  for (const std::string& key : gm_only) EXPECT_TRUE(gm.contains(key)) << key;
  EXPECT_FALSE(gm.contains("initial_scene_id"));
  EXPECT_EQ(gm["capabilities"], parse(R"(["session_editor","moderator"])"));
  const Json editor = view("local-author");
  EXPECT_EQ(editor["capabilities"], parse(R"(["session_editor","moderator","source_editor"])"));
  EXPECT_EQ(editor["initial_scene_id"], "scene.hall");
  EXPECT_EQ(compact(editor["lease_policy"]), compact(gm["lease_policy"]));
  EXPECT_EQ(compact(gm["lease_policy"]),
            R"({"duration_ms":null,"object_lifetime":"hold","renew_ms":null,"resource_duration_ms":5000,"resource_renew_ms":1000})");
}

TEST_F(SessionProjectionTest, FrameCopiesCountersAndPreviewKeysByTheirRules) {
  state["state_epoch"] = 3;
  state["state_revision"] = 17;
  // The cursor is the epoch, a colon and the revision: 3 and 17 give "3:17". A missing revision is
  // written as the word null, so the cursor is still a string, "3:null".
  EXPECT_EQ(view("player-1")["resume_cursor"], "3:17");
  state.erase("state_revision");
  state.erase("world_version_id");
  const Json without = view("player-1");
  EXPECT_EQ(without["resume_cursor"], "3:null");
  // Must come first as an ASSERT: indexing a const JSON object with a key it lacks is not allowed.
  // A missing version id is shown as an explicit null, not left out.
  ASSERT_TRUE(without.contains("world_version_id"));
  EXPECT_TRUE(without["world_version_id"].is_null());
  // A negative number, a fraction and a numeral given as text are not valid counters, and each is
  // shown as 0.
  for (const Json& bad : {Json(-1), Json(2.5), Json("4")}) {
    state["voice_revision"] = bad;
    EXPECT_EQ(compact(view("player-1")["voice_revision"]), "0") << compact(bad);
  }
  EXPECT_EQ(view("player-1")["operation_revision"], 5u);
  EXPECT_TRUE(view("local-author").contains("preview_only"));
  EXPECT_FALSE(view("gm-2").contains("preview_only"));
  // The string "true" is not the boolean true. With it, even the local author, who saw
  // preview_only a moment before, gets no source_draft_id.
  state["preview_only"] = "true";
  EXPECT_FALSE(view("local-author").contains("source_draft_id"));
}

TEST_F(SessionProjectionTest, ParticipantsShowWhatTheirRelationAllows) {
  const Json player = view("player-1")["participants"];
  EXPECT_EQ(keys(player), (std::vector<std::string>{author, "participant_gm2", "participant_pl1", "participant_sp1"}));
  const Json& own = player["participant_pl1"];
  EXPECT_EQ(compact(own["pending_teleport"]), R"({"fade":true,"position":[0,0,2],"scene_id":"scene.hall"})");
  EXPECT_EQ(compact(own["avatar"]), R"({"asset_id":"avatar.player","height":1.6,"preset":"vrm"})");
  EXPECT_EQ(own["identity_id"], "player-1");
  EXPECT_EQ(own["capabilities"], Json::array());
  EXPECT_EQ(own["voice_channel"], "voice_g1");
  // The group partner in another scene: voice, but no body.
  const Json& partner = player["participant_gm2"];
  EXPECT_EQ(partner["voice_channel"], "voice_g1");
  EXPECT_FALSE(partner.contains("avatar") || partner.contains("body_position") || partner.contains("identity_id"));
  // The spectator shares the scene, not a group; the player blocked it.
  const Json& watcher = player["participant_sp1"];
  EXPECT_EQ(watcher["display_name"], "参加者");
  EXPECT_FALSE(watcher.contains("voice_channel"));
  EXPECT_TRUE(watcher.contains("body_position"));
  // Blocking is shown from the viewer's side alone. The player sees true on the spectator's
  // record, and the spectator sees false on the player's, so it doesn't learn of the block.
  EXPECT_EQ(watcher["blocked_by_me"], true);
  EXPECT_EQ(view("watcher-1")["participants"]["participant_pl1"]["blocked_by_me"], false);
  EXPECT_EQ(view("watcher-1")["participants"]["participant_pl1"]["moving"], true);
  EXPECT_FALSE(view("watcher-1")["participants"]["participant_pl1"].contains("pending_teleport"));
  // The session owner learns everyone's capabilities; a game master sees every voice channel.
  EXPECT_EQ(view("local-author")["participants"]["participant_gm2"]["capabilities"],
            parse(R"(["session_editor","moderator"])"));
  EXPECT_EQ(view("gm-2")["participants"]["participant_sp1"]["voice_channel"], "proximity");
  EXPECT_FALSE(view("gm-2")["participants"]["participant_sp1"].contains("capabilities"));
}

TEST_F(SessionProjectionTest, ObjectsAreLimitedToSceneAndAudienceAndStripped) {
  const Json player = view("player-1");
  EXPECT_EQ(keys(player["objects"]),
            (std::vector<std::string>{"object.chair", "object.lamp", "object.panel", "object.root", "object.spawn"}));
  const Json& chair = player["objects"]["object.chair"];
  // The stored parent is "object.secret", as the local author's view shows further down. The
  // player can't see that object, so naming it would give it away and leave the chair without a
  // parent in the player's own list.
  EXPECT_EQ(chair["parent_id"], "object.root") << "a child of a hidden object hangs from the root";
  for (const char* key : {"lua", "scripts", "owner", "audience"}) EXPECT_FALSE(chair.contains(key)) << key;
  EXPECT_FALSE(chair["components"].contains("automation"));
  EXPECT_EQ(compact(chair["components"]["model"]["lod_levels"]), R"([{"asset_id":"model.chair.low","distance":10}])");
  // The panel refers to "handout_gm", which this viewer may not see. The whole component is
  // replaced by a marker, so the handout's id doesn't leak either; the local author's view below
  // still has it.
  EXPECT_EQ(compact(player["objects"]["object.panel"]["components"]["panel"]), R"({"redacted":true})");
  EXPECT_FALSE(chair.contains("scene_managed_fields"));
  EXPECT_EQ(player["entity_revisions"]["object:object.chair"], 4u);
  EXPECT_EQ(player["entity_revisions"]["object:object.root"], 0u);

  const Json gm = view("gm-2");  // in the yard
  // "object.root" is in the list of the yard as well as in that of the hall, while the other
  // objects differ by scene.
  EXPECT_EQ(keys(gm["objects"]), (std::vector<std::string>{"object.root", "object.tree"}));
  const Json editor = view("local-author");
  EXPECT_EQ(editor["objects"]["object.chair"]["parent_id"], "object.secret");
  EXPECT_EQ(compact(editor["objects"]["object.lamp"]["scene_managed_fields"]), "[]");
  EXPECT_EQ(editor["objects"]["object.panel"]["components"]["panel"]["handout_id"], "handout_gm");
}

// An object's runtime entry lays its members over the stored ones, each whole, and what the
// server keeps is left out wherever it came from: members before, between and after the stored
// ones, server-only members and components, a model's levels of detail, a panel whose handout
// the viewer may not see, components that are no object.
TEST_F(SessionProjectionTest, RuntimeEntriesAreLaidOverAndStrippedLikeTheStoredObject) {
  // The expected texts are joined from pieces, which works because compact text has its keys
  // sorted. The tail runs from "id" to "transform": aaa, components and deleted belong before it,
  // visible and zzz after it.
  const std::string transform = R"("transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]})";
  const std::string tail = R"("id":"object.panel","kind":"panel","name":"掲示","order":3,"parent_id":"object.root","scene_id":"scene.hall",)" + transform;
  const std::string redacted = R"({"components":{"panel":{"redacted":true}},)" + tail + "}";
  // Runtime components replace the stored ones as a whole. In "components replaced" the stored
  // panel disappears, lua and private are dropped, and the model loses lod_levels but keeps its
  // scale. Redaction runs on the merged result, so writing the panel again at runtime doesn't
  // bring the handout id back.
  const struct {
    const char* name;
    const char* runtime;  // none: no entry
    std::string shown;
  } cases[] = {
      {"no entry", nullptr, redacted},
      {"an entry that is no object", "7", redacted},
      {"a name and server-only members", R"({"name":"札","secret":"x","owner":"o","actions":[],"item_drop_origin":{}})",
       R"({"components":{"panel":{"redacted":true}},"id":"object.panel","kind":"panel","name":"札","order":3,"parent_id":"object.root","scene_id":"scene.hall",)" + transform + "}"},
      {"members before and after all", R"({"aaa":1,"zzz":[2]})",
       R"({"aaa":1,"components":{"panel":{"redacted":true}},)" + tail + R"(,"zzz":[2]})"},
      {"components replaced", R"({"components":{"lua":"x","private":{},"collision":{"shape":"box"},"model":{"asset_id":"model.other","lod_levels":[1],"scale":2}}})",
       R"({"components":{"collision":{"shape":"box"},"model":{"asset_id":"model.other","scale":2}},)" + tail + "}"},
      {"a panel written again", R"({"components":{"panel":{"handout_id":"handout_gm","x":1}}})", redacted},
      {"components that are no object", R"({"components":5})", R"({"components":5,)" + tail + "}"},
      {"not deleted, visible", R"({"deleted":false,"visible":true})",
       R"({"components":{"panel":{"redacted":true}},"deleted":false,)" + tail + R"(,"visible":true})"},
  };
  for (const auto& c : cases) {
    // Each case sets or removes the same single entry, so the shared state needs no reset between
    // cases.
    if (c.runtime != nullptr)
      state["runtime_objects"]["object.panel"] = parse(c.runtime);
    else
      state["runtime_objects"].erase("object.panel");
    EXPECT_EQ(compact(view("player-1")["objects"]["object.panel"]), c.shown) << c.name;
  }
}

TEST_F(SessionProjectionTest, ParentCyclesLeaveObjectsOutWithoutFailing) {
  // Covers a loop of two among the document's objects and an object that is its own parent among
  // the spawned ones. A walk up the parents must end in both cases. The looped objects are left
  // out for the local author too, and the rest of the view stays.
  state["document"]["objects"]["object.loop_a"] =
      parse(R"({"id":"object.loop_a","kind":"mesh","parent_id":"object.loop_b","components":{"model":{"asset_id":"model.chair"}}})");
  state["document"]["objects"]["object.loop_b"] = parse(R"({"id":"object.loop_b","kind":"mesh","parent_id":"object.loop_a"})");
  state["runtime_spawned"]["object.self"] = parse(R"({"id":"object.self","kind":"mesh","parent_id":"object.self"})");
  for (const char* who : {"local-author", "player-1"}) {
    const Json v = view(who);
    for (const char* id : {"object.loop_a", "object.loop_b", "object.self"}) EXPECT_FALSE(v["objects"].contains(id)) << id;
    EXPECT_TRUE(v["objects"].contains("object.spawn")) << who;
  }
}

TEST_F(SessionProjectionTest, ScenesSendOnlyCheckedEnvironmentKeys) {
  struct Case {
    Json value;
    bool sent;
  };
  // A colour is "#" and exactly six hex digits in either case. The others fail in turn for three
  // digits, no "#", a "g", seven digits, and being a number. A refused colour is left out, not
  // replaced.
  const std::vector<Case> colours = {{Json("#a0B1c2"), true}, {Json("#abc"), false},     {Json("red"), false},
                                     {Json("#a0b1g2"), false}, {Json("#a0b1c2d"), false}, {Json(112233), false}};
  for (const Case& c : colours) {
    state["document"]["scene_presets"]["scene.hall"]["environment"]["fog_color"] = c.value;
    const Json env = view("player-1")["scene_presets"]["scene.hall"]["environment"];
    EXPECT_EQ(env.contains("fog_color"), c.sent) << compact(c.value);
    EXPECT_FALSE(env.contains("exposure"));
  }
  const Json player = view("player-1")["scene_presets"];
  EXPECT_EQ(player["scene.hall"]["environment"]["panorama_asset_id"], "image.hall sky/1");
  EXPECT_FALSE(player["scene.yard"]["environment"].contains("panorama_asset_id"));
  EXPECT_FALSE(player["scene.yard"]["environment"].contains("panorama_intensity"));
  EXPECT_FALSE(player["scene.yard"]["environment"].contains("fog_density")) << "a density given as text";
  EXPECT_EQ(player["scene.hall"]["spawn_object_id"], "object.spawn");
  // The local author gets the yard's panorama id, which the player's view of the same scene leaves
  // out above.
  EXPECT_EQ(view("local-author")["scene_presets"]["scene.yard"]["environment"]["panorama_asset_id"], "image.yard");
  EXPECT_EQ(compact(view("gm-2")["scene_spawn_points"]), R"({"scene.hall":[{"id":"object.spawn","name":"開始地点"}],"scene.yard":[]})");
  // One bad value takes the panorama's asset id down with it, though that id was valid and sent
  // before. Other environment keys of the scene, such as the ambient intensity, are unaffected.
  state["document"]["scene_presets"]["scene.hall"]["environment"]["panorama_rotation_deg"] = 400;
  const Json refused = view("player-1")["scene_presets"]["scene.hall"]["environment"];
  EXPECT_FALSE(refused.contains("panorama_asset_id") || refused.contains("panorama_rotation_deg"));
  EXPECT_EQ(refused["ambient_intensity"], 0.5);
}

TEST_F(SessionProjectionTest, MessagesHideSealedSecretAndForeignContent) {
  auto ids = [](const Json& messages) {
    std::vector<std::string> out;
    for (const Json& m : messages) out.push_back(m["id"].get<std::string>());
    return out;
  };
  // Messages 3 and 4 are missing from this list, so positions differ between viewers: player[2] is
  // message_5, while gm[2] is message_3.
  const Json player = view("player-1")["messages"];
  EXPECT_EQ(ids(player), (std::vector<std::string>{"message_1", "message_2", "message_5", "message_6"}));
  EXPECT_EQ(player[1]["text"], "封をした答え") << "the author reads its sealed post";
  EXPECT_FALSE(player[2].contains("used_values"));
  const Json watcher = view("watcher-1")["messages"];
  // A sealed post is not hidden from other readers. They get a placeholder with its author, time
  // and channel, but without the text.
  EXPECT_EQ(compact(watcher[1]), R"({"channel_id":"main","created_at":1800000000001,"id":"message_2","kind":"text","participant_id":"participant_pl1","placeholder":true,"speaker_name":"遊び手","visibility":"sealed"})");
  EXPECT_EQ(watcher[3]["speaker_name"], "?");
  EXPECT_FALSE(watcher[3].contains("character_privacy"));
  EXPECT_FALSE(watcher[0].contains("owner")) << "another member's identity stays hidden";
  EXPECT_EQ(player[0]["owner"], "player-1");
  const Json gm = view("local-author")["messages"];
  EXPECT_EQ(ids(gm), (std::vector<std::string>{"message_1", "message_2", "message_3", "message_4", "message_5", "message_6"}));
  EXPECT_EQ(gm[1]["placeholder"], true) << "game masters read no sealed post of others";
  EXPECT_EQ(gm[5]["speaker_name"], "影");
}

TEST_F(SessionProjectionTest, MessagesArePagedByTheHundred) {
  // The hidden message comes last in the list and must not use up a place on the page. With 100
  // visible messages all are sent and the cursor is null. With 101, m0 falls off, and the cursor
  // is "m1", the oldest message sent.
  for (const std::size_t count : {std::size_t{100}, std::size_t{101}}) {
    Json messages = Json::array();
    for (std::size_t i = 0; i < count; ++i)
      messages.push_back(Json{{"id", "m" + std::to_string(i)}, {"channel_id", "main"}, {"kind", "text"}, {"text", "x"}});
    messages.push_back(Json{{"id", "hidden"}, {"channel_id", "gm"}, {"kind", "text"}});
    state["messages"] = messages;
    const Json v = view("player-1");
    ASSERT_EQ(v["messages"].size(), 100u);
    EXPECT_EQ(v["messages"][0]["id"], count == 100 ? "m0" : "m1");
    EXPECT_EQ(compact(v["messages_cursor"]), count == 100 ? "null" : R"("m1")");
  }
}

TEST_F(SessionProjectionTest, PlaybackEntriesFollowSceneTargetAudienceAndSource) {
  const Json player = view("player-1");
  EXPECT_EQ(keys(player["presentations"]), (std::vector<std::string>{"presentation_all"})) << "secret cut-in hidden";
  EXPECT_EQ(keys(player["effects"]), std::vector<std::string>{}) << "the source message is secret, the other done";
  EXPECT_EQ(keys(player["animations"]), (std::vector<std::string>{"animation_1", "animation_2"}));
  EXPECT_EQ(compact(player["animations"]["animation_1"]["from"]), R"({"position":[0,0,0]})");
  EXPECT_EQ(compact(player["animations"]["animation_2"]["parameters"]), R"({"speed":2,"u_gain":0.5,"u_tint":"#aBcDeF"})");
  // The key "bgm1" carries a different asset for each scene, so the viewer's scene decides what
  // stands under it: "audio.theme" here and "audio.yard" for gm-2.
  EXPECT_EQ(player["audio"]["bgm1"]["asset_id"], "audio.theme");
  EXPECT_FALSE(player["audio"]["bgm1"].contains("internal"));
  EXPECT_EQ(view("gm-2")["audio"]["bgm1"]["asset_id"], "audio.yard") << "the audio of the viewer's own scene";
  EXPECT_EQ(keys(view("gm-2")["animations"]), std::vector<std::string>{});
  const Json editor = view("local-author");
  EXPECT_EQ(keys(editor["presentations"]), (std::vector<std::string>{"presentation_all", "presentation_secret"}));
  EXPECT_EQ(keys(editor["effects"]), (std::vector<std::string>{"effect_1"}));
}

TEST_F(SessionProjectionTest, LeasesHideForeignTokensAndUnlistedObjects) {
  // The holder finds the lease under its real id and gets the token with it. Other viewers get it
  // under holder and generation, here "participant_pl1:3", so neither the token nor the key
  // "lease_1" reaches them.
  EXPECT_EQ(compact(view("player-1")["leases"]["lease_1"]),
            R"({"generation":3,"holder":"participant_pl1","id":"lease_1","lifetime":"hold","object_ids":["object.lamp","object.chair"],"resource_ids":[],"token":"lease-token"})");
  const Json watcher = view("watcher-1")["leases"];
  EXPECT_EQ(keys(watcher), (std::vector<std::string>{"participant_pl1:3"}));
  EXPECT_FALSE(watcher["participant_pl1:3"].contains("token"));
  EXPECT_EQ(compact(view("gm-2")["leases"]), "{}") << "no listed object, no script resource";
  EXPECT_EQ(compact(view("local-author")["leases"]["participant_pl1:3"]["resource_ids"]),
            R"([{"collection":"lua_scripts","id":"script.main"}])");
}

TEST_F(SessionProjectionTest, RetainedCuesNeedAVisibleEffectInTheirRun) {
  const Json player = view("player-1");
  ASSERT_TRUE(player.contains("performance_cues"));
  // The second cue has no effect of its own, just a teleport. It is kept because it belongs to
  // "run_1", which has an effect this viewer can see. When nothing remains, the key is missing
  // from the view, not an empty list.
  EXPECT_EQ(compact(player["performance_cues"]),
            R"([{"at_ms":0,"effect":{"asset_id":"effect.flash","color":"#ffffff","kind":"flash"},"next_at_ms":500,"run_id":"run_1","step_index":0},{"at_ms":500,"run_id":"run_1","scene_id":"scene.yard","step_index":1,"teleport_id":"teleport_1"}])");
  EXPECT_FALSE(view("watcher-1").contains("performance_cues")) << "its only effect targets a hidden object";
  state["participants"]["participant_pl1"]["scene_id"] = "scene.yard";
  EXPECT_FALSE(view("player-1").contains("performance_cues")) << "addressed to the hall";
}

TEST_F(SessionProjectionTest, ListsAndControlsFollowTheirRules) {
  const Json player = view("player-1");
  EXPECT_EQ(keys(player["timers"]), (std::vector<std::string>{"timer_hall"}));
  EXPECT_EQ(player["timers"]["timer_hall"]["paused"], false);
  EXPECT_EQ(keys(player["voice_channels"]), (std::vector<std::string>{"voice_g1"}));
  EXPECT_EQ(compact(view("watcher-1")["voice_channels"]), "{}");
  const Json gm = view("gm-2");
  EXPECT_EQ(keys(gm["timers"]), (std::vector<std::string>{"timer_hall", "timer_yard"}));
  EXPECT_EQ(gm["timelines"]["timeline_1"]["step_count"], 5u);
  EXPECT_EQ(compact(view("local-author")["automation_logs"]), R"([{"id":"log_2","source_message_id":"message_4","text":"秘密"},{"audience":{"scope":"all"},"id":"log_1","text":"鐘が鳴った"}])");
  EXPECT_EQ(compact(gm["manual_controls"]),
            R"({"auto.bell":{"confirm_before_run":false,"enabled":true,"id":"auto.bell","order":3.0,"revision":2,"scene_id":"scene.hall","title":"鐘を鳴らす"}})");
  // A check of the type, since a comparison of numbers would accept the integer 3 as equal to 3.0.
  EXPECT_TRUE(gm["manual_controls"]["auto.bell"]["order"].is_number_float());
  // The lookup by id applies the same rule as the list: a player gets nothing even when naming an
  // existing control.
  EXPECT_FALSE(manual_control_by_id(state, state["document"]["automations"]["auto.bell"], state["participants"]["participant_pl1"]));
}

TEST_F(SessionProjectionTest, AssetsListEveryReferenceOfTheViewOnce) {
  const Json player = view("player-1")["assets"];
  // The id holds a space and a slash, which become %20 and %2F, so the slash can't be taken for a
  // path separator. The map's key keeps the id as it is.
  EXPECT_EQ(player["image.hall sky/1"]["url"], "/api/assets/image.hall%20sky%2F1/content?session_id=local_preview_0");
  EXPECT_TRUE(player.contains("image.map"));
  EXPECT_FALSE(player.contains("image.letter")) << "the GM handout never reaches the player";
  EXPECT_FALSE(player.contains("image.yard")) << "another scene's panorama";
  EXPECT_FALSE(player.contains("image.alarm")) << "the secret cut-in";
  EXPECT_TRUE(player.contains("model.chair.low"));
  // An empty object under the asset's id is enough for the avatar to be listed as "avatar_motion"
  // with the render_only permission.
  state["avatar_motion_sources"]["avatar.player"] = Json::object();
  EXPECT_EQ(compact(view("player-1")["assets"]["avatar.player"]),
            R"({"id":"avatar.player","kind":"avatar_motion","permission":"render_only","url":"/api/assets/avatar.player/content?session_id=local_preview_0"})");
}

TEST(ViewEntries, AnimationFormKeepsListedScalarsOnly) {
  // Unlisted names such as "secret", "html" and "pivot" are dropped, and so are listed ones of the
  // wrong shape: parameters as an array, position and scope as objects. What remains of a nested
  // object is kept, so content still carries its text.
  const Json entry = parse(R"({"kind":"spin","secret":"x","to":"far","transform":{"rotation":[0,0,0,1],"pivot":[1]},
    "content":{"text":"a","html":"<b>","body":{"x":1}},"parameters":["speed"],
    "parameters_extra":1,"position":{"x":1},
    "id":"a1","scope":{"x":1}})");
  EXPECT_EQ(compact(project_animation_entry(entry)),
            R"({"content":{"text":"a"},"id":"a1","kind":"spin","to":"far","transform":{"rotation":[0,0,0,1]}})");
  // Of the "u_" names, u_ok and u_65 pass. The others fail for a colour of five digits, a digit
  // that is not hex, nothing after the prefix, a boolean value, and a hyphen in place of the
  // underscore.
  const Json parameters = parse(R"({"parameters":{"u_ok":"#00ff00","u_short":"#00ff0","u_bad":"#00ffzz","u_":1,)"
                                R"("u_x":true,"u-y":1,"u_65":1,"seed":4}})");
  Json long_name = parameters;
  // A name with 63 characters after "u_" is too long and is dropped, although its value is fine.
  long_name["parameters"]["u_" + std::string(63, 'a')] = 1;
  EXPECT_EQ(compact(project_animation_entry(long_name)["parameters"]), R"({"seed":4,"u_65":1,"u_ok":"#00ff00"})");
}

TEST_F(SessionProjectionTest, SpawnPointNamesFallBackToTheIdWhenBlank) {
  struct Case {
    Json name;
    const char* shown;
  };
  // Refers into the state that the loop below edits. Changing an object's name leaves the
  // participant's record where it is, so the reference stays valid.
  const Json& viewer = state["participants"]["participant_pl1"];
  // An ideographic space alone counts as blank, and a number or an empty string is no name, so the
  // id is shown. A name that merely has spaces around it is shown untrimmed.
  for (const Case& c : {Case{Json("\u3000"), "object.spawn"}, Case{Json(" 門 "), " 門 "}, Case{Json(3), "object.spawn"},
                        Case{Json(""), "object.spawn"}}) {
    state["document"]["objects"]["object.spawn"]["name"] = c.name;
    auto entry = project_visible_object(state, viewer, "object.spawn");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ((*entry)["name"], c.shown) << compact(c.name);
  }
  // A hidden object and one that doesn't exist give the same empty answer, so a caller can't learn
  // from it that the hidden one is there.
  EXPECT_FALSE(project_visible_object(state, viewer, "object.secret").has_value());
  EXPECT_FALSE(project_visible_object(state, viewer, "object.none").has_value());
}

TEST_F(SessionProjectionTest, MessageReadersLeaveOutRemovedAndBannedMembers) {
  // Banning the spectator takes it out of the reader list of the first message, which then holds
  // three ids.
  state["participants"]["participant_sp1"]["banned"] = true;
  const Json& messages = state["messages"];
  EXPECT_EQ(compact(collect_message_reader_ids(state, messages[0])),
            compact(Json::array({author, "participant_gm2", "participant_pl1"})));
  EXPECT_EQ(compact(collect_message_reader_ids(state, messages[3])), compact(Json::array({author, "participant_gm2"})));
  EXPECT_EQ(compact(collect_message_reader_ids(state, messages[1])), compact(Json::array({"participant_pl1"})))
      << "a sealed post is read by its author alone";
}

TEST(ViewEntries, SettingsAndOperationRevisionDefaults) {
  // Each setting has the wrong form: an empty dice system becomes "DiceBot", the unknown voice
  // mode "loud" becomes "off", and the number 1 gives true for a flag that should be a boolean.
  EXPECT_EQ(compact(project_settings_view(parse(R"({"settings":{"dice_system":"","voice_mode":"loud","show_nameplates":1}})"))),
            R"({"dice_system":"DiceBot","show_nameplates":true,"voice_mode":"off"})");
  // Without a usable stored revision, the participant's operations are counted by the prefix
  // "p1:". That gives 3; the colon matters, since "p10:d" would otherwise be counted too.
  const Json ops = parse(R"({"operations":{"p1:a":{},"p1:b":{},"p1:c":{},"p10:d":{},"p2:e":{}}})");
  const Json p1 = parse(R"({"id":"p1"})");
  for (const Json& stored : {Json(), Json(-1), Json(2.5)}) {
    Json state = ops;
    // The null entry of the loop stands for no stored revision at all, so it is not written. -1
    // and 2.5 are written and must be passed over in favour of the count.
    if (!stored.is_null()) state["participant_operation_revisions"]["p1"] = stored;
    // The fallback 99 equals neither expected number, so a failed call can't pass as a right
    // answer.
    EXPECT_EQ(participant_operation_revision(state, p1).value_or(99), 3u) << compact(stored);
  }
  Json state = ops;
  state["participant_operation_revisions"]["p1"] = 7;
  EXPECT_EQ(participant_operation_revision(state, p1).value_or(99), 7u);
}

TEST(ViewEntries, AssetIdsAreFoundAtAnyDepth) {
  std::set<std::string> ids;
  // The raw string needs the delimiter j because the text itself contains a closing parenthesis
  // followed by a quote. A body that is an object is not searched, so "no" is missing from the
  // result, while a body that is text is scanned for asset links and gives "img". The number 3 is
  // skipped, and empty ids are kept.
  collect_view_asset_ids(parse(R"j({"a":[{"b":{"asset_id":"deep"}}],"asset_id":"","asset_ids":["","x",3],"body":{"asset_id":"no"},
    "thumb_asset_id":"t","asset_ref":"r","note":{"body":"![i](asset://img)"}})j"), ids);
  EXPECT_EQ(ids, (std::set<std::string>{"", "deep", "img", "r", "t", "x"}));
}

// Random sessions: no view holds a record whose audience leaves its viewer out.
TEST(SessionProjectionProperty, NoViewHoldsARecordItsAudienceExcludes) {
  const Json base = read_fixture("projection_session.json");
  const std::vector<std::string> identities = {"local-author", "gm-2", "player-1", "watcher-1"};
  // Runs parallel to the identities: the same index must name the same member in both lists, since
  // the loop below projects by identity and checks by record.
  const std::vector<std::string> pids = {author, "participant_gm2", "participant_pl1", "participant_sp1"};
  // The seed fixes the sequence, and the remainder in pick is used instead of a library
  // distribution, whose results may differ between libraries. A failing round can therefore be
  // repeated. pick needs n above 0.
  std::mt19937 rng(20261219);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto random_audience = [&]() -> Json {
    switch (pick(5)) {
      case 0: return Json{{"scope", "all"}};
      case 1: return Json{{"scope", "gm"}};
      case 2: return Json{{"scope", "owner"}, {"include_gm", pick(2) == 0}};
      case 3: return Json{{"scope", "participants"}, {"participant_ids", Json::array({pids[pick(4)]})}, {"include_gm", pick(2) == 0}};
      // One draw in five gives no audience. The return type is spelled out because this branch
      // returns nullptr and the others return Json.
      default: return nullptr;
    }
  };
  for (int round = 0; round < 60; ++round) {
    Json state = base;
    std::vector<std::pair<std::string, std::string>> records;  // (collection, id)
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i);
      const Json audience = random_audience();
      const std::string owner = identities[pick(4)];
      state["handouts"]["h" + n] = Json{{"id", "h" + n}, {"owner", owner}, {"audience", audience}, {"title", "t"}};
      state["channels"]["c" + n] = Json{{"id", "c" + n}, {"owner", owner}, {"audience", random_audience()}};
      // Each message goes to the channel of its own number, and both audiences are drawn
      // separately. That produces messages the viewer could read in channels it may not see, which
      // is why both are checked below.
      state["messages"].push_back(Json{{"id", "m" + n}, {"channel_id", "c" + n}, {"kind", "text"}, {"owner", owner},
                                       {"audience", random_audience()}, {"text", "x"}});
      state["document"]["objects"]["o" + n] =
          Json{{"id", "o" + n}, {"kind", "mesh"}, {"parent_id", "object.root"},
               {"components", {{"visibility", {{"audience", random_audience()}}}}}};
      state["presentations"]["p" + n] = Json{{"id", "p" + n}, {"kind", "cutin"}, {"audience", random_audience()}};
      // About half of the handouts also get an access entry with an independently drawn audience,
      // which may contradict the handout's own. The check below therefore goes through
      // resource_visible_to_participant and not through the audience alone.
      if (pick(2) == 0) state["resource_acl"]["handout:h" + n] = random_audience();
    }
    for (std::size_t v = 0; v < identities.size(); ++v) {
      auto made = project_session_for_participant(state, identities[v]);
      ASSERT_TRUE(made.has_value());
      const Json& viewer = state["participants"][pids[v]];
      // The checks walk what the view holds and look up the stored record, so they prove that
      // nothing forbidden is shown. A record wrongly left out would not be noticed here.
      for (const auto& [id, h] : (*made)["handouts"].items())
        EXPECT_TRUE(resource_visible_to_participant(state, "handout", id, state["handouts"][id], viewer)) << id;
      for (const auto& [id, c] : (*made)["channels"].items())
        EXPECT_TRUE(audience_includes_participant(state["channels"][id]["audience"], viewer, state["channels"][id]["owner"]));
      for (const auto& [id, o] : (*made)["objects"].items()) {
        // Read from the stored object, because the view strips the audience. The state is not
        // const here, so a missing level is created as null, and an object without a visibility
        // component is asked about with a null audience.
        const Json& audience = state["document"]["objects"][id]["components"]["visibility"]["audience"];
        EXPECT_TRUE(audience_includes_participant(audience, viewer, nullptr)) << id;
      }
      for (const auto& [id, p] : (*made)["presentations"].items())
        EXPECT_TRUE(audience_includes_participant(state["presentations"][id]["audience"], viewer, nullptr)) << id;
      for (const Json& m : (*made)["messages"]) {
        // The view's message may be a reduced form, so the stored one is found by its id. The
        // pointer stays valid because no message is added or removed during the checks.
        const Json* stored = nullptr;
        for (const Json& s : state["messages"])
          if (support::json_equal(s["id"], m["id"])) stored = &s;
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(message_visible_by_mode(state, *stored, viewer)) << m["id"];
        // Seeing a message takes its channel as well: the channel's audience is checked with the
        // channel's owner, not the message's.
        const Json& channel = state["channels"][(*stored)["channel_id"].get<std::string>()];
        EXPECT_TRUE(audience_includes_participant(channel["audience"], viewer, channel["owner"]));
      }
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
