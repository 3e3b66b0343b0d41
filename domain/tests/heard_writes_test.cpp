#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/tests/session_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::parse;

StateWriteNotes::Entries entries(const std::vector<std::string>& ids) {
  StateWriteNotes::Entries out;
  for (const std::string& id : ids) out.emplace(id, std::nullopt);
  return out;
}

// What the hearing reads of one step's notes, written out to compare.
std::string heard_text(const HeardWrites& heard) {
  std::string out;
  const auto flag = [&out](const char* name, bool on) {
    if (on) out += std::string(name) + " ";
  };
  const auto ids = [&out](const char* name, const TextSet& set) {
    if (set.empty()) return;
    out += std::string(name) + "[";
    for (const std::string& id : set) out += id + ",";
    out += "] ";
  };
  flag("document", heard.document);
  flag("document_replaced", heard.document_replaced);
  for (const auto& [collection, set] : heard.document_entries) ids(("document:" + collection).c_str(), set);
  flag("status_or_scene", heard.status_or_scene);
  flag("runtime_spawned", heard.runtime_spawned);
  flag("runtime_objects", heard.runtime_objects);
  ids("runtime", heard.runtime_entries);
  flag("participants_replaced", heard.participants_replaced);
  ids("participants", heard.participant_entries);
  flag("characters_replaced", heard.characters_replaced);
  ids("characters", heard.character_entries);
  flag("access_replaced", heard.access_entries_replaced);
  ids("access", heard.character_access_entries);
  flag("items", heard.items);
  ids("item_objects", heard.item_objects);
  flag("any_character", heard.characters);
  ids("followed_replaced", heard.followed_replaced);
  for (const auto& [key, set] : heard.followed_entries) ids(("followed:" + key).c_str(), set);
  return out;
}

// Each member a step may write, replaced or entry by entry, reaches the one record of it that the
// keepers read, and nothing else; members no keeper reads are passed over.
TEST(HeardWrites, EachNoteReachesItsOwnRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> replaced;
    std::vector<std::pair<std::string, std::vector<std::string>>> written;
    bool document;
    const char* heard;
  };
  const Case cases[] = {
      {"bookkeeping only", {"messages", "operations", "state_revision"}, {{"operations", {"p:1"}}}, false, ""},
      {"document replaced", {"document"}, {}, false, "document document_replaced "},
      {"document work", {}, {}, true, "document "},
      {"status", {"status"}, {}, false, "status_or_scene "},
      {"scene", {"active_scene_id"}, {}, false, "status_or_scene "},
      {"spawned replaced", {"runtime_spawned"}, {}, false, "runtime_spawned "},
      {"spawned entry", {}, {{"runtime_spawned", {"s1"}}}, false, "runtime_spawned "},
      {"runtime", {"runtime_objects"}, {{"runtime_objects", {"o1", "o2"}}}, false,
       "runtime_objects runtime[o1,o2,] "},
      {"people", {"characters"}, {{"participants", {"p1"}}, {"characters", {"c1"}}}, false,
       "participants[p1,] characters_replaced characters[c1,] "},
      {"participants replaced", {"participants"}, {}, false, "participants_replaced "},
      {"access", {}, {{"resource_acl", {"character:c2", "object:o1"}}}, false, "access[c2,] "},
      {"access replaced", {"resource_acl"}, {}, false, "access_replaced "},
  };
  for (const Case& c : cases) {
    StateWriteNotes::Written written;
    written.document = c.document;
    for (const std::string& key : c.replaced) written.replaced.insert(key);
    for (const auto& [key, ids] : c.written) written.entries[key] = entries(ids);
    HeardWrites heard = HeardWrites::none();
    hear_writes(heard, written);
    EXPECT_EQ(heard_text(heard), c.heard) << c.name;
  }
}

// The document's entries named are heard until the document is heard replaced, in this step or an
// earlier one.
TEST(HeardWrites, DocumentEntriesStopOnceTheDocumentIsReplaced) {
  StateWriteNotes::Written named;
  named.document = true;
  named.document_entries["objects"] = {"o1"};
  HeardWrites heard = HeardWrites::none();
  hear_writes(heard, named);
  EXPECT_EQ(heard_text(heard), "document document:objects[o1,] ");
  StateWriteNotes::Written replaced;
  replaced.replaced.insert("document");
  replaced.document_entries["objects"] = {"o2"};
  hear_writes(heard, replaced);
  hear_writes(heard, named);
  EXPECT_EQ(heard_text(heard), "document document_replaced document:objects[o1,] ");
}

// Of the followed members, a member replaced is heard replaced (its entries written beside it are
// not listed), the others by their entries; members not followed are passed over.
TEST(HeardWrites, FollowedMembersAreHeardReplacedOrByTheirEntries) {
  constexpr std::array<std::string_view, 3> followed = {"animations", "effects", "presentations"};
  StateWriteNotes::Written written;
  written.replaced = {"effects", "messages", "characters"};
  written.entries["effects"] = entries({"e1"});
  written.entries["animations"] = entries({"a1", "a2"});
  written.entries["characters"] = entries({"c1"});
  written.entries["presentations"] = {};
  HeardWrites heard = HeardWrites::none();
  hear_followed_writes(heard, written, followed);
  EXPECT_EQ(heard_text(heard), "followed_replaced[effects,] followed:animations[a1,a2,] ");
  EXPECT_TRUE(heard.followed_entries.contains("presentations"));
}

// The items written are heard with the objects they held before and hold now, and the characters
// by any note of them.
TEST(HeardWrites, ItemsAreHeardWithTheObjectsTheyHoldOnEitherSide) {
  const Json state = parse(R"({"items":{"i1":{"object_ids":["o2","o3"]},"i3":{}}})");
  StateWriteNotes::Written written;
  written.entries["items"].emplace("i1", parse(R"({"object_ids":["o1"]})"));
  written.entries["items"].emplace("i2", std::nullopt);
  written.entries["characters"] = entries({"c1"});
  HeardWrites heard = HeardWrites::none();
  hear_object_writes(heard, written, state);
  EXPECT_EQ(heard_text(heard), "characters[c1,] item_objects[i1,i2,o1,o2,o3,] any_character ");

  StateWriteNotes::Written replaced;
  replaced.replaced = {"items", "characters"};
  HeardWrites whole = HeardWrites::none();
  hear_object_writes(whole, replaced, state);
  EXPECT_EQ(heard_text(whole), "characters_replaced items any_character ");
}

// Adds or replaces the entry `entry` of the map state[key] as a heard step does.
void put(Json& state, std::string_view key, std::string_view entry, Json value) {
  (*entry_for_write(state, key, entry))[std::string(entry)] = std::move(value);
}

// A step ending is heard alike by each keeper of the host's notes, over what it had heard before,
// whether or not the step copied the state it found; the view's notes hear the members it compares
// (the followed maps by their entries) and pass over the bookkeeping.
TEST(HeardWrites, AStepEndingIsHeardByEveryKeeper) {
  struct Case {
    const char* name;
    std::function<void(Json&)> write;
    const char* heard;
    const char* physics;
    const char* view;
  };
  const Case cases[] = {
      {"entries",
       [](Json& s) {
         object_entry_for_write(s, "runtime_objects", "o1")["x"] = 1;
         object_entry_for_write(s, "participants", "p1")["name"] = "Ann";
         put(s, "resource_acl", "character:c1", "gm");
         object_entry_for_write(s, "characters", "c1")["name"] = "Bo";
         member_for_write(s, "state_revision") = 2;
         put(s, "operations", "p1:1", Json::object());
       },
       "document document:objects[o0,] runtime[o0,o1,] participants[p1,] characters[c1,] access[c1,] ",
       "any_character ", "followed_replaced[resource_acl,] followed:characters[c1,] "},
      {"document replaced",
       [](Json& s) { *member_for_replace(s, "document") = Json::object(); },
       "document document_replaced document:objects[o0,] runtime[o0,] ", "", ""},
      {"maps replaced",
       [](Json& s) {
         *member_for_replace(s, "characters") = Json::object();
         *member_for_replace(s, "handouts") = Json::object();
         put(s, "handouts", "h1", Json::object());
         put(s, "effects", "e1", Json::object());
         member_for_write(s, "status") = "paused";
       },
       "document document:objects[o0,] status_or_scene runtime[o0,] characters_replaced ", "any_character ",
       "followed_replaced[characters,handouts,status,] followed:effects[e1,] "},
  };
  for (const bool copied : {false, true}) {
    for (const Case& c : cases) {
      BrowserHost host;
      *host.state = parse(R"({"state_revision": 1, "status": "live", "document": {"objects": {}},
        "runtime_objects": {}, "participants": {}, "characters": {"c0": {}}, "resource_acl": {},
        "handouts": {}, "effects": {}, "operations": {}})");
      // What the keepers heard of an earlier step.
      HeardWrites earlier = HeardWrites::none();
      earlier.document = true;
      earlier.document_entries["objects"] = {"o0"};
      earlier.runtime_entries = {"o0"};
      for (HeardWrites* heard : {&host.physics.writes, &host.access_writes, &host.area_writes,
                                 &host.character_writes})
        *heard = earlier;
      host.view_writes = HeardWrites::none();
      {
        const HostWriteWatch watch(host);
        // Another holder of the state found makes the step write a copy.
        const std::shared_ptr<const Json> held = copied ? host.state : nullptr;
        c.write(host.writable_state());
      }
      const std::string heard = std::string(c.heard);
      EXPECT_EQ(heard_text(host.area_writes), heard) << c.name << copied;
      EXPECT_EQ(heard_text(host.character_writes), heard) << c.name << copied;
      EXPECT_EQ(heard_text(host.physics.writes), heard + c.physics) << c.name << copied;
      EXPECT_EQ(heard_text(host.view_writes), c.view) << c.name << copied;
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
