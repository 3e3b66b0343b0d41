// A refused work puts the state back as it found it, the members left in place included: what
// was appended to a list goes, a list edited in place comes back from the copy its first edit
// took, a map's entries come back as first written, also where works on the same state nest.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/automation/performance_cues.hpp"
#include "domain/automation/playback.hpp"
#include "domain/automation/playback_freeze.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/automation/session_timers.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/editing/history.hpp"
#include "domain/leases/leases.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/scenes/audio_playback.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_rollback.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

// Every work of every domain test checks that what it left in place changed only where its
// writers gave notice, and that a refusal puts back the state it found.
const bool checking_notices = (StateRollback::check_notices(true), true);

// The small state for the tests of the message list. It holds two messages, so m3 is the first one
// a case appends. A call parses the text anew, so the states a test compares start equal and share
// nothing.
Json chat_state() {
  return parse(R"({"messages": [{"id": "m1", "text": "a"}, {"id": "m2", "text": "b"}], "audio": {},
                   "participants": {"p1": {"id": "p1"}}, "document": {"objects": {}}, "operations": {}})");
}

// A plain push_back with no call that gives notice: the checks accept that a list left in place
// grows at its end. Changing a message that is already there is another matter and needs a call
// such as messages_for_edit first.
void append(Json& state, const char* id) { state["messages"].push_back(Json{{"id", id}, {"text", "new"}}); }
// messages_for_edit gives notice for the list as a whole and returns a pointer to it. The write
// has to come after that call, since the copy to put back must be taken while the list is still as
// found. The pointer is used unchecked, so the state must hold a list of messages.
void edit(Json& state) { (*messages_for_edit(state))[0]["text"] = "edited"; }

// Runs a case twice. The first work goes out of scope without settle(), which is what a refusal
// is, and must bring back the text read before it. The second settles and has to end like the same
// changes made with no work open, which would expose a work that alters what is written through
// it.
TEST(StateRollback, PutsBackTheChatHistoryItFound) {
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
  };
  const Case cases[] = {
      {"append", [](Json& s) { append(s, "m3"); }},
      {"edit in place", edit},
      {"append, then edit", [](Json& s) { append(s, "m3"); edit(s); }},
      {"edit, then append", [](Json& s) { edit(s); append(s, "m3"); }},
      {"remove a message", [](Json& s) { messages_for_edit(s)->erase(0); }},
      {"replace the list", [](Json& s) { *messages_for_edit(s) = Json::array(); }},
      {"drop the list", [](Json& s) { messages_for_edit(s); s.erase("messages"); }},
      {"another member too", [](Json& s) { append(s, "m3"); member_for_write(s, "audio") = Json{{"bgm1", Json::object()}}; }},
      {"an inner work settled", [](Json& s) {
         // The inner work settles while the outer one does not. When the outer is refused it has
         // to undo what the inner let stand, both the new m3 and the edit of m1.
         StateRollback inner(s, true, true);
         append(s, "m3");
         edit(s);
         inner.settle();
       }},
      {"an inner work refused, the outer edits after it", [](Json& s) {
         append(s, "m3");
         {
           // The inner work starts from a list that already has m3, so its refusal has to bring
           // back three messages and not the two the outer work found. The edit that follows is
           // the outer's first, and its copy has to be taken from the list as the inner left it.
           StateRollback inner(s, true, true);
           edit(s);
           append(s, "m4");
         }
         EXPECT_EQ(compact(s["messages"]), R"([{"id":"m1","text":"a"},{"id":"m2","text":"b"},{"id":"m3","text":"new"}])");
         edit(s);
       }},
  };
  for (const Case& c : cases) {
    Json state = chat_state();
    const std::string before = compact(state);
    {
      StateRollback work(state, true, true);
      c.work(state);
    }
    EXPECT_EQ(compact(state), before) << c.name;
    // Settled, the work stands.
    Json kept = chat_state();
    Json expected = chat_state();
    // This run has no work open, so the calls that give notice must also do their job when nobody
    // is keeping anything. Its result is the yardstick for the settled run.
    c.work(expected);
    {
      StateRollback work(kept, true, true);
      c.work(kept);
      work.settle();
    }
    EXPECT_EQ(compact(kept), compact(expected)) << c.name;
  }
}

// An edit of another state's history leaves this work's copy untaken.
TEST(StateRollback, AnEditOfAnotherStateIsNotThisWorks) {
  Json state = chat_state();
  Json other = chat_state();
  {
    StateRollback work(state, true, true);
    // The notice is about other, so the work on state must not take a copy for it. state still
    // loses its m3 at the end, while other keeps "edited", as no work stands on it.
    edit(other);
    append(state, "m3");
  }
  EXPECT_EQ(compact(state), compact(chat_state()));
  EXPECT_EQ(other["messages"][0]["text"], "edited");
}


// A state with maps whose entries are named ("dice_jobs", and "operations" for a work that may
// write receipts before it can refuse), lists only appended to ("messages", "audit",
// "automation_logs"), members kept whole when written (counters, "audio", "game_clock"), and the
// members kept in place.
Json mixed_state() {
  // Entries refer to each other by id, so take care when renaming one. o1 is the target of
  // animation a1, the object of item i1 and a spawned object; s1 ties together the timer, the
  // effect, the timeline, the scene state and the preset. The id t1 is used both for a timer and
  // for a timeline.
  return parse(R"({"messages": [{"id": "m1"}, {"id": "m2"}],
                   "dice_jobs": {"d1": {"status": "pending"}, "d2": {"status": "done", "total": 7}},
                   "participants": {"p1": {"id": "p1"}, "p2": {"id": "p2", "role": "pl"}},
                   "characters": {"c1": {"id": "c1", "stowed": true}}, "settings": {"voice_mode": "off"},
                   "variables": {"session": {}}, "audio": {"bgm1": {"asset_id": "a"}}, "game_clock": {"elapsed_ms": 0},
                   "external_events": {"ev1": {"ack": {}, "event": {"expected_epoch": 1}}}, "assets": {"a1": {"kind": "image"}},
                   "animations": {"a1": {"target_object_id": "o1"}}, "participant_operation_revisions": {"p1": 1},
                   "timers": {"t1": {"id": "t1", "remaining_ms": 1000, "due_at": 500, "paused": false, "scene_id": "s1", "started_at": 0},
                              "t2": {"id": "t2", "remaining_ms": 0, "completed": true}},
                   "effects": {"e1": {"id": "e1", "remaining_ms": 400, "due_at": 500, "started_at": 0, "fade_out_ms": 200, "scene_id": "s1"},
                               "e2": {"id": "e2", "_performance_timeline": "t1"}},
                   "presentations": {"main": {"id": "main", "remaining_ms": 400, "due_at": 500}},
                   "timelines": {"t1": {"id": "t1", "run_id": "r1", "next_index": 0, "remaining_ms": 400, "due_at": 500, "scene_id": "s1"}},
                   "entity_revisions": {"object:o1": 2}, "history": [{"id": "h1", "undone": false}],
                   "redo": {"p1": []}, "runtime_spawned": {"o1": {"id": "o1"}},
                   "items": {"i1": {"object_ids": ["o1"], "owner_participant_id": "p1"}},
                   "timeline_receipts": {"r1": {"next_index": 0, "terminated": false}},
                   "avatar_motion_playbacks": {"p1": {"elapsed_ms": 0}}, "avatar_motion_render_refs": {},
                   "preferences": {"identity.p1": {"ui": {}}}, "resource_acl": {"handout:h1": {"scope": "all"}},
                   "channels": {"main": {"id": "main", "name": "メイン"}}, "handouts": {"h1": {"id": "h1", "title": "a"}},
                   "voice_channels": {"voice_1": {"id": "voice_1", "kind": "group", "participant_ids": ["p1"]}},
                   "area_membership": {"scene:s1": {"members": {}}},
                   "leases": {"l1": {"holder": "p1", "expires_at": 100}, "l3": {"holder": "p2", "expires_at": 100}}, "scene_states": {"s1": {"running": false}},
                   "performance_cues": [{"run_id": "r1", "timeline_id": "t1", "recipients": {"p1": "s1", "p2": "s1"}}],
                   "document": {"objects": {"o1": {"id": "o1"}}, "scene_presets": {"s1": {"audio": {"bgm1": {"asset_id": "b"}}}}},
                   "base_document": {"objects": {}},
                   "operations": {"p1:op": {"ack": {}}}, "audit": [], "state_revision": 4, "status": "open",
                   "_physics_area_signatures": {"scene:s1": "sig"}, "physics_diagnostics": {"scene:s1": {"areas": 1}},
                   "automation_logs": [{"id": "l1"}, {"id": "l2"}, {"id": "l3"}]})");
}

// entry_for_write gives notice for one entry but returns the map around it, which is why the id is
// used a second time as an index. An id that is missing is made as null by that index, and this is
// how the cases add d3.
Json& job(Json& s, const char* id) { return (*entry_for_write(s, "dice_jobs", id))[id]; }

// Whatever a work touched and wherever it stops, a refusal leaves the state byte for byte as it
// was, and a settled work leaves what it did.
TEST(StateRollback, ARefusalPutsBackEveryMemberItTouched) {
  // kept names maps and the ids that written_entries must report for them, in key order. A case
  // that leaves it out is judged by the state alone.
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
    // Of the maps named, the entries the work keeps: exactly these, and never the map whole.
    std::map<std::string, std::vector<std::string>> kept = {};
  };
  const Case cases[] = {
      {"messages appended", [](Json& s) { append(s, "m3"); append(s, "m4"); }},
      {"a map entry changed", [](Json& s) { job(s, "d1")["status"] = "done"; }},
      {"a map entry changed twice", [](Json& s) { job(s, "d1")["status"] = "done"; job(s, "d1")["total"] = 3; }},
      {"a map entry added", [](Json& s) { job(s, "d3") = Json{{"status", "pending"}}; }},
      {"a map entry erased", [](Json& s) { entry_for_write(s, "dice_jobs", "d2")->erase("d2"); }},
      {"entries replaced and erased, each handed to the work rather than copied",
       [](Json& s) {
         // Both calls act on an entry that is there and on nothing else. Replacing d2 gives a
         // pointer and erasing d1 gives true; for the missing d7 they give null and false, and the
         // replace does not add it. So d2 alone is left in the map.
         EXPECT_NE(replace_entry_for_write(s, "dice_jobs", "d2", Json{{"status", "done"}}), nullptr);
         EXPECT_TRUE(erase_entry_for_write(s, "dice_jobs", "d1"));
         EXPECT_EQ(replace_entry_for_write(s, "dice_jobs", "d7", Json(1)), nullptr);
         EXPECT_FALSE(erase_entry_for_write(s, "dice_jobs", "d7"));
         EXPECT_EQ(compact(s["dice_jobs"]), R"({"d2":{"status":"done"}})");
       }},
      {"an entry replaced while notes and an inner work keep it too: each keeper holds it as it was",
       [](Json& s) {
         // The notes stand around the inner work, so two keepers want d2 and d1 as found. A value
         // taken out of the map can be moved to one keeper only, and the other needs a copy. The
         // reads below check the notes' side, and the refusal of the inner work checks the other.
         const StateWriteNotes notes;
         {
           StateRollback inner(s, true, true);
           replace_entry_for_write(s, "dice_jobs", "d2", Json(1));
           erase_entry_for_write(s, "dice_jobs", "d1");
           const StateWriteNotes::Written* written = notes.on(s);
           // on(s) gives null for a state no notice was heard about, so the pointer is checked
           // before it is read. The assertion returns from the lambda it stands in, not from the
           // whole test.
           ASSERT_NE(written, nullptr);
           EXPECT_EQ(compact(*written->entries.at("dice_jobs").at("d2")), R"({"status":"done","total":7})");
           EXPECT_EQ(compact(*written->entries.at("dice_jobs").at("d1")), R"({"status":"pending"})");
         }
         EXPECT_EQ(compact(s["dice_jobs"]), R"({"d1":{"status":"pending"},"d2":{"status":"done","total":7}})");
         replace_entry_for_write(s, "dice_jobs", "d2", Json(2));
       }},
      {"a map entry changed, then the map replaced",
       [](Json& s) {
         // d1 is kept first, and the map as a whole when it is replaced. By then that map already
         // holds d1 as "done", so putting it back is not enough: the earlier value of d1 has to go
         // in after it to give "pending".
         job(s, "d1")["status"] = "done";
         *member_for_replace(s, "dice_jobs") = Json{{"d9", 1}};
       }},
      {"the map replaced, then an entry written",
       [](Json& s) {
         // The other way round, the map as found is kept before an entry is touched. It already
         // has d1 and the total of 7 for d2, so the later write to d2 must not add a newer value
         // on top of it.
         member_for_replace(s, "dice_jobs")->erase("d1");
         job(s, "d2")["total"] = 8;
       }},
      {"the map removed", [](Json& s) { member_for_replace(s, "dice_jobs"); s.erase("dice_jobs"); }},
      {"the list replaced", [](Json& s) { append(s, "m3"); *messages_for_edit(s) = Json::array({Json{{"id", "x"}}}); }},
      {"a member added", [](Json& s) { member_for_write(s, "lease_generation") = 1; }},
      {"a member changed and one erased",
       [](Json& s) {
         // member_for_write keeps audio whole, so the nested write to bgm1 is covered without
         // naming the channel. Cases that name single channels through entry_for_write are covered
         // for those channels alone.
         member_for_write(s, "audio")["bgm1"]["volume"] = 0.5;
         erase_member_for_write(s, "game_clock");
       }},
      {"counters raised, one of them new, and the status written",
       [](Json& s) {
         // state_revision goes from 4 over 5 to 6, and the refusal has to bring back 4, the value
         // before the first raise. voice_revision did not exist, so it has to be gone again and
         // not stand at 0.
         bump_state_counter(s, "state_revision");
         bump_state_counter(s, "state_revision");
         bump_state_counter(s, "voice_revision");
         member_for_write(s, "status") = "paused";
       }},
      {"the active scene left for another: its audio and variables kept, the other's taken",
       [](Json& s) {
         (*entry_for_write(s, "scene_states", "s2"))["s2"] = Json{{"audio", Json{{"bgm9", Json::object()}}}};
         // The switch has bgm1 to put away and bgm9 to bring in from the state given to s2 above.
         // That is why the case expects both names among the written entries of audio, though one
         // of them was not in audio at the start.
         stash_active_scene_state(s, "s2");
         EXPECT_EQ(s["active_scene_id"], "s2");
       },
       {{"audio", {"bgm1", "bgm9"}}}},
      {"a channel's volume set and another stopped: the channels written alone are kept",
       [](Json& s) {
         // bgm2 is not in audio at first, so setting its volume names an entry that was missing,
         // and a refusal must take it out again. Stopping bgm1 writes one that is there. Stopping
         // "se", which does not exist, succeeds as well but writes nothing, so it is not in the
         // expected list.
         const Json volume = parse(R"({"channel": "bgm2", "volume": 0.5})");
         EXPECT_TRUE(apply_audio_command(s, "audio.set_volume", volume, 100, std::nullopt).has_value());
         EXPECT_TRUE(apply_audio_command(s, "audio.stop", parse(R"({"channel": "bgm1"})"), 200, std::nullopt).has_value());
         EXPECT_TRUE(apply_audio_command(s, "audio.stop", parse(R"({"channel": "se"})"), 300, std::nullopt).has_value());
       },
       {{"audio", {"bgm1", "bgm2"}}}},
      {"the scene's preset started: its music written over the channel there",
       [](Json& s) {
         // s1 is made the active scene before its preset is started. The preset has asset "b" for
         // bgm1 where the state has "a", so the check after the call proves that the channel
         // really changed before the refusal puts it back.
         member_for_write(s, "active_scene_id") = "s1";
         support::SeededRandomSource random(5);
         apply_scene_preset_runtime(s, "s1", false, 100, random);
         EXPECT_EQ(s["audio"]["bgm1"]["asset_id"], "b");
       },
       {{"audio", {"bgm1"}}}},
      {"area diagnostics written over others: those that changed or went alone are kept",
       [](Json& s) {
         // The first call finds scene:s1 equal to what it brings and adds area:a:p1. The second
         // changes that entry and drops scene:s1, which the new map lacks. Two names were written,
         // then, and an entry that is equal on both sides gives no reason to keep it.
         assign_entries_for_write(s, "physics_diagnostics",
                                  parse(R"({"scene:s1": {"areas": 1}, "area:a:p1": {"code": "X"}})"));
         assign_entries_for_write(s, "physics_diagnostics", parse(R"({"area:a:p1": {"code": "Y"}})"));
         EXPECT_EQ(compact(s["physics_diagnostics"]), R"({"area:a:p1":{"code":"Y"}})");
       },
       {{"physics_diagnostics", {"area:a:p1", "scene:s1"}}}},
      {"area diagnostics written over a record of another kind, then over none",
       [](Json& s) {
         // The number 5 has no entries to compare, and later the member is missing altogether. In
         // both cases a new map has to be made, and the refusal still goes back to the diagnostics
         // the work first found, not to the 5.
         member_for_write(s, "physics_diagnostics") = 5;
         assign_entries_for_write(s, "physics_diagnostics", parse(R"({"area:a:p1": {}})"));
         erase_member_for_write(s, "physics_diagnostics");
         assign_entries_for_write(s, "physics_diagnostics", parse(R"({"area:a:p2": {}})"));
         EXPECT_EQ(compact(s["physics_diagnostics"]), R"({"area:a:p2":{}})");
       }},
      {"an area's signature dropped, another's written, the diagnostics replaced",
       [](Json& s) {
         // object_entry_for_write returns the entry itself, unlike entry_for_write, so it can be
         // assigned to directly. The null is stored as a value under scene:s1; the key stays in
         // the map.
         object_entry_for_write(s, "_physics_area_signatures", "scene:s1") = nullptr;
         object_entry_for_write(s, "_physics_area_signatures", "scene:s2") = "sig2";
         member_for_write(s, "physics_diagnostics") = Json{{"scene:s2", Json::object()}};
       }},
      {"variables set one by one in a scope there and one made, then a scope replaced whole",
       [](Json& s) {
         (*variables_for_write(s, "session", "a"))["a"] = 1;
         (*variables_for_write(s, "session", "b"))["b"] = 2;
         (*variables_for_write(s, "scene", "x"))["x"] = true;
         (*variables_for_write(s, "session", "a"))["a"] = 3;
         (*entry_for_write(s, "variables", "session"))["session"] = Json{{"c", 1}};
         (*variables_for_write(s, "session", "d"))["d"] = 4;
       }},
      {"a scope of another kind made a map",
       [](Json& s) {
         (*entry_for_write(s, "variables", "scene"))["scene"] = 5;
         (*variables_for_write(s, "scene", "x"))["x"] = 1;
       }},
      {"logs appended past their limit, the oldest cut",
       [](Json& s) {
         // With l4 the list has four logs, and the cut of 2 takes l1 and l2. With l5 it has three,
         // and the cut of 1 takes l3. None of the logs found is in the list by then, so a refusal
         // has to bring back three in their order and take away l4 and l5.
         s["automation_logs"].push_back(Json{{"id", "l4"}});
         cut_list_head_for_write(s, "automation_logs", 2);
         s["automation_logs"].push_back(Json{{"id", "l5"}});
         cut_list_head_for_write(s, "automation_logs", 1);
       }},
      {"the timed entries paused, then resumed",
       [](Json& s) {
         // The pause writes paused_at and the resume swaps it for resumed_at. Both count as
         // written entries of the clock although the state found had neither, while elapsed_ms is
         // not among them. Of audio, bgm1 is the one channel written.
         EXPECT_TRUE(pause_session_playback(s, 100).has_value());
         EXPECT_TRUE(resume_session_playback(s, 200).has_value());
       },
       {{"audio", {"bgm1"}}, {"game_clock", {"paused_at", "resumed_at"}}}},
      {"the clock marked paused, paused twice and resumed",
       [](Json& s) {
         (*entry_for_write(s, "game_clock", "paused_at"))["paused_at"] = 5;
         // The mark goes from 5 to 100 and then to 150, so a second pause moves it. The undo has
         // to go past these values to a clock with no mark, because paused_at was missing before
         // the first write.
         EXPECT_TRUE(pause_session_playback(s, 100).has_value());
         EXPECT_TRUE(pause_session_playback(s, 150).has_value());
         EXPECT_EQ(compact(s["game_clock"]), R"({"elapsed_ms":0,"paused_at":150})");
         EXPECT_TRUE(resume_session_playback(s, 200).has_value());
         EXPECT_EQ(compact(s["game_clock"]), R"({"elapsed_ms":0,"resumed_at":200})");
       },
       {{"game_clock", {"paused_at", "resumed_at"}}}},
      {"the completed entries pruned, a presentation ended and an effect fading out",
       [](Json& s) {
         // t2 is the one completed entry in this state, so pruning reports a change. The effect e1
         // has a fade_out_ms of 200, so its stop at 100 begins a fade, while the presentation has
         // none and ends at once.
         EXPECT_TRUE(prune_completed_entries(s));
         EXPECT_TRUE(stop_playback_entry(s, "presentations", "main", 100).has_value());
         EXPECT_TRUE(stop_playback_entry(s, "effects", "e1", 100).has_value());
       }},
      {"a scene's clock stopped, a timeline held and an effect made",
       [](Json& s) {
         (*entry_for_write(s, "scene_states", "s1"))["s1"]["running"] = true;
         // Neither participant record has a scene_id, so nobody stands in s1, and the sync at 100
         // has to stop the clock just marked as running. The calls below then hold the timeline t1
         // and ask for the effect e3, which is not there and has to be made.
         EXPECT_TRUE(sync_scene_clocks_to_presence(s, 100).has_value());
         performance_clock_state(s, "timelines", "t1", 100, true);
         performance_clock_state(s, "effects", "e3", 100, false);
       }},
      {"the scene's variables replaced and a session variable set",
       [](Json& s) {
         set_scene_variables(s, std::nullopt, Json{{"x", 1}});
         (*entry_for_write(s, "variables", "session"))["session"]["v"] = 2;
       }},
      {"an event receipt of another epoch dropped and one stored",
       [](Json& s) {
         // ev1 is the one receipt in the map, so a predicate that accepts whatever it is shown
         // reports 1 erased. ev2 is then written into a map that is empty but still there.
         EXPECT_EQ(erase_entries_for_write(s, "external_events", [](const Json&) { return true; }), 1u);
         object_entry_for_write(s, "external_events", "ev2") = Json{{"ack", Json::object()}};
       }},
      {"a timer, an animation, a presentation and a timeline added, then each map dropped and made anew",
       [](Json& s) {
         // Each map is kept for one entry, kept whole, erased, and made again by the next entry
         // write. The map that receives n2 is not the one found, so the refusal must put back the
         // old one and carry neither n1 nor n2 over.
         for (const char* key : {"timers", "animations", "presentations", "timelines"}) {
           (*entry_for_write(s, key, "n1"))["n1"] = Json{{"id", "n1"}};
           member_for_replace(s, key);
           s.erase(key);
           (*entry_for_write(s, key, "n2"))["n2"] = Json{{"id", "n2"}};
         }
       }},
      {"a participant changed, one removed and one added",
       [](Json& s) {
         (*existing_entry_for_write(s, "participants", "p1"))["name"] = "x";
         // erase here acts on the map that entry_for_write returns, so it removes the participant
         // p2. existing_entry_for_write returns the entry itself, and an erase on that would
         // remove a field, as the case with "stowed" does.
         entry_for_write(s, "participants", "p2")->erase("p2");
         (*entry_for_write(s, "participants", "p3"))["p3"] = Json{{"id", "p3"}};
       }},
      {"a character changed and one added",
       [](Json& s) {
         existing_entry_for_write(s, "characters", "c1")->erase("stowed");
         (*entry_for_write(s, "characters", "c2"))["c2"] = Json{{"id", "c2"}};
       }},
      {"an operation counter and entity revisions written",
       [](Json& s) {
         (*entry_for_write(s, "participant_operation_revisions", "p2"))["p2"] = 1;
         // The kind and the id are joined into one key, as in object:o1, which has revision 2 in
         // the state found. object:o9 has none yet, so one counter has to go back to its value and
         // the other has to go away.
         bump_entity_revision(s, "object", "o1");
         bump_entity_revision(s, "object", "o9");
       }},
      {"a timeline run ended and one started",
       [](Json& s) {
         (*entry_for_write(s, "timeline_receipts", "r1"))["r1"]["terminated"] = true;
         (*entry_for_write(s, "timeline_receipts", "r2"))["r2"] = Json{{"next_index", 0}};
       }},
      {"a participant's motion ended, another's started",
       [](Json& s) {
         support::SeededRandomSource random(3);
         reset_participant_motion_target(s, "p1", true, random);
         (*entry_for_write(s, "avatar_motion_playbacks", "p2"))["p2"] = Json{{"elapsed_ms", 0}};
         (*entry_for_write(s, "avatar_motion_render_refs", "p2"))["p2"] = Json::object();
       }},
      {"an identity's preferences changed and another's made",
       [](Json& s) {
         (*entry_for_write(s, "preferences", "identity.p1"))["identity.p1"]["ui"] = Json{{"scale", 2}};
         (*entry_for_write(s, "preferences", "identity.p2"))["identity.p2"] = Json::object();
       }},
      {"an access entry folded away", [](Json& s) { remove_handout_acl_entry(s, "h1"); }},
      {"an item stored and one taken out",
       [](Json& s) {
         (*entry_for_write(s, "items", "i2"))["i2"] = Json{{"object_ids", Json::array()}};
         entry_for_write(s, "items", "i1")->erase("i1");
       }},
      {"an object spawned and a spawned one gone",
       [](Json& s) {
         (*entry_for_write(s, "runtime_spawned", "o2"))["o2"] = Json{{"id", "o2"}};
         entry_for_write(s, "runtime_spawned", "o1")->erase("o1");
       }},
      {"an edit recorded, an earlier one marked undone",
       [](Json& s) {
         // list_element_for_edit names element 0 of the history alone. redo is a map whose entries
         // are lists, so naming p1 there covers the push_back into its list, which a refusal has
         // to empty again.
         support::SeededRandomSource random(1);
         record_edit_history_entry(s, "p2", Json::array(), 0, random);
         (*list_element_for_edit(s, "history", 0))["undone"] = true;
         (*entry_for_write(s, "redo", "p1"))["p1"].push_back("h1");
       }},
      {"a setting changed and one added",
       [](Json& s) {
         (*entry_for_write(s, "settings", "voice_mode"))["voice_mode"] = "group";
         (*entry_for_write(s, "settings", "dice_system"))["dice_system"] = "x";
       }},
      {"a scene's state written and another's made",
       [](Json& s) {
         (*entry_for_write(s, "scene_states", "s1"))["s1"]["running"] = true;
         (*entry_for_write(s, "scene_states", "s2"))["s2"] = Json{{"initialized", true}};
       }},
      {"a performance cue's recipient gone, then a run's cues dropped",
       [](Json& s) {
         // The one cue first loses p1 as a recipient and is then dropped by its timeline id t1.
         // The element as it stood at its removal already lacks p1, so the undo needs the value
         // from before the first change to bring back both recipients.
         remove_performance_cue_recipient(s, "p1");
         drop_performance_cues_of_run(s, "t1");
       }},
      {"a lease renewed, one ended and one made",
       [](Json& s) {
         (*existing_entry_for_write(s, "leases", "l1"))["expires_at"] = 9;
         // l1 was given an end of 9, so the sweep at 10 takes it out. l3 runs to 100 and outlives
         // the sweep, but goes with its holder p2 in the next call. Both ways of ending a lease
         // are thus undone in one refusal.
         sweep_dead_leases(s, 10);
         remove_leases_of_participant(s, "p2");
         (*entry_for_write(s, "leases", "l2"))["l2"] = Json{{"holder", "p2"}};
       }},
      {"a channel made and one renamed, a handout changed",
       [](Json& s) {
         (*entry_for_write(s, "channels", "c2"))["c2"] = Json{{"id", "c2"}};
         (*existing_entry_for_write(s, "channels", "main"))["name"] = "x";
         (*existing_entry_for_write(s, "handouts", "h1"))["title"] = "b";
       }},
      {"the voice groups rewritten, an area's members changed",
       [](Json& s) {
         (*entry_for_write(s, "participants", "p1"))["p1"]["role"] = "pl";
         refresh_voice_state(s);
         (*entry_for_write(s, "area_membership", "scene:s1"))["scene:s1"]["members"]["p1"] = true;
       }},
      {"a message edited, then later ones moved and one cut",
       [](Json& s) {
         // Message 0 is named alone, then the range from index 1 on. messages_from_for_edit
         // returns the whole list, so the indexes below count from its start, but it covers writes
         // from the given index only. After the swap and the erase the later positions no longer
         // match what was found, which is why that range is named as one.
         append(s, "m3");
         (*message_for_edit(s, 0))["text"] = "edited";
         Json& messages = *messages_from_for_edit(s, 1);
         std::swap(messages[1], messages[2]);
         messages.erase(1);
         (*message_for_edit(s, 0))["text"] = "again";
       }},
      {"messages moved, then one before them edited, then earlier ones moved",
       [](Json& s) {
         append(s, "m3");
         std::swap((*messages_from_for_edit(s, 1))[1], (*messages_from_for_edit(s, 1))[2]);
         (*message_for_edit(s, 0))["text"] = "edited";
         // The range named grows from index 1 down to index 0 after message 0 was already edited.
         // What is put back there has to be the m1 kept at that edit, not the "edited" text in the
         // list when the wider notice comes.
         std::swap((*messages_from_for_edit(s, 0))[0], (*messages_from_for_edit(s, 0))[1]);
       }},
      {"a message edited, then the history replaced",
       [](Json& s) {
         (*message_for_edit(s, 1))["text"] = "edited";
         *messages_for_edit(s) = Json::array();
       }},
      {"an entry missing from its map is not made", [](Json& s) { EXPECT_EQ(existing_entry_for_write(s, "characters", "c9"), nullptr); }},
      {"a receipt written and one erased",
       [](Json& s) {
         (*entry_for_write(s, "operations", "p1:op2"))["p1:op2"] = Json::object();
         entry_for_write(s, "operations", "p1:op")->erase("p1:op");
       }},
      {"an audit record appended", [](Json& s) { s["audit"].push_back(Json{{"id", "a1"}}); }},
      {"an inner work settled, everything touched",
       [](Json& s) {
         // The outer work itself writes nothing here. What the inner one wrote passes to it at
         // settle(), and its refusal has to undo an appended message, a changed entry, a new entry
         // and a new member that way.
         StateRollback inner(s, true, true);
         append(s, "m3");
         job(s, "d1")["status"] = "done";
         job(s, "d3") = 1;
         member_for_write(s, "lease_generation") = 2;
         inner.settle();
       }},
      {"an inner work refused, the outer writes the same entry after it",
       [](Json& s) {
         // d3 is already 1 when the inner work sets it to 2, so the inner refusal has to restore 1
         // and must not remove it, while the outer refusal does have to remove it. d1 is written
         // by both, and after the outer write of "cancelled" it still has to end as "pending".
         job(s, "d3") = 1;
         {
           StateRollback inner(s, true, true);
           job(s, "d1")["status"] = "done";
           job(s, "d3") = 2;
           entry_for_write(s, "dice_jobs", "d2")->erase("d2");
         }
         EXPECT_EQ(compact(s["dice_jobs"]), R"({"d1":{"status":"pending"},"d2":{"status":"done","total":7},"d3":1})");
         job(s, "d1")["status"] = "cancelled";
       }},
      {"an inner work that compares nothing refused after edits of every kind",
       [](Json& s) {
         // The text is taken right before the inner work. Compared::nothing gives up the state to
         // compare with, not the undo: a new and two moved messages, an entry changed, one erased,
         // a new member and an audit record all have to go back.
         const std::string found = compact(s);
         {
           StateRollback inner(s, true, true, StateRollback::Compared::nothing);
           append(s, "m3");
           std::swap((*messages_from_for_edit(s, 0))[0], (*messages_from_for_edit(s, 0))[1]);
           job(s, "d1")["status"] = "done";
           erase_entry_for_write(s, "dice_jobs", "d2");
           member_for_write(s, "lease_generation") = 3;
           s["audit"].push_back(Json{{"id", "a2"}});
         }
         EXPECT_EQ(compact(s), found);
         job(s, "d2")["total"] = 9;
       }},
  };
  // The cases run in both comparing modes, as the mode may change neither what a refusal puts back
  // nor what a settled work leaves.
  for (const Case& c : cases)
    for (const StateRollback::Compared compared : {StateRollback::Compared::stored_items, StateRollback::Compared::nothing}) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(compared == StateRollback::Compared::nothing ? "comparing nothing" : "comparing the stored items");
    Json state = mixed_state();
    const std::string before = compact(state);
    {
      StateRollback work(state, true, false, compared);
      c.work(state);
      for (const auto& [key, entries] : c.kept) {
        SCOPED_TRACE(key);
        // This has to be read while the work stands, before it ends at the close of the block. An
        // empty optional means that the map was kept whole, which is reported as a failure since
        // the case asks for single entries.
        const std::optional<std::vector<std::string>> written = work.written_entries(key);
        if (written)
          EXPECT_EQ(*written, entries);
        else
          ADD_FAILURE() << "kept whole";
      }
    }
    EXPECT_EQ(compact(state), before);
    Json kept = mixed_state();
    Json expected = mixed_state();
    c.work(expected);
    {
      StateRollback work(kept, true, false, compared);
      c.work(kept);
      work.settle();
    }
    EXPECT_EQ(compact(kept), compact(expected));
  }
}

// A list whose oldest elements are cut comes back with them, whatever was edited, appended or
// cut before or after, and the work reads it as found throughout.
TEST(StateRollback, AListCutAtItsHeadComesBack) {
  // The return type is written out as a reference. Without it the lambda would return a copy of
  // the list, and what a case appends would be lost.
  const auto logs = [](Json& s) -> Json& { return s["automation_logs"]; };
  // The index counts in the list as it stands now, not as it was found. After one cut from a, b,
  // c, d the list is b, c, d, so a start of 1 swaps c and d.
  const auto swap_tail = [](Json& s, std::size_t from) {
    Json& list = *list_tail_for_edit(s, "automation_logs", from);
    std::swap(list[from], list[list.size() - 1]);
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
  };
  const Case cases[] = {
      {"one cut", [](Json& s) { cut_list_head_for_write(s, "automation_logs", 1); }},
      {"more cut than there are, then one appended",
       [&](Json& s) {
         // Nine is more than the four elements there are, so the cut stops at the end of the list
         // and leaves it empty. A refusal must then bring back four elements, not nine, and drop
         // the "e".
         cut_list_head_for_write(s, "automation_logs", 9);
         logs(s).push_back("e");
       }},
      {"two appended, then cut past those found",
       [&](Json& s) {
         // Four found and two appended make six, and a cut of 5 takes a, b, c, d and e and leaves
         // f. Of the five that were cut, e was not there at the start, so the refusal must not
         // bring it back with the others.
         logs(s).push_back("e");
         logs(s).push_back("f");
         cut_list_head_for_write(s, "automation_logs", 5);
       }},
      {"the first edited, then cut with it",
       [](Json& s) {
         *list_element_for_edit(s, "automation_logs", 0) = "x";
         // The first element is kept as "a" when it is edited and leaves the list as "x". What
         // comes back has to be the value kept, not the value cut.
         cut_list_head_for_write(s, "automation_logs", 2);
       }},
      {"cut, then the new first edited, appended and cut again",
       [&](Json& s) {
         // The first cut leaves b, c, d, so index 0 is now b, which becomes "x". With e appended
         // and "x" cut, the list is c, d, e, and index 1 is d. That was index 3 when found: the
         // position now plus the two cut so far. Without that sum, a kept value would go back to
         // the wrong place.
         cut_list_head_for_write(s, "automation_logs", 1);
         *list_element_for_edit(s, "automation_logs", 0) = "x";
         logs(s).push_back("e");
         cut_list_head_for_write(s, "automation_logs", 1);
         *list_element_for_edit(s, "automation_logs", 1) = "y";
       }},
      {"cut, then the tail reordered", [&](Json& s) {
         // The cut leaves b, c, d, and the swap from index 1 turns that into b, d, c. The range
         // kept for the swap starts at what was index 2 in the list found.
         cut_list_head_for_write(s, "automation_logs", 1);
         swap_tail(s, 1);
       }},
      {"the tail reordered, then cut into it",
       [&](Json& s) {
         *list_element_for_edit(s, "automation_logs", 0) = "x";
         // The list is x, b, c, d and the swap makes it x, d, c, b; the cut of 3 then leaves b
         // alone. The cut runs over the element kept by itself and into the range kept as one, so
         // neither of the values it takes off can be trusted to stand at its old place.
         swap_tail(s, 1);
         cut_list_head_for_write(s, "automation_logs", 3);
       }},
      {"cut, then the list replaced",
       [&](Json& s) {
         // After the cut, c and d are in the list that gets replaced, while a and b are held by
         // the cut. The list as found has to be joined from both parts.
         cut_list_head_for_write(s, "automation_logs", 2);
         *member_for_replace(s, "automation_logs") = Json::array({"z"});
       }},
      {"an inner work cut and refused, the outer cuts after it",
       [&](Json& s) {
         // The inner work finds five elements, e included, cuts three of them and turns d into
         // "x". Its refusal has to bring back those five. The outer cut of 2 then starts from a
         // again, as if the inner cut had not been made.
         logs(s).push_back("e");
         {
           StateRollback inner(s, true, true);
           cut_list_head_for_write(s, "automation_logs", 3);
           *list_element_for_edit(s, "automation_logs", 0) = "x";
         }
         EXPECT_EQ(compact(logs(s)), R"(["a","b","c","d","e"])");
         cut_list_head_for_write(s, "automation_logs", 2);
       }},
      {"an inner work cut and settled, the outer cuts after it",
       [&](Json& s) {
         {
           // The inner work cuts a and settles, and the outer one then cuts b. A refusal of the
           // outer has to bring back both, so the inner cut must count for it as well. Index 1 is
           // then d, index 3 of the list found.
           StateRollback inner(s, true, true);
           cut_list_head_for_write(s, "automation_logs", 1);
           inner.settle();
         }
         cut_list_head_for_write(s, "automation_logs", 1);
         *list_element_for_edit(s, "automation_logs", 1) = "x";
       }},
  };
  const Json found = parse(R"({"automation_logs": ["a", "b", "c", "d"], "audit": []})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = found;
    {
      StateRollback work(state, true, true);
      c.work(state);
      // The read comes after the changes and before the refusal. It has to give the list as found
      // without touching the state, because the refusal below still has to undo the same changes.
      EXPECT_EQ(compact(work.found_member("automation_logs")), compact(found["automation_logs"]));
    }
    EXPECT_EQ(compact(state), compact(found));
    Json kept = found;
    Json expected = found;
    c.work(expected);
    {
      StateRollback work(kept, true, true);
      c.work(kept);
      work.settle();
    }
    EXPECT_EQ(compact(kept), compact(expected));
  }
}

// Logs appended at their limit lose their oldest entry, which a refusal brings back.
TEST(StateRollback, LogsAtTheirLimitComeBackWhole) {
  Json state = parse(R"({"automation_logs": []})");
  for (int i = 0; i < 500; ++i) state["automation_logs"].push_back(Json{{"id", i}});
  const std::string found = compact(state);
  {
    StateRollback work(state, true, true);
    // append_automation_logs holds the list at 500 entries. With the ids 0 to 499 there, adding
    // 500 and 501 drops 0 and 1, so the first entry has id 2 and the last has id 501.
    append_automation_logs(state, Json{{"id", 500}});
    append_automation_logs(state, Json{{"id", 501}});
    ASSERT_EQ(state["automation_logs"].size(), 500u);
    EXPECT_EQ(state["automation_logs"][0]["id"], 2);
    EXPECT_EQ(state["automation_logs"][499]["id"], 501);
  }
  EXPECT_EQ(compact(state), found);
}

// A list of values of every kind, cut at its head by any count and appended to between cuts,
// stands as the same list with its first elements erased; a refusal brings every value back byte
// for byte, and values cut or appended in a refused work leave nothing behind.
TEST(StateRollback, CutsOfEveryLengthLeaveTheListAsErasedAndRefusalsRestoreIt) {
  // The seven elements mix kinds that own memory, such as objects, arrays and longer strings, with
  // numbers, a boolean and null, which do not. A value that was moved badly or dropped too early
  // would show up in the text compared.
  const Json found = parse(R"({"automation_logs": [{"id": 0, "tags": ["a", "b"]}, "one", [2, {"x": "y"}], 3.5,
                                                   null, true, {"id": 6, "text": "long enough to own its bytes"}],
                               "audit": []})");
  struct Case {
    const char* name;
    // Counts cut in turn; after each cut but the last, an element appended.
    std::vector<std::size_t> cuts;
  };
  // Nine cuts of one, with eight appends between them, take the seven found and the first two
  // appended, leaving six. In {3, 2, 9} the list goes to 4, then 5, then 3, then 4, and the last
  // cut stops at those 4. In {5, 3} two are left, a third is appended, and the second cut takes
  // the lot.
  const Case cases[] = {
      {"the first", {1}},
      {"all but the last", {6}},
      {"all of them", {7}},
      {"more than there are", {12}},
      {"one by one past the whole list", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"a few, then the rest with what was appended", {3, 2, 9}},
      {"cut, appended, cut into the appended", {5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = [&](Json& state) {
      for (std::size_t i = 0; i < c.cuts.size(); ++i) {
        if (i > 0) state["automation_logs"].push_back(Json{{"appended", i}, {"text", std::string(40, 'a')}});
        cut_list_head_for_write(state, "automation_logs", c.cuts[i]);
      }
    };
    Json erased = found;
    for (std::size_t i = 0; i < c.cuts.size(); ++i) {
      Json::array_t& list = erased["automation_logs"].get_ref<Json::array_t&>();
      if (i > 0) list.push_back(Json{{"appended", i}, {"text", std::string(40, 'a')}});
      // The yardstick uses plain vector erase, so it does not lean on the function under test. The
      // count is held to the size of the list, as an iterator past the end would be undefined
      // behaviour.
      list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(c.cuts[i], list.size())));
    }
    Json bare = found;
    run(bare);
    EXPECT_EQ(compact(bare), compact(erased));
    {
      Json state = found;
      {
        StateRollback work(state, true, true);
        run(state);
        EXPECT_EQ(compact(state), compact(erased));
      }
      EXPECT_EQ(compact(state), compact(found));
    }
    {
      // An inner work refused inside one that does the same and stands.
      Json state = found;
      {
        StateRollback outer(state, true, true);
        {
          StateRollback inner(state, true, true);
          run(state);
        }
        // The inner refusal leaves the list as found, and the same cuts then run once more in the
        // outer work. A count or an appended value left over from the refused run would make this
        // second result differ.
        EXPECT_EQ(compact(state), compact(found));
        run(state);
        outer.settle();
      }
      EXPECT_EQ(compact(state), compact(erased));
    }
    {
      // An inner work that stands inside one refused.
      Json state = found;
      {
        // inner is declared after outer and so is destroyed before it, which is the order nested
        // works need. It has settled, so it is the end of outer that puts the list back.
        StateRollback outer(state, true, true);
        StateRollback inner(state, true, true);
        run(state);
        inner.settle();
        EXPECT_EQ(compact(state), compact(erased));
      }
      EXPECT_EQ(compact(state), compact(found));
    }
  }
}

// The notes count what a list lost from its head while it was only cut and appended to, in and
// out of works; once it is written otherwise, or a refusal brings back what was cut, they no
// longer tell it.
TEST(StateRollback, NotesCountTheEntriesCutFromAListsHead) {
  // 500 is the length at which append_automation_logs starts to drop the oldest entry, so an
  // append to this list also means a cut of one.
  const auto full = [] {
    Json state = parse(R"({"automation_logs": [], "audit": []})");
    for (int i = 0; i < 500; ++i) state["automation_logs"].push_back(Json{{"id", i}});
    return state;
  };
  // replaced says that the list was written in a way the notes heard of, and cut_heads how many
  // entries it lost while nothing but cuts and appends happened. No count thus means either that
  // no such write took place or that the list was changed in another way.
  const auto cut_of = [](const StateWriteNotes& notes, const Json& state) -> std::optional<std::size_t> {
    const StateWriteNotes::Written* written = notes.on(state);
    if (written == nullptr || !written->replaced.contains("automation_logs")) return std::nullopt;
    const auto cut = written->cut_heads.find("automation_logs");
    if (cut == written->cut_heads.end()) return std::nullopt;
    return cut->second;
  };
  {
    Json state = full();
    StateWriteNotes notes;
    append_automation_logs(state, Json{{"id", 500}});
    {
      StateRollback work(state, true, true);
      append_automation_logs(state, Json{{"id", 501}});
      cut_list_head_for_write(state, "automation_logs", 3);
      work.settle();
    }
    // One entry went with the append of 500, one with the append of 501 inside the work, and three
    // with the direct cut. That is 5 in all, and the first entry left has id 5.
    EXPECT_EQ(cut_of(notes, state), std::optional<std::size_t>(5));
    EXPECT_EQ(state["automation_logs"][0]["id"], 5);
  }
  {
    // A refused work brings back what it cut: the notes no longer count it.
    Json state = full();
    StateWriteNotes notes;
    {
      StateRollback work(state, true, true);
      append_automation_logs(state, Json{{"id", 500}});
    }
    EXPECT_EQ(state["automation_logs"][0]["id"], 0);
    EXPECT_EQ(cut_of(notes, state), std::nullopt);
    // The list is back as it was, yet it is still noted as written. The notes may name a member
    // that ends up unchanged, so a reader cannot take the name alone as proof of a difference.
    EXPECT_TRUE(notes.on(state)->replaced.contains("automation_logs"));
  }
  {
    // Replaced before or after a cut, the list is not counted.
    for (const bool replaced_first : {true, false}) {
      Json state = full();
      StateWriteNotes notes;
      if (replaced_first) member_for_write(state, "automation_logs") = Json::array({Json{{"id", -1}}});
      cut_list_head_for_write(state, "automation_logs", 1);
      // Nothing is assigned here. The notice that an element may be edited is enough to end the
      // count, whatever the caller does afterwards.
      if (!replaced_first) list_element_for_edit(state, "automation_logs", 0);
      EXPECT_EQ(cut_of(notes, state), std::nullopt) << replaced_first;
    }
  }
  {
    // Another list cut is counted apart; appending alone is no notice.
    Json state = full();
    StateWriteNotes notes;
    state["automation_logs"].push_back(Json{{"id", 500}});
    EXPECT_EQ(notes.on(state), nullptr);
    state["audit"].push_back(Json{{"id", "a"}});
    cut_list_head_for_write(state, "audit", 1);
    EXPECT_EQ(cut_of(notes, state), std::nullopt);
    EXPECT_EQ(notes.on(state)->cut_heads.at("audit"), 1u);
  }
}

// Notes asked for the values of some maps keep those entries as they were, and of the others only
// whether they were there; notes inside them hear the same notices.
TEST(StateRollback, NotesKeepTheValuesOnlyOfTheMapsTheyAreAskedFor) {
  Json state = mixed_state();
  constexpr std::string_view valued[] = {"participants"};
  // Made without a list of maps, these notes keep the values of both maps read below. They are
  // made first, so the ones that follow stand inside them.
  StateWriteNotes all;
  StateWriteNotes some(valued);
  (*existing_entry_for_write(state, "participants", "p2"))["role"] = "gm";
  (*existing_entry_for_write(state, "characters", "c1"))["stowed"] = false;
  (*entry_for_write(state, "characters", "c2"))["c2"] = Json{{"id", "c2"}};
  for (const StateWriteNotes* notes : {&all, &some}) {
    const StateWriteNotes::Written* written = notes->on(state);
    ASSERT_NE(written, nullptr);
    const auto& participants = written->entries.at("participants");
    EXPECT_EQ(compact(*participants.at("p2")), R"({"id":"p2","role":"pl"})");
    const auto& characters = written->entries.at("characters");
    // Two kinds of absence are told apart. An entry that was there but whose map was not asked for
    // holds a JSON null, as c1 does in some. An entry that did not exist has an empty optional, as
    // c2 has in both.
    ASSERT_TRUE(characters.at("c1").has_value());
    EXPECT_EQ(compact(*characters.at("c1")), notes == &all ? R"({"id":"c1","stowed":true})" : "null");
    EXPECT_FALSE(characters.at("c2").has_value());
  }
}

// More notes and works than one notice keeps room for at hand: each still keeps the entry as it
// found it, the last to keep a replaced or removed entry taking it, and each refusal puts its
// own findings back.
TEST(StateRollback, ManyKeepersEachKeepTheEntryAsTheyFoundIt) {
  struct Case {
    const char* name;
    std::function<void(Json&)> write;
  };
  const Case cases[] = {
      {"changed", [](Json& s) { (*existing_entry_for_write(s, "participants", "p2"))["role"] = "gm"; }},
      {"replaced", [](Json& s) { replace_entry_for_write(s, "participants", "p2", Json{{"id", "p2"}}); }},
      {"removed", [](Json& s) { erase_entry_for_write(s, "participants", "p2"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = mixed_state();
    const std::string found = compact(state);
    const std::string p2 = compact(state["participants"]["p2"]);
    std::vector<std::unique_ptr<StateWriteNotes>> notes;
    // The works are held by pointer so that the loops at the end can pop them from the back. A
    // vector does not promise the order in which its own destructor ends its elements, and nested
    // works have to end innermost first.
    std::vector<std::unique_ptr<StateRollback>> works;
    // Notes and works are made in turn, five of each, so one write has ten keepers to serve and
    // they alternate in depth. For a replaced or removed entry there is one old value to hand on,
    // so nine of them need a copy.
    for (int i = 0; i < 5; ++i) {
      notes.push_back(std::make_unique<StateWriteNotes>());
      works.push_back(std::make_unique<StateRollback>(state, true, true));
    }
    c.write(state);
    for (const auto& kept : notes) {
      const StateWriteNotes::Written* written = kept->on(state);
      ASSERT_NE(written, nullptr);
      const auto& entry = written->entries.at("participants").at("p2");
      ASSERT_TRUE(entry.has_value());
      EXPECT_EQ(compact(*entry), p2);
    }
    for (const auto& work : works) EXPECT_EQ(compact(*work->found_entry("participants", "p2")), p2);
    // The works end innermost first, each refused.
    while (!works.empty()) works.pop_back();
    while (!notes.empty()) notes.pop_back();
    EXPECT_EQ(compact(state), found);
  }
}

// Notes around a work that keep the entries of a map as they were (the participants' records, a
// map of dice jobs): the work reads an entry it wrote as found whatever came after (the map
// replaced whole, an inner work refused, the notes ending first), and a refusal puts back exactly
// the state it found.
TEST(StateRollback, AWrittenRecordReadsAsFoundWhereTheNotesAroundKeepIt) {
  struct Map {
    std::string_view key;
    // The entry written first, another entry, and a field of them.
    const char* id;
    const char* other;
    const char* field;
  };
  struct Case {
    const char* name;
    // The notes come as an optional by reference so that a case can end them with reset() while
    // the work inside them still stands. That is the reverse of the usual order, in which the work
    // ends first.
    std::function<void(Json&, std::optional<StateWriteNotes>&, const Map&)> after;
  };
  const Case cases[] = {
      {"written again", [](Json& s, auto&, const Map& m) { (*existing_entry_for_write(s, m.key, m.id))[m.field] = "x"; }},
      {"map replaced",
       [](Json& s, auto&, const Map& m) { (*member_for_replace(s, m.key))["n3"] = Json{{"id", "n3"}}; }},
      {"inner refused",
       [](Json& s, auto&, const Map& m) {
         // inner is not settled, so it is refused when the lambda returns. The "y" and the erased
         // entry go back, but the "gm" that the outer work wrote before has to stay.
         const StateRollback inner(s, true, true);
         (*existing_entry_for_write(s, m.key, m.id))[m.field] = "y";
         erase_entry_for_write(s, m.key, m.other);
       }},
      {"removed", [](Json& s, auto&, const Map& m) { erase_entry_for_write(s, m.key, m.id); }},
      {"notes ended", [](Json&, std::optional<StateWriteNotes>& notes, const Map&) { notes.reset(); }},
  };
  // In both rows the field exists in the entry found, role "pl" for p2 and status "done" for d2.
  // The first write thus changes a value that is there, and a lost original would show.
  const Map maps[] = {{"participants", "p2", "p1", "role"}, {"dice_jobs", "d2", "d1", "status"}};
  for (const Map& m : maps) {
    const std::string_view valued[] = {m.key};
    for (const Case& c : cases) {
      for (const bool refused : {true, false}) {
        SCOPED_TRACE(std::string(m.key) + " " + c.name + (refused ? " (refused)" : " (settled)"));
        Json state = mixed_state();
        const std::string found = compact(state);
        const std::string whole = compact(state[m.key]);
        const std::string entry = compact(state[m.key][m.id]);
        // std::in_place builds the notes inside the optional with the map name as their argument,
        // so no second object is made and moved in.
        std::optional<StateWriteNotes> notes(std::in_place, valued);
        std::string written;
        {
          StateRollback work(state, true, true);
          (*existing_entry_for_write(state, m.key, m.id))[m.field] = "gm";
          c.after(state, notes, m);
          // When the case has ended the notes, the value they held is gone with them, so the work
          // must have the entry by some other means by now. found_entry gives a pointer, and null
          // is reported as a failure instead of being read.
          if (const Json* record = work.found_entry(m.key, m.id)) EXPECT_EQ(compact(*record), entry);
          else ADD_FAILURE() << "the entry as found is gone";
          EXPECT_EQ(compact(work.found_member(m.key)), whole);
          // The text is taken before the work ends, so that a settled run is held to whatever this
          // case left, without an expected value for each case.
          written = compact(state);
          if (!refused) work.settle();
        }
        EXPECT_EQ(compact(state), refused ? found : written);
        // The one case that resets the notes has nothing left to read. In the others the work has
        // ended by now, and the notes must still give the entry as found, whether the work was
        // refused or settled.
        if (!notes) continue;
        const StateWriteNotes::Written* noted = notes->on(state);
        ASSERT_NE(noted, nullptr);
        EXPECT_EQ(compact(*noted->entries.at(std::string(m.key)).at(m.id)), entry);
      }
    }
  }
}

// Notes inside notes that keep the same map's values, a work inside them: however many of the
// inner notes end first, and whenever the others are read, every notes still standing reads the
// entry written as it was found, so does the work, and a refusal after puts back the state found.
TEST(StateRollback, NestedNotesKeepingTheSameMapEachReadTheEntryAsFound) {
  struct Case {
    const char* name;
    // How many of the notes (0 outermost, 2 innermost) end, innermost first, before the others
    // are read.
    int ended;
    // The notes read while all still stand, before any ends.
    std::vector<int> read_first;
  };
  const Case cases[] = {
      {"none ended", 0, {}},
      {"innermost ended", 1, {}},
      {"inner two ended", 2, {}},
      {"outermost read, then innermost ended", 1, {0}},
      {"middle read, then inner two ended", 2, {1}},
  };
  for (const Case& c : cases) {
    for (const bool refused : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (refused ? " (refused)" : " (settled)"));
      Json state = mixed_state();
      const std::string found = compact(state);
      const std::string p2 = compact(state["participants"]["p2"]);
      constexpr std::string_view valued[] = {"participants"};
      std::optional<StateWriteNotes> notes[3];
      // The notes are made in index order, so 0 is the outermost and 2 the innermost, and the work
      // comes after them and stands inside all three.
      for (auto& kept : notes) kept.emplace(valued);
      std::string written;
      {
        StateRollback work(state, true, true);
        (*existing_entry_for_write(state, "participants", "p2"))["role"] = "gm";
        // An assertion that fails in this lambda returns from the lambda alone, and the test goes
        // on. The index in the message tells which of the notes read wrongly.
        const auto read = [&](int i) {
          const StateWriteNotes::Written* noted = notes[i]->on(state);
          ASSERT_NE(noted, nullptr);
          const std::optional<Json>& entry = noted->entries.at("participants").at("p2");
          ASSERT_TRUE(entry.has_value());
          EXPECT_EQ(compact(*entry), p2) << "notes " << i;
        };
        // Reading outer notes while the inner ones still stand must not leave the reader dependent
        // on a value that ends with them. The same notes are therefore read again after the loop
        // below has ended the inner ones.
        for (int i : c.read_first) read(i);
        // The loop runs down from the innermost. With ended at 2 it resets notes 2 and 1 and
        // leaves 0 standing; with 0 it does not run.
        for (int i = 2; i > 2 - c.ended; --i) notes[i].reset();
        for (int i = 0; i < 3; ++i)
          if (notes[i]) read(i);
        ASSERT_NE(work.found_entry("participants", "p2"), nullptr);
        EXPECT_EQ(compact(*work.found_entry("participants", "p2")), p2);
        written = compact(state);
        if (!refused) work.settle();
      }
      EXPECT_EQ(compact(state), refused ? found : written);
      // The work has ended here, and a refusal has put p2 back into the state. The notes still
      // standing must go on giving its value as found and may not have lost it to that restore.
      for (int i = 0; i < 3; ++i)
        if (notes[i]) {
          EXPECT_EQ(compact(*notes[i]->on(state)->entries.at("participants").at("p2")), p2);
        }
    }
  }
}

// Past the room kept for entries read from the notes around, a work keeps its own copies, and
// a refusal still puts back every entry it wrote.
TEST(StateRollback, ManyEntriesReadFromTheNotesAroundAllGoBack) {
  Json state = Json::object();
  for (int i = 0; i < 100; ++i) state["dice_jobs"]["d" + std::to_string(i)] = Json{{"total", i}};
  const std::string found = compact(state);
  constexpr std::string_view valued[] = {"dice_jobs"};
  const StateWriteNotes notes(valued);
  {
    // The work is const and so cannot be settled here, which makes its end a refusal. A hundred
    // entries are written in it under notes that keep the values of the same map.
    const StateRollback work(state, true, true);
    for (int i = 0; i < 100; ++i) (*existing_entry_for_write(state, "dice_jobs", "d" + std::to_string(i)))["total"] = -1;
    // The step of 33 samples d0, d33, d66 and d99, so the first and the last entry written are
    // both read, and two between them.
    for (int i = 0; i < 100; i += 33)
      EXPECT_EQ(compact(*work.found_entry("dice_jobs", "d" + std::to_string(i))), compact(Json{{"total", i}}));
  }
  EXPECT_EQ(compact(state), found);
}

// A map missing when the work began is removed again; so is one the work made of a null.
TEST(StateRollback, AMapTheWorkMadeGoesAgain) {
  // The two texts differ in whether dice_jobs is missing or null. A refusal therefore cannot
  // simply erase the map the work made: in the second case the null itself has to be there again.
  for (const char* found : {R"({"messages": []})", R"({"messages": [], "dice_jobs": null})"}) {
    Json state = parse(found);
    {
      StateRollback work(state, true, true);
      job(state, "d1") = 1;
    }
    EXPECT_EQ(compact(state), compact(parse(found)));
  }
  // Made by its writer before an entry is named: the operation counters fixed when old receipts go.
  Json state = parse(R"({"operations": {"p1:chat.m.1000": {"ack": {}, "chat_digest": "d"}}})");
  const std::string found = compact(state);
  {
    StateRollback work(state, true, false);
    // The state has no participant_operation_revisions at first. Expiring the one receipt of p1
    // makes that map with a count of 1 for p1, and the refusal has to take the map out and bring
    // the receipt back.
    EXPECT_TRUE(expire_chat_receipts(state, t0));
    EXPECT_EQ(compact(state["participant_operation_revisions"]), R"({"p1":1})");
  }
  EXPECT_EQ(compact(state), found);
}

// A work that may write the document leaves it in place too: a refusal puts back the entries its
// writers named, a collection made or kept whole, and the document's own members.
TEST(StateRollback, AnEditPutsBackTheDocumentEntriesItNamed) {
  // The notice comes before the write, as the entry has to be kept while it is still as found. The
  // collection name "document" stands for the document's own members, so the id is then a member
  // name such as initial_scene_id.
  const auto write = [](Json& s, const char* collection, const char* id, Json value) {
    Json& document = s["document"];
    document_entry_for_write(document, collection, id);
    if (std::string_view(collection) == "document") {
      document[id] = std::move(value);
      return;
    }
    // A collection that is missing or is no map becomes an empty map, after the notice has been
    // given. cutins is a list in the state found, and lua_scripts does not exist there, so a
    // refusal has to bring back a list in one case and nothing in the other.
    if (!document[collection].is_object()) document[collection] = Json::object();
    document[collection][id] = std::move(value);
  };
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
  };
  const Case cases[] = {
      {"an object changed, one added, one removed",
       [&](Json& s) {
         // o1 is written here and again at the end of this case. What goes back has to be the
         // entry from before the first write, not the one with the name x.
         write(s, "objects", "o1", Json{{"id", "o1"}, {"name", "x"}});
         write(s, "objects", "o3", Json{{"id", "o3"}});
         document_entry_for_write(s["document"], "objects", "o2");
         s["document"]["objects"].erase("o2");
         write(s, "objects", "o1", Json{{"id", "o1"}, {"name", "y"}});
       }},
      {"a scene's order and the first scene",
       [&](Json& s) {
         write(s, "scene_presets", "s1", Json{{"order", 1}});
         write(s, "document", "initial_scene_id", "s2");
       }},
      {"a collection made, one that was no map replaced",
       [&](Json& s) {
         write(s, "lua_scripts", "l1", Json{{"id", "l1"}});
         write(s, "cutins", "c1", Json{{"id", "c1"}});
       }},
      {"an entry written, then its collection replaced whole",
       [&](Json& s) {
         // o1 is named first and objects as a whole after it. The collection replaced by then
         // already holds the changed o1, so the undo has to put back the collection and then the
         // earlier o1 in it.
         write(s, "objects", "o1", Json{{"id", "o1"}, {"name", "x"}});
         write(s, "document", "objects", Json::object());
       }},
      {"the document replaced after an entry was written",
       [&](Json& s) {
         write(s, "objects", "o1", Json::object());
         *member_for_replace(s, "document") = Json{{"objects", Json::object()}};
       }},
      {"an inner work refused, the outer writes the same entry after it",
       [&](Json& s) {
         // The outer work has made o3 before the inner one writes it, so the inner refusal
         // restores 1 while the outer refusal removes o3. o1 is first written inside the inner
         // work, and the outer write after it needs the found value kept anew.
         write(s, "objects", "o3", 1);
         {
           StateRollback inner(s, false, false);
           write(s, "objects", "o1", 2);
           write(s, "objects", "o3", 3);
         }
         EXPECT_EQ(compact(s["document"]["objects"]), R"({"o1":{"id":"o1"},"o2":{"id":"o2"},"o3":1})");
         write(s, "objects", "o1", 4);
       }},
  };
  const auto found = [] {
    Json state = mixed_state();
    state["document"] = parse(R"({"objects": {"o1": {"id": "o1"}, "o2": {"id": "o2"}}, "cutins": [],
                                  "scene_presets": {"s1": {"order": 0}, "s2": {"order": 1}}, "initial_scene_id": "s1"})");
    return state;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = found();
    {
      // With false as its second argument the work lets the document be written, as long as notice
      // is given. Other tests pass true for works that leave the document alone.
      StateRollback work(state, false, false);
      c.work(state);
    }
    EXPECT_EQ(compact(state), compact(found()));
    Json kept = found();
    Json expected = found();
    c.work(expected);
    {
      StateRollback work(kept, false, false);
      c.work(kept);
      work.settle();
    }
    EXPECT_EQ(compact(kept), compact(expected));
  }
}

// The voice groups are written only when they change: a command that leaves them as they are
// hands out no member for writing.
TEST(StateRollback, SettledVoiceGroupsAreNotWrittenAgain) {
  Json state = mixed_state();
  // The first refresh brings the groups to their settled form, so that the second one, under the
  // notes and the work, has nothing left to change.
  refresh_voice_state(state);
  const std::string settled = compact(state["voice_channels"]);
  {
    StateWriteNotes notes;
    StateRollback work(state, true, true);
    refresh_voice_state(state);
    work.settle();
    const StateWriteNotes::Written* written = notes.on(state);
    // Null means that no notice at all was heard for this state. Notices about other members are
    // accepted as well; what matters is that voice_channels is not among them.
    EXPECT_TRUE(written == nullptr || !written->replaced.contains("voice_channels"));
  }
  EXPECT_EQ(compact(state["voice_channels"]), settled);
  // A member who left is taken out of the group, and that is written.
  (*entry_for_write(state, "participants", "p1"))["p1"]["removed"] = true;
  // These notes are made after the participant was marked as removed, so that write is not among
  // their notices and what they hear comes from the refresh.
  StateWriteNotes notes;
  refresh_voice_state(state);
  ASSERT_NE(notes.on(state), nullptr);
  EXPECT_TRUE(notes.on(state)->replaced.contains("voice_channels"));
  EXPECT_EQ(compact(state["voice_channels"]["voice_1"]["participant_ids"]), "[]");
  // No groups: an empty map stays as it is, unwritten; a missing one is made empty.
  for (const bool missing : {false, true}) {
    Json found = mixed_state();
    if (missing) found.erase("voice_channels");
    else found["voice_channels"] = Json::object();
    StateWriteNotes quiet;
    refresh_voice_state(found);
    const StateWriteNotes::Written* written = quiet.on(found);
    // The loop variable is also the expected answer: a missing member has to be written to be
    // made, and an empty map has to be left alone. Both end as an empty map.
    EXPECT_EQ(written != nullptr && written->replaced.contains("voice_channels"), missing);
    EXPECT_EQ(compact(found["voice_channels"]), "{}");
  }
}

// What the comparing steps read of the state before the work: the stored items' objects, the
// members and the entries of the maps as they were, kept where written and read where they stand.
TEST(StateRollback, BeforeHoldsTheStoredItemsObjectsAndReadsTheRestAsFound) {
  Json state = mixed_state();
  state["runtime_objects"] = parse(R"({"o1": {"sleeping": true}, "o2": {"sleeping": false}})");
  state["runtime_spawned"] = parse(R"({"o1": {"id": "o1"}, "o3": {"id": "o3"}})");
  StateRollback work(state, true, true);
  // Item i1 holds o1 and nothing else, so o1 is the one object kept from each of the three layers.
  // o2 and o3 belong to no item and are left out, although they stand in the runtime maps.
  EXPECT_EQ(compact(work.before()),
            R"({"document":{"objects":{"o1":{"id":"o1"}}},"runtime_objects":{"o1":{"sleeping":true}},"runtime_spawned":{"o1":{"id":"o1"}}})");
  (*existing_entry_for_write(state, "participants", "p1"))["name"] = "x";
  entry_for_write(state, "participants", "p2")->erase("p2");
  (*entry_for_write(state, "participants", "p3"))["p3"] = Json{{"id", "p3"}};
  member_for_write(state, "audio")["bgm1"]["volume"] = 0.5;
  (*entry_for_write(state, "settings", "voice_mode"))["voice_mode"] = "group";
  bump_state_counter(state, "state_revision");
  member_for_write(state, "active_scene_id") = "s2";
  // This reader is made after the writes and still answers for the time before them, since it
  // reads through what the work has kept. The work must therefore outlive it.
  const StateBefore before(work);
  // The members kept whole when written: as found, or where they stand when never written.
  EXPECT_EQ(before.member("state_revision"), 4);
  EXPECT_TRUE(before.member("active_scene_id").is_null());
  // The addresses are compared, not the values. status was not written, so the reader has to hand
  // out the member in the state itself instead of a copy. Such a reference points into the live
  // state and is good as a view of the past only until that member is written.
  EXPECT_EQ(&before.member("status"), &state["status"]);
  EXPECT_EQ(compact(before.entry("participants", "p1")), R"({"id":"p1"})");
  EXPECT_EQ(compact(before.entry("participants", "p2")), R"({"id":"p2","role":"pl"})");
  EXPECT_EQ(before.find_entry("participants", "p3"), nullptr);
  // p3 was added by the work. It is named among the changed entries, but its earlier value is
  // looked up as null, so a caller that walks these names has to allow for entries that did not
  // exist.
  EXPECT_EQ(before.changed_entries("participants"), (std::vector<std::string>{"p1", "p2", "p3"}));
  // An empty list says that no entry of the map was written. For audio below the answer is an
  // empty optional instead: that map was kept whole, and which of its entries changed is not told
  // one by one.
  EXPECT_EQ(before.changed_entries("characters"), std::vector<std::string>());
  EXPECT_EQ(&before.entry("characters", "c1"), &state["characters"]["c1"]);
  EXPECT_EQ(before.entry("settings", "voice_mode"), "off");
  EXPECT_EQ(compact(before.entry("audio", "bgm1")), R"({"asset_id":"a"})");
  EXPECT_FALSE(before.changed_entries("audio"));
  // A whole member as it was, copied or left in place.
  (*entry_for_write(state, "variables", "session"))["session"]["v"] = 1;
  append(state, "m3");
  (*message_for_edit(state, 0))["id"] = "x";
  EXPECT_EQ(compact(work.found_member("variables")), R"({"session":{}})");
  EXPECT_EQ(compact(work.found_member("audio")), R"({"bgm1":{"asset_id":"a"}})");
  // The list has an appended m3 and an edited first message at this point. The read has to leave
  // out the one and go back on the other to give the two messages found.
  EXPECT_EQ(compact(work.found_member("messages")), R"([{"id":"m1"},{"id":"m2"}])");
  EXPECT_TRUE(work.found_member("timers_gone").is_null());
  // Once replaced whole, the map as it was stands in for its entries.
  *member_for_replace(state, "participants") = Json::object();
  EXPECT_FALSE(before.changed_entries("participants"));
  // When the map was replaced, p1 already had a name, p2 was gone and p3 was there. The map as
  // found has to be joined from the map kept at that moment and the single entries kept before it.
  EXPECT_EQ(compact(before.map("participants")), R"({"p1":{"id":"p1"},"p2":{"id":"p2","role":"pl"}})");
  EXPECT_EQ(compact(before.entry("participants", "p2")), R"({"id":"p2","role":"pl"})");
}

// Of a map of maps, the entries written are its maps kept whole and the maps written entry by
// entry, named once each and in key order, however the two interleave.
TEST(StateRollback, TheEntriesWrittenOfAMapOfMapsComeInKeyOrder) {
  Json state = parse(R"({"variables": {"a": {"x": 1}, "b": 5, "c": {"y": 2}, "d": {"z": 3}, "e": {}},
                         "document": {"name": "w", "objects": {"o1": {"id": "o1"}}, "scene_presets": {}}})");
  StateRollback work(state, false, true);
  (*variables_for_write(state, "e", "k"))["k"] = 1;
  (*variables_for_write(state, "b", "q"))["q"] = 1;
  (*variables_for_write(state, "c", "y"))["y"] = 3;
  (*entry_for_write(state, "variables", "d"))["d"] = 4;
  (*variables_for_write(state, "a", "x"))["x"] = 2;
  (*variables_for_write(state, "c", "w"))["w"] = 1;
  // e, c and a were written through single variables, d was replaced as a whole, and b, found as
  // the number 5, had to be made a map first. The writes came out of order and c came twice, yet
  // the names are sorted and c appears once.
  EXPECT_EQ(work.written_entries("variables"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  Json& document = state["document"];
  document_entry_for_write(document, "scene_presets", "s1");
  document["scene_presets"]["s1"] = Json::object();
  document_entry_for_write(document, "document", "name");
  document["name"] = "v";
  document_entry_for_write(document, "objects", "o1");
  document["objects"]["o1"]["name"] = "r";
  // For the document the names are its own members. name comes from a notice about the document
  // itself, the two others from writes to an entry inside them, and they are merged into one
  // sorted list.
  EXPECT_EQ(work.written_entries("document"), (std::vector<std::string>{"name", "objects", "scene_presets"}));
}

// A settled work is put back no more, so what is written after it settled is kept by the notes
// under way and the works around it alone: those hear every write, and a refusal of the work
// around puts it back.
TEST(StateRollback, WritesAfterAWorkSettledAreKeptByTheNotesAndTheWorksAroundIt) {
  Json state = parse(R"({"participant_operation_revisions": {"p1": 1}, "state_revision": 4, "operations": {}})");
  const std::string found = compact(state);
  StateWriteNotes notes;
  {
    StateRollback outer(state, true, false);
    {
      StateRollback inner(state, true, true);
      // The inner work settles before anything is written, but its object lives on to the end of
      // the block. The writes that follow thus happen while a settled work is still the innermost
      // one.
      inner.settle();
      (*entry_for_write(state, "participant_operation_revisions", "p1"))["p1"] = 2;
      bump_state_counter(state, "state_revision");
      (*entry_for_write(state, "operations", "p1:o1"))["p1:o1"] = Json::object();
      EXPECT_EQ(inner.written_entries("participant_operation_revisions"), std::vector<std::string>());
      // The counter was raised from 4 to 5. The settled inner work kept nothing, so it reads the
      // value that stands now, while the outer one still gives 4 below.
      EXPECT_EQ(inner.found_value("state_revision"), 5);
    }
    const StateWriteNotes::Written* written = notes.on(state);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->entries.at("participant_operation_revisions").contains("p1"));
    EXPECT_TRUE(written->entries.at("operations").contains("p1:o1"));
    EXPECT_TRUE(written->replaced.contains("state_revision"));
    EXPECT_EQ(outer.written_entries("participant_operation_revisions"), std::vector<std::string>{"p1"});
    EXPECT_EQ(outer.found_value("state_revision"), 4);
  }
  EXPECT_EQ(compact(state), found);
}

// The stored-item guard reads the items as they were through the work: an object of an item
// stored before and after may not change; an item the work ended or stored is not compared.
TEST(StateRollback, TheStoredItemGuardReadsTheItemsAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
    bool refused;
  };
  // o1 is held by item i1 and sleeps in the state found, so setting sleeping to false is a real
  // change to an object of a stored item.
  const auto move_o1 = [](Json& s) { (*entry_for_write(s, "runtime_objects", "o1"))["o1"]["sleeping"] = false; };
  const Case cases[] = {
      {"an object of a stored item moved", move_o1, true},
      {"the item written, then its object moved",
       [&](Json& s) {
         (*existing_entry_for_write(s, "items", "i1"))["owner_participant_id"] = "p2";
         move_o1(s);
       },
       true},
      {"the item ended, then its object moved",
       [&](Json& s) {
         entry_for_write(s, "items", "i1")->erase("i1");
         move_o1(s);
       },
       false},
      {"an item stored with an object moved",
       [](Json& s) {
         (*entry_for_write(s, "items", "i2"))["i2"] = Json{{"object_ids", Json::array({"o2"})}};
         (*entry_for_write(s, "runtime_objects", "o2"))["o2"] = Json{{"sleeping", true}};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json state = mixed_state();
    state["runtime_objects"] = parse(R"({"o1": {"sleeping": true}})");
    StateRollback work(state, true, true);
    c.work(state);
    // The guard's answer has a value when it finds nothing to forbid, so a refusal is the lack of
    // one. The work is not settled, and the state is dropped with it at the end of the turn.
    EXPECT_EQ(!forbid_changes_to_stored_items(work, state).has_value(), c.refused);
  }
}

// What the guard compares of the state before is the stored items' objects as they were in
// every layer, however the work wrote them or the items; the state itself stands in for them
// while the work wrote none of those objects.
TEST(StateRollback, TheGuardComparesTheStoredObjectsAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
    // Tells whether the case writes an object held by an item in the state found. If not, there is
    // nothing to rebuild and compared_members() has to hand out the state itself.
    bool objects_written;
  };
  // The reference to the objects is taken before the notice and used after it, so giving notice
  // may not move or replace that map.
  const auto document_object = [](Json& s, const char* id, const char* name) {
    Json& objects = s["document"]["objects"];
    document_entry_for_write(s["document"], "objects", id);
    objects[id] = Json{{"id", id}, {"name", name}};
  };
  const Case cases[] = {
      {"nothing written", [](Json&) {}, false},
      {"an object no item holds", [](Json& s) { (*entry_for_write(s, "runtime_objects", "o9"))["o9"] = 1; }, false},
      {"the item written, its objects not", [](Json& s) { (*existing_entry_for_write(s, "items", "i1"))["x"] = 1; },
       false},
      {"a runtime entry",
       [](Json& s) { (*entry_for_write(s, "runtime_objects", "o1"))["o1"]["sleeping"] = false; }, true},
      {"a runtime entry removed", [](Json& s) { erase_entry_for_write(s, "runtime_objects", "o2"); }, true},
      {"the spawned objects replaced", [](Json& s) { *member_for_replace(s, "runtime_spawned") = Json::object(); },
       true},
      {"a stored object of the document", [&](Json& s) { document_object(s, "o1", "moved"); }, true},
      {"the document's objects replaced",
       [](Json& s) {
         document_entry_for_write(s["document"], "document", "objects");
         s["document"]["objects"] = Json::object();
       },
       true},
      {"the item ended, then its object written",
       [](Json& s) {
         // The item is gone when o2 is written, but the state found had it, so the write still
         // counts. In the next case it is the reverse: o9 is held by an item that was stored
         // during the work, and writing it does not count.
         erase_entry_for_write(s, "items", "i1");
         (*entry_for_write(s, "runtime_objects", "o2"))["o2"] = 5;
       },
       true},
      {"an item stored, then its object written",
       [](Json& s) {
         (*entry_for_write(s, "items", "i2"))["i2"] = Json{{"object_ids", Json::array({"o9"})}};
         (*entry_for_write(s, "runtime_objects", "o9"))["o9"] = 5;
       },
       false},
      {"the items replaced, then an object written",
       [](Json& s) {
         *member_for_replace(s, "items") = Json::object();
         (*entry_for_write(s, "runtime_objects", "o1"))["o1"] = 5;
       },
       true},
  };
  // The stored items' objects of `state`, as the guard reads them.
  const auto stored_objects = [](const Json& state, const Json& items) {
    // Makes one line of text for each layer, item and object, with null where a layer lacks the
    // object, so a missing entry shows as clearly as a wrong one. The item i1 with o1 and o2 gives
    // six lines over the three layers. Pointers to the layers are paired with their names, which
    // spares copying them.
    std::vector<std::string> out;
    for (const auto& [key, layer] : {std::pair{"document", &state["document"]["objects"]},
                                     std::pair{"runtime_objects", &state["runtime_objects"]},
                                     std::pair{"runtime_spawned", &state["runtime_spawned"]}})
      for (const auto& [id, item] : items.items())
        for (const Json& object : item["object_ids"])
          out.push_back(std::string(key) + "/" + object.get<std::string>() + "=" +
                        compact(member_or_null(*layer, object.get<std::string>())));
    return out;
  };
  for (const bool document_kept : {true, false}) {
    for (const Case& c : cases) {
      // The cases that write the document can run only where the work allows it. They are picked
      // out by the word "document" in their name, so a new case that writes it needs that word
      // too.
      if (document_kept && std::string_view(c.name).find("document") != std::string_view::npos) continue;
      SCOPED_TRACE(std::string(c.name) + (document_kept ? "" : ", the document may be written"));
      Json state = mixed_state();
      state["items"]["i1"]["object_ids"] = Json::array({"o1", "o2"});
      state["runtime_objects"] = parse(R"({"o1": {"sleeping": true}, "o2": {"sleeping": false}})");
      // This copy is taken after the extra objects were added and before the work begins, so it is
      // the state the work finds.
      const Json found = state;
      StateRollback work(state, document_kept, true);
      c.work(state);
      const Json& compared = work.compared_members();
      // Compares addresses: where no stored object was written, the answer must be the state
      // itself and not an equal copy of it.
      EXPECT_EQ(&compared == &state, !c.objects_written);
      EXPECT_EQ(stored_objects(compared, found["items"]), stored_objects(found, found["items"]));
      if (c.objects_written) {
        EXPECT_EQ(&compared, &work.before());
      }
      // before() has to give the same text in every case, whatever was written. o2 is found in
      // runtime_objects alone, so it appears there and is left out of the two other layers.
      EXPECT_EQ(compact(work.before()),
                R"({"document":{"objects":{"o1":{"id":"o1"}}},"runtime_objects":{"o1":{"sleeping":true},"o2":{"sleeping":false}},"runtime_spawned":{"o1":{"id":"o1"}}})");
    }
  }
}

// With checks on (as in every test here), a write without notice to a member left in place stops
// the program.
TEST(StateRollbackDeathTest, AWriteWithoutNoticeIsCaught) {
  // In this style gtest starts the test binary afresh for a death test and runs up to the
  // statement in question, instead of going on in a forked copy of a process that may have
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, std::function<void(Json&)>> writes[] = {
      {"a map entry", [](Json& s) { s["dice_jobs"]["d1"]["status"] = "done"; }},
      {"a participant", [](Json& s) { s["participants"]["p2"]["role"] = "gm"; }},
      {"a character", [](Json& s) { s["characters"]["c1"].erase("stowed"); }},
      {"an entity revision", [](Json& s) { s["entity_revisions"]["object:o1"] = 3; }},
      {"the edit history", [](Json& s) { s["history"][0]["undone"] = true; }},
      {"a spawned object", [](Json& s) { s["runtime_spawned"]["o2"] = Json::object(); }},
      {"a stored item", [](Json& s) { s["items"]["i1"]["owner_participant_id"] = "p2"; }},
      {"a message", [](Json& s) { s["messages"][0]["id"] = "x"; }},
      {"a message beside the one named", [](Json& s) { message_for_edit(s, 1); s["messages"][0]["id"] = "x"; }},
      {"a message before those named", [](Json& s) { messages_from_for_edit(s, 1); s["messages"][0]["id"] = "x"; }},
      {"the document", [](Json& s) { s["document"]["objects"].erase("o1"); }},
      {"a channel", [](Json& s) { s["channels"]["main"]["name"] = "x"; }},
      {"a handout", [](Json& s) { s["handouts"]["h1"]["title"] = "b"; }},
      {"a voice group", [](Json& s) { s["voice_channels"]["voice_1"]["participant_ids"] = Json::array(); }},
      {"an area's members", [](Json& s) { s["area_membership"]["scene:s1"]["members"]["p1"] = true; }},
      {"a scene's state", [](Json& s) { s["scene_states"]["s1"]["running"] = true; }},
      {"a lease", [](Json& s) { s["leases"].erase("l1"); }},
      {"a setting", [](Json& s) { s["settings"]["voice_mode"] = "group"; }},
      {"a performance cue", [](Json& s) { s["performance_cues"][0]["recipients"].erase("p1"); }},
      {"a timer", [](Json& s) { s["timers"]["t1"]["paused"] = true; }},
      {"an animation", [](Json& s) { s["animations"]["a1"]["target_object_id"] = "o2"; }},
      {"an effect", [](Json& s) { s["effects"].erase("e1"); }},
      {"a presentation", [](Json& s) { s["presentations"]["p9"] = Json::object(); }},
      {"a timeline", [](Json& s) { s["timelines"]["t1"]["next_index"] = 1; }},
      {"a variable", [](Json& s) { s["variables"]["session"]["x"] = 1; }},
      {"an event receipt", [](Json& s) { s["external_events"].erase("ev1"); }},
      {"an asset table", [](Json& s) { s["assets"]["a2"] = Json::object(); }},
      {"a counter", [](Json& s) { s["state_revision"] = 5; }},
      {"a member added", [](Json& s) { s["lease_generation"] = 1; }},
      {"a member removed", [](Json& s) { s.erase("status"); }},
      {"the audio", [](Json& s) { s["audio"]["bgm1"]["volume"] = 0.5; }},
      {"the game clock", [](Json& s) { s["game_clock"]["paused_at"] = 1; }},
      {"a channel beside the one named",
       [](Json& s) {
         // The returned pointer is not used; the call is there for its notice about bgm2. That
         // notice must not cover bgm1, which is written in the same map.
         entry_for_write(s, "audio", "bgm2");
         s["audio"]["bgm1"]["volume"] = 0.5;
       }},
      {"a field of the game clock beside the one named",
       [](Json& s) {
         entry_for_write(s, "game_clock", "paused_at");
         s["game_clock"]["elapsed_ms"] = 1;
       }},
      {"an area's signature", [](Json& s) { s["_physics_area_signatures"]["scene:s1"] = nullptr; }},
      {"the physics diagnostics", [](Json& s) { s["physics_diagnostics"] = Json::object(); }},
      {"a variable beside the one named",
       [](Json& s) {
         variables_for_write(s, "session", "a");
         s["variables"]["session"]["b"] = 1;
       }},
      {"a log beside those cut",
       [](Json& s) {
         // The cut leaves l2 and l3, so index 1 is l3. The cut gives notice for what it takes off
         // the head, and an entry that stays still needs its own notice before it is edited.
         cut_list_head_for_write(s, "automation_logs", 1);
         s["automation_logs"][1]["id"] = "x";
       }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // Here the work settles, so the check has to fire although nothing would be put back. The
    // second argument is a pattern that has to match what the dying process writes to its error
    // output.
    EXPECT_DEATH(
        {
          Json state = mixed_state();
          StateRollback work(state, true, true);
          write(state);
          work.settle();
        },
        "state rollback");
    // The same write with no settle(), so the check has to fire as the work is refused at the end
    // of the block. A write that no one gave notice of could not be put back there.
    EXPECT_DEATH(
        {
          Json state = mixed_state();
          StateRollback work(state, true, true);
          write(state);
        },
        "state rollback");
  }
  // A work that may write the document: an entry beside the one named.
  const std::pair<const char*, std::function<void(Json&)>> document_writes[] = {
      {"an object beside the one named",
       [](Json& s) {
         document_entry_for_write(s["document"], "objects", "o2");
         s["document"]["objects"]["o1"]["name"] = "x";
       }},
      {"a member of the document", [](Json& s) { s["document"]["initial_scene_id"] = "s1"; }},
  };
  for (const auto& [name, write] : document_writes) {
    SCOPED_TRACE(name);
    // The work may write the document, and its entries are still checked one by one. Notice for o2
    // does not cover o1, and notice for neither covers initial_scene_id.
    EXPECT_DEATH(
        {
          Json state = mixed_state();
          StateRollback work(state, false, true);
          write(state);
          work.settle();
        },
        "state rollback");
  }
  // A work that keeps nothing to compare has no state before it to give to the guard.
  EXPECT_DEATH(
      {
        Json state = mixed_state();
        StateRollback work(state, true, true, StateRollback::Compared::nothing);
        StateBefore before(work);
        before.members();
      },
      "compares nothing");
}

}  // namespace
}  // namespace vornakel::domain::testing
