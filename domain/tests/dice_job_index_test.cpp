/*
 * Compares two ways of finding the dice jobs that upkeep removes or rewrites: a walk over all
 * jobs, and an index built from the state. One test rebuilds the index for each sample state, asks
 * both ways at eight times, and compares the states that pruning leaves with and without an index
 * in use. The other changes one entry at a time, calls refresh with its key, and requires the
 * index to equal one rebuilt from scratch. The index is handed the state on each call, so the two
 * must be kept in step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "domain/chat/dice_job_index.hpp"
#include "domain/chat/dice_jobs.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {
namespace {

// Milliseconds, fixed so that each run meets the same limits.
constexpr std::int64_t now = 1'700'000'000'000;
constexpr std::int64_t day = 86'400'000;

// An index read afresh from the state it is asked about, known on this thread while it lives.
struct FreshIndex final : DiceJobIndexKeeper {
  // Keeps only the address, so the state must outlive this object.
  explicit FreshIndex(const Json& state) : state(&state) {}
  // Compares addresses, not contents: an equal copy of the state gets null. Each call rebuilds the
  // same member, so an earlier pointer shows the newer reading.
  const DiceJobIndex* dice_jobs_of(const Json& asked) override {
    if (&asked != state) return nullptr;
    index.rebuild(asked);
    return &index;
  }
  const Json* state;
  DiceJobIndex index;
};

// Zero padding makes the order of the keys follow the numbers: 7 gives j007, which sorts before
// j010. The buffer holds 15 characters, and snprintf cuts off what is longer.
std::string key_of(const char* head, int i) {
  char key[16];
  std::snprintf(key, sizeof key, "%s%03d", head, i);
  return key;
}

Json with_jobs(Json jobs) { return Json{{"dice_jobs", std::move(jobs)}, {"status", "open"}}; }

// Job sets the upkeep reads in every way it can, each read at several times.
std::vector<std::pair<const char*, Json>> job_sets() {
  // The order counts: the second test takes the third set by its position.
  std::vector<std::pair<const char*, Json>> sets;
  Json odd = Json::object();
  odd["future"] = Json{{"status", "resolved"}, {"finished_at", now + 50}, {"message_id", "m"}, {"command", "x"}};
  odd["short_future"] = Json{{"status", "resolved"}, {"finished_at", now + 50}};
  // An error of 512 characters, with one of 513 beside it, puts a job on each side of that length.
  odd["created_only"] = Json{{"status", "failed"}, {"created_at", now - 5}, {"error", std::string(512, 'e')}};
  odd["long_error"] = Json{{"status", "failed"}, {"finished_at", now}, {"error", std::string(513, 'e')}};
  odd["fraction"] = Json{{"status", "resolved"}, {"finished_at", 1.5}};
  // Exactly one day old at now, while the next job is one millisecond short of it.
  odd["day_old"] = Json{{"status", "cancelled"}, {"finished_at", now - day}};
  odd["day_old_plus_one"] = Json{{"status", "cancelled"}, {"finished_at", now - day + 1}};
  odd["odd"] = Json{{"status", "rolling"}, {"finished_at", now}};
  odd[std::string(161, 'k')] = Json{{"status", "failed"}, {"finished_at", now}};
  odd[std::string(160, 'k')] = Json{{"status", "failed"}, {"finished_at", now}};
  odd["no_time"] = Json{{"status", "resolved"}};
  odd["numbered_status"] = Json{{"status", 7}, {"finished_at", now}};
  odd["waiting"] = Json{{"status", "pending"}, {"command", "2d6"}};
  odd["recovering"] = Json{{"status", "pending"}, {"recovery_only", true}, {"finished_at", now - 2 * day}};
  odd["numbered_id"] = Json{{"status", "resolved"}, {"finished_at", now - 1}, {"message_id", 7}};
  odd["compact"] = Json{{"status", "failed"}, {"finished_at", now - 3}, {"message_id", "m3"}, {"error", "e"}};
  // Subtracting this time from now would overflow a signed 64-bit integer, so an age cannot simply
  // be computed that way.
  odd["earliest"] = Json{{"status", "resolved"}, {"finished_at", std::numeric_limits<std::int64_t>::min()}};
  odd["not_a_record"] = 5;
  // Members that only look like the ones the upkeep reads, and limits met exactly.
  odd["created_after_fraction"] = Json{{"status", "resolved"}, {"finished_at", 2.5}, {"created_at", now - 9}};
  odd["longest_id"] = Json{{"status", "resolved"}, {"finished_at", now - 4}, {"message_id", std::string(128, 'm')}};
  odd["too_long_id"] = Json{{"status", "resolved"}, {"finished_at", now - 4}, {"message_id", std::string(129, 'm')}};
  odd["numbered_error"] = Json{{"status", "failed"}, {"finished_at", now - 6}, {"error", 3}};
  odd["look_alike_keys"] = Json{{"status", "resolved"}, {"finished_at", now - 7}, {"", 1}, {"e", 1}};
  odd["extra_member"] = Json{{"status", "resolved"}, {"finished_at", now - 8}, {"secret", false}};
  odd["status_only_as_null"] = Json{{"status", nullptr}, {"finished_at", now - 2}};
  odd["created_only_large"] = Json{{"status", "failed"},   {"created_at", now - 11}, {"command", "x"},
                                   {"error", "e"},         {"secret", false}};
  sets.emplace_back("odd jobs", with_jobs(odd));

  // More than the upkeep keeps, with ties: 100 share the oldest time.
  Json many = Json::object();
  // j000 to j099 all finished at now - 1000, while j100 to j299 run from now - 100 back to now -
  // 299. Within the tie only the keys differ, so both ways must choose alike.
  for (int i = 0; i < 300; ++i)
    many[key_of("j", i)] = Json{{"status", "resolved"}, {"finished_at", now - (i < 100 ? 1000 : i)}};
  sets.emplace_back("300 finished, 100 of one time", with_jobs(many));

  // More than the upkeep keeps where the oldest to go reach the jobs of now and later, which
  // all read as now: their keys decide, not their times.
  Json late = Json::object();
  for (int i = 0; i < 240; ++i) late[key_of("a", i)] = Json{{"status", "resolved"}, {"finished_at", now - 10 - i}};
  for (int i = 0; i < 20; ++i) late[key_of("z", i)] = Json{{"status", "failed"}, {"finished_at", now}};
  // These run from now + 100 down to now + 81, so they lie ahead at now but in the past at now +
  // day.
  for (int i = 0; i < 20; ++i) late[key_of("m", i)] = Json{{"status", "cancelled"}, {"finished_at", now + 100 - i}};
  for (int i = 0; i < 10; ++i) late[key_of("p", i)] = Json{{"status", "pending"}};
  sets.emplace_back("300 finished reaching past now", with_jobs(late));

  sets.emplace_back("no jobs", with_jobs(Json::object()));
  // With an array in place of the map there are no entries to count, so the index must report zero
  // pending jobs.
  sets.emplace_back("jobs of another kind", with_jobs(Json::array({1, 2})));
  sets.emplace_back("no map", Json{{"status", "open"}});
  return sets;
}

// The index, read whole, tells the upkeep what walking every job tells it, at any time; and
// the upkeep that asks the index leaves the state as the one that walks.
TEST(DiceJobIndex, TellsTheUpkeepWhatWalkingEveryJobTells) {
  // Chosen to meet limits exactly: at now + day - 4 a job finished at now - 4 is one day old, and
  // at now + day so is one finished at now. The two extremes of the type expose arithmetic that
  // overflows.
  const std::int64_t times[] = {now,           now - 100,      now + 100,
                                now + day - 4, now + day,      now + 2 * day,
                                std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (const auto& [name, state] : job_sets()) {
    DiceJobIndex index;
    // Built once for all the times below, so nothing in the index may depend on the time asked
    // about.
    index.rebuild(state);
    std::size_t pending = 0;
    if (const Json* jobs = support::json_member(state, "dice_jobs"); jobs != nullptr && jobs->is_object())
      for (const auto& [key, job] : jobs->items()) pending += read_dice_job_status(job).kind == DiceJobStatusKind::pending;
    EXPECT_EQ(index.pending(), pending) << name;
    for (std::int64_t at : times) {
      const DiceJobUpkeep walked = walk_dice_job_upkeep(state, at);
      const DiceJobUpkeep indexed = index.upkeep(state, at);
      EXPECT_EQ(indexed.removed, walked.removed) << name << " at " << at;
      EXPECT_EQ(indexed.rewritten, walked.rewritten) << name << " at " << at;

      // Pruning changes its argument, so each way gets its own copy and the sample stays intact
      // for the next time.
      Json walking = state;
      prune_dice_jobs(walking, at);
      Json asking = state;
      {
        // Must be given asking itself, since the keeper knows its state by address and would
        // answer null for another copy.
        FreshIndex fresh(asking);
        // Declared after the keeper and so destroyed before it; the block ends the use before the
        // next round walks without an index.
        const DiceJobIndexInUse in_use(fresh);
        prune_dice_jobs(asking, at);
      }
      EXPECT_EQ(support::to_compact_json(asking), support::to_compact_json(walking)) << name << " at " << at;
    }
  }
}

// Told of each entry written, the index stays the one read afresh, whatever the write.
TEST(DiceJobIndex, FollowsTheEntriesItIsToldOf) {
  // The set with keys a, z, m and p, which the writes below name.
  Json state = job_sets()[2].second;
  DiceJobIndex index;
  index.rebuild(state);
  // Stays valid throughout, because the writes change entries inside the map and do not replace
  // the map itself.
  Json& jobs = state["dice_jobs"];
  // Each write returns the key it touched. They run in this order on one state, and the first four
  // depend on it: the job new is added, rolled, stripped of its command and given it back. After
  // an erase the key is gone from the state, so refresh must drop what it held; absent was in
  // neither.
  const std::vector<std::pair<const char*, std::function<std::string()>>> writes = {
      {"a new pending job", [&] { jobs["new"] = Json{{"status", "pending"}}; return std::string("new"); }},
      {"the job rolled", [&] { jobs["new"] = Json{{"status", "resolved"}, {"finished_at", now}, {"command", "c"}}; return std::string("new"); }},
      {"the job compacted", [&] { jobs["new"].erase("command"); return std::string("new"); }},
      {"the compact job given a member again", [&] { jobs["new"]["command"] = "c"; return std::string("new"); }},
      {"a pending job failed without a time", [&] { jobs[key_of("p", 3)] = Json{{"status", "failed"}}; return key_of("p", 3); }},
      {"a pending job rolled", [&] { jobs[key_of("p", 4)] = Json{{"status", "resolved"}, {"finished_at", now}, {"command", "c"}}; return key_of("p", 4); }},
      {"a job given an unknown status", [&] { jobs[key_of("a", 3)]["status"] = "odd"; return key_of("a", 3); }},
      {"a job's time moved", [&] { jobs[key_of("a", 4)]["finished_at"] = now + 7; return key_of("a", 4); }},
      {"a pending job cancelled", [&] { jobs[key_of("p", 1)] = Json{{"status", "cancelled"}, {"finished_at", now}}; return key_of("p", 1); }},
      {"a finished job removed", [&] { jobs.erase(key_of("z", 2)); return key_of("z", 2); }},
      {"a pending job removed", [&] { jobs.erase(key_of("p", 2)); return key_of("p", 2); }},
      {"a job that was never there", [&] { return std::string("absent"); }},
  };
  for (const auto& [name, write] : writes) {
    // The write runs while the arguments are evaluated, so the entry is already changed when
    // refresh starts.
    index.refresh(state, write());
    DiceJobIndex fresh;
    fresh.rebuild(state);
    // The index is not rebuilt between writes, so a slip in one step can also show in later ones.
    EXPECT_TRUE(index == fresh) << name;
    EXPECT_EQ(index.upkeep(state, now), walk_dice_job_upkeep(state, now)) << name;
  }
}

}  // namespace
}  // namespace vornakel::domain
