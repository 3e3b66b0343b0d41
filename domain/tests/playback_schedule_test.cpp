/*
 * Checks PlaybackSchedule against the plain walk over the playback entries, whose answer is taken
 * as the right one. One test builds a schedule from each of several hand-written states and puts
 * the same times to both; the other edits one state at random, tells the schedule which entry or
 * collection changed, and compares it with a schedule built anew. The people are the same in both,
 * so whether an entry counts depends on its scene as well as on its due time.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "domain/automation/automation_selections.hpp"
#include "domain/automation/playback_schedule.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

// Due times and the times asked are offsets from this, so at t0 an entry due at t0 - 5 is past and
// one due at t0 + 10 is ahead.
constexpr std::int64_t t0 = 1'700'000'000'000;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// A player standing in "yard" (the active scene), and one removed standing in "hall".
Json with_people(Json state) {
  state["active_scene_id"] = "yard";
  state["participants"] = parse(R"({"p1":{"id":"p1"},"p2":{"id":"p2","scene_id":"hall","removed":true}})");
  return state;
}

// Entry sets the scheduler reads in every way it can, each asked at several times.
std::vector<std::pair<const char*, Json>> entry_sets() {
  // The order counts: the first test picks sets 3, 7, 8 and 10 by index, so a new set belongs at
  // the end.
  std::vector<std::pair<const char*, Json>> sets;
  sets.emplace_back("none", with_people(Json::object()));
  sets.emplace_back("collections of other kinds",
                    with_people(parse(R"({"animations":[{"completed":true}],"effects":7,"presentations":null})")));
  sets.emplace_back("untimed", with_people(parse(R"({"animations":{"a":{"started_at":0}},"effects":{"e":{"due_at":null}}})")));
  sets.emplace_back("completed", with_people(parse(R"({"presentations":{"p":{"completed":true,"due_at":1}}})")));
  sets.emplace_back("completed spelled otherwise",
                    with_people(parse(R"({"effects":{"e":{"completed":"yes"},"f":{"completed":1},"g":{"completed":false}}})")));
  sets.emplace_back("not records", with_people(parse(R"({"animations":{"a":5,"b":"x","c":[1]}})")));
  sets.emplace_back("due times of other kinds",
                    with_people(parse(R"({"effects":{"e":{"due_at":"1"},"f":{"due_at":1.5},"g":{"due_at":true}}})")));
  // At t0 two entries are due: "here" in yard, where p1 stands, and "away" in hall, whose one
  // participant is removed. "nowhere" names no scene, and the scene_id of "late" is a number.
  Json timed = with_people(Json::object());
  timed["animations"]["here"] = Json{{"due_at", t0}, {"scene_id", "yard"}};
  timed["effects"]["away"] = Json{{"due_at", t0 - 5}, {"scene_id", "hall"}};
  timed["presentations"]["nowhere"] = Json{{"due_at", t0 + 10}};
  timed["presentations"]["late"] = Json{{"due_at", t0 + 1000}, {"scene_id", 4}};
  sets.emplace_back("due in scenes with and without people", timed);
  Json empty_scene = timed;
  empty_scene["animations"].erase("here");
  sets.emplace_back("due only where nobody stands first", empty_scene);
  Json nobody = timed;
  nobody["participants"] = Json::object();
  sets.emplace_back("nobody present", nobody);
  sets.emplace_back("held by a performance",
                    with_people(parse(R"({"effects":{"e":{"_performance_pending":true},"f":{"_performance_pending":1}}})")));
  sets.emplace_back("held, but no effects",
                    with_people(parse(R"({"animations":{"a":{"_performance_pending":true}},"presentations":{"p":{"_performance_pending":true}}})")));
  Json extremes = with_people(Json::object());
  // "min" is due at every time asked but lies in hall, so the tick depends on "max", which is
  // reached at the last time asked.
  extremes["animations"]["min"] = Json{{"due_at", std::numeric_limits<std::int64_t>::min()}, {"scene_id", "hall"}};
  extremes["animations"]["max"] = Json{{"due_at", std::numeric_limits<std::int64_t>::max()}};
  sets.emplace_back("times at the limits", extremes);
  return sets;
}

bool held_effects(const Json& state) {
  return !collect_pending_performance_entries(support::member_or_null(state, "effects")).empty();
}

// Times just before and exactly on the due times above, such as t0 + 9 and t0 + 10, with both ends
// of the integer range.
const std::int64_t times[] = {std::numeric_limits<std::int64_t>::min(), 0, t0 - 6, t0 - 5, t0, t0 + 9, t0 + 10,
                              t0 + 1000, std::numeric_limits<std::int64_t>::max()};

TEST(PlaybackSchedule, TellsTheTickWhatWalkingEveryEntryTells) {
  for (const auto& [name, state] : entry_sets()) {
    PlaybackSchedule schedule;
    schedule.rebuild(state);
    for (std::int64_t now : times)
      EXPECT_EQ(schedule.needs_tick(state, now), playback_entries_need_tick(state, now)) << name << " at " << now;
    EXPECT_EQ(schedule.holds_effects(), held_effects(state)) << name;
  }
  // Those the walk finds work in, so the comparison above is not one of idle states alone.
  const auto sets = entry_sets();
  // At 0 the due time 1 is still ahead, so it is the completion that calls for the tick.
  EXPECT_TRUE(playback_entries_need_tick(sets[3].second, 0));
  EXPECT_TRUE(playback_entries_need_tick(sets[7].second, t0));
  EXPECT_FALSE(playback_entries_need_tick(sets[8].second, t0 + 9)) << "due in a scene nobody stands in";
  EXPECT_TRUE(playback_entries_need_tick(sets[8].second, t0 + 10));
  EXPECT_TRUE(held_effects(sets[10].second));
}

// Random edits of entries and collections, each followed by telling the schedule of what changed:
// it stays as one read afresh, and answers as the walk does, also as people come and go.
TEST(PlaybackSchedule, FollowsTheEntriesItIsToldOf) {
  // A fixed seed repeats the same edits on each run, so the step number in a failure leads back to
  // the same edit.
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // The null stands for an entry without scene_id. The active scene is drawn with pick(2), which
  // leaves the null out.
  const char* scenes[] = {"yard", "hall", nullptr};
  Json state = with_people(Json::object());
  PlaybackSchedule schedule;
  schedule.rebuild(state);
  for (int step = 0; step < 2000; ++step) {
    const std::string collection(playback_collections[static_cast<std::size_t>(pick(3))]);
    const std::string id = "e" + std::to_string(pick(12));
    switch (pick(10)) {
      case 0:
        state[collection] = pick(4) == 0 ? Json(3) : Json::object();
        schedule.rebuild(state, collection);
        break;
      case 1:
        // The id may be absent, so refresh is also told of entries that were never there.
        if (state[collection].is_object()) state[collection].erase(id);
        schedule.refresh(state, collection, id);
        break;
      case 2:
        // No call to the schedule follows: where people stand has to be read from the state when
        // needs_tick is asked, not kept from the last rebuild.
        state["active_scene_id"] = scenes[pick(2)];
        break;
      default: {
        // Case 0 may have left the number 3 here, which cannot take a keyed entry.
        if (!state[collection].is_object()) state[collection] = Json::object();
        Json entry = Json::object();
        if (pick(4) == 0) entry["completed"] = pick(2) == 0;
        if (pick(5) != 0) entry["due_at"] = t0 + pick(40) - 20;
        if (pick(6) == 0) entry["_performance_pending"] = pick(3) != 0;
        if (const char* scene = scenes[pick(3)]) entry["scene_id"] = scene;
        state[collection][id] = std::move(entry);
        schedule.refresh(state, collection, id);
      }
    }
    PlaybackSchedule fresh;
    fresh.rebuild(state);
    ASSERT_TRUE(schedule == fresh) << "step " << step;
    // Due times run from t0 - 20 to t0 + 19 and now from t0 - 25 to t0 + 24, so both sides of each
    // due time can be drawn.
    const std::int64_t now = t0 + pick(50) - 25;
    ASSERT_EQ(schedule.needs_tick(state, now), playback_entries_need_tick(state, now)) << "step " << step;
    ASSERT_EQ(schedule.holds_effects(), held_effects(state)) << "step " << step;
  }
}

}  // namespace
}  // namespace vornakel::domain
