/*
 * Drives one hosted session through a chain of writes and checks that the playback schedule it
 * keeps stays equal to one rebuilt from its state. The steps put entries in by different roads:
 * through an operation, under a watch, inside a rollback, with no watch, or with the state
 * replaced whole. After the write, ticks around the due time show whether the entry goes at the
 * right moment. The steps share one host and a clock that only moves forward, so their order and
 * their growing due times belong together.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat_fixture.hpp"
#include "domain/automation/playback_schedule.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {
namespace {

using testing::envelope;
using testing::t0;

// A hosted preview with its game master, whose playback entries are written on every road a
// host's state is written by, each followed by ticks around the times they fall due.
struct HostedPlayback : ::testing::Test {
  BrowserHost host;
  support::SeededRandomSource random{23};

  void SetUp() override {
    Json state = testing::preview_state(random);
    ASSERT_TRUE(join_session_participant(state, "local-author", "ローカル制作", "gm", random).has_value());
    auto opened = open_browser_host(std::move(state), false);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    host = std::move(*opened);
  }
  // Reads the state from scratch, so it is the yardstick for the schedule that the host keeps in
  // step with its writes.
  PlaybackSchedule fresh() const {
    PlaybackSchedule schedule;
    schedule.rebuild(host.read_state());
    return schedule;
  }
  bool holds(std::string_view collection, std::string_view id) const {
    const Json* entries = support::json_member(host.read_state(), collection);
    return entries != nullptr && entries->is_object() && entries->contains(id);
  }
  void tick(std::int64_t now) { ASSERT_TRUE(browser_host_tick(host, now, false, random).has_value()); }
  // Ticks just before and at `due`: the entry stands through the first and is completed and
  // swept by the second.
  void falls_due(std::string_view collection, std::string_view id, std::int64_t due, const std::string& name) {
    tick(due - 1);
    EXPECT_TRUE(holds(collection, id)) << name << ": gone before it was due";
    tick(due);
    EXPECT_FALSE(holds(collection, id)) << name << ": still there once due";
  }
  static Json timed(std::int64_t due) { return Json{{"due_at", due}, {"started_at", t0}}; }
};

TEST_F(HostedPlayback, TheTickFindsEveryEntryWhenItFallsDue) {
  // Asked while the watch is still alive, so the schedule must already reflect writes made a
  // moment ago. A failed ASSERT leaves only this lambda, but it does keep the null pointer from
  // being dereferenced below.
  const auto asked_mid_step = [&](HostWriteWatch& watch, const std::string& name) {
    const PlaybackSchedule* kept = watch.playback_schedule();
    ASSERT_NE(kept, nullptr) << name;
    EXPECT_TRUE(*kept == fresh()) << name;
  };
  tick(t0);  // the first tick expires receipts
  // A new step needs a due time later than the last tick of the step before it: the ticks run t0 +
  // 109, 110, 209, 210, 299, 300 and so on up to t0 + 600.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"a presentation shown through the host's entry",
       [&] {
         auto shown = submit_browser_host_operation(
             host, "local-author",
             envelope("show-1", "presentation.show", Json{{"text", "x"}, {"duration_ms", 100}}, host.read_state()),
             t0 + 10, false, random);
         ASSERT_TRUE(shown.has_value()) << shown.error().message;
         falls_due("presentations", "main", t0 + 110, "shown");
       }},
      {"a watched step writing entries",
       [&] {
         {
           HostWriteWatch watch(host);
           Json& state = host.writable_state();
           (*entry_for_write(state, "animations", "a1"))["a1"] = timed(t0 + 200);
           asked_mid_step(watch, "a new entry");
           (*entry_for_write(state, "effects", "f1"))["f1"] = timed(t0 + 900);
           ASSERT_TRUE(erase_entry_for_write(state, "effects", "f1"));
           asked_mid_step(watch, "an entry erased");
           // The due time moves from t0 + 200 to t0 + 210. The tick at t0 + 209 would already
           // remove the entry if the old time were still scheduled.
           replace_entry_for_write(state, "animations", "a1", timed(t0 + 210));
           asked_mid_step(watch, "an entry replaced");
         }
         EXPECT_FALSE(holds("effects", "f1"));
         falls_due("animations", "a1", t0 + 210, "watched");
       }},
      {"a refused work putting back what it wrote",
       [&] {
         {
           HostWriteWatch watch(host);
           Json& state = host.writable_state();
           (*entry_for_write(state, "effects", "kept"))["kept"] = timed(t0 + 300);
           {
             // This rollback is not settled, so the end of the block undoes both writes: "undone"
             // vanishes and "kept" goes back from t0 + 260 to t0 + 300. A schedule left at the
             // refused time would lose "kept" before the tick at t0 + 299.
             const StateRollback work(state, true, true);
             (*entry_for_write(state, "effects", "undone"))["undone"] = timed(t0 + 250);
             replace_entry_for_write(state, "effects", "kept", timed(t0 + 260));
             asked_mid_step(watch, "before the refusal");
           }
           asked_mid_step(watch, "after the refusal");
         }
         EXPECT_FALSE(holds("effects", "undone"));
         falls_due("effects", "kept", t0 + 300, "put back");
       }},
      {"an entry completed in a watched step",
       [&] {
         {
           HostWriteWatch watch(host);
           (*entry_for_write(host.writable_state(), "presentations", "c"))["c"] = Json{{"completed", true}};
         }
         // The entry has no due_at, so its completed mark alone must get it swept.
         tick(t0 + 310);
         EXPECT_FALSE(holds("presentations", "c"));
       }},
      {"a watched step replacing a collection",
       [&] {
         {
           HostWriteWatch watch(host);
           *member_for_replace(host.writable_state(), "animations") = Json{{"r", timed(t0 + 400)}};
           asked_mid_step(watch, "the collection replaced");
         }
         falls_due("animations", "r", t0 + 400, "replaced");
       }},
      {"a write no step heard",
       [&] {
         // No watch is alive here, so the write is not announced; the tick must find the entry all
         // the same.
         host.writable_state()["effects"]["late"] = timed(t0 + 500);
         falls_due("effects", "late", t0 + 500, "unheard");
       }},
      {"entries brought in with the state replaced whole",
       [&] {
         Json state = host.read_state();
         state["presentations"]["whole"] = timed(t0 + 600);
         ASSERT_TRUE(replace_browser_host_state(host, std::move(state)).has_value());
         falls_due("presentations", "whole", t0 + 600, "replaced whole");
       }},
  };
  for (const auto& [name, step] : steps) {
    step();
    // Checked after the step's last tick as well, so entries that were swept must have left the
    // schedule too.
    EXPECT_TRUE(hosted_playback_schedule(host) == fresh()) << name;
  }
}

}  // namespace
}  // namespace vornakel::domain
