#pragma once
// What the dice jobs' upkeep and the dice service read of a session state's "dice_jobs", kept
// beside the state so that neither walks every job: the pending jobs in key order, and the
// finished ones by the time the upkeep reads of them, with those it takes out whatever the time
// and those it rewrites in their compact form. It is derived from the state alone: read whole,
// then told of each entry that may have changed.
//
// A keeper of such an index for the state it works on (the browser host, while one of its steps
// runs) makes it known on this thread; the counting, the upkeep and the dice service then ask it
// (kept_dice_job_index) instead of walking the jobs.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/session/services/dice_job_status.hpp"
#include "support/json.hpp"
#include "support/keeper_in_use.hpp"

namespace vornakel::domain {

// The finished jobs the upkeep keeps at most.
inline constexpr std::size_t max_finished_dice_jobs = 256;

// A compact job keeps its message id and its error only up to these lengths.
inline constexpr std::size_t max_compact_message_id_bytes = 128;
inline constexpr std::size_t max_compact_error_bytes = 512;

// A job's time as the upkeep reads it: its integer "finished_at", else its integer "created_at".
std::optional<std::int64_t> dice_job_upkeep_time(const Json& job);
// Whether the finished job is already in the compact form the upkeep gives it at `time`.
bool is_compact_dice_job(const Json& job, std::int64_t time);
// The compact form the upkeep at `now` gives a finished job, in key order: its error and message
// id within their limits, its status, and the earlier of now and its time (now when it has none).
Json compact_dice_job(const Json& job, std::int64_t now);

// What the upkeep does at one time: the finished jobs it rewrites in their compact form, and
// those it removes (each in key order).
struct DiceJobUpkeep {
  std::vector<std::string> rewritten;
  std::vector<std::string> removed;
  bool operator==(const DiceJobUpkeep&) const = default;
};

// The same, found by walking every job of the state.
DiceJobUpkeep walk_dice_job_upkeep(const Json& state, std::int64_t now);

class DiceJobIndex {
 public:
  // Read from the state's "dice_jobs" whole (none when it is no map).
  void rebuild(const Json& state);
  // The entry `key` of the state's "dice_jobs" read again, whether it is there or gone.
  void refresh(const Json& state, std::string_view key);

  std::size_t pending() const { return pending_.size(); }
  // The pending jobs' keys, in the order the map holds them.
  const std::set<std::string, std::less<>>& pending_keys() const { return pending_; }
  // What the upkeep at `now` does to the jobs of `state` (the state the index follows).
  DiceJobUpkeep upkeep(const Json& state, std::int64_t now) const;

  bool operator==(const DiceJobIndex&) const = default;

 private:
  struct Finished {
    DiceJobStatusKind kind = DiceJobStatusKind::unrecognized;
    std::optional<std::int64_t> time;
    bool operator==(const Finished&) const = default;
  };
  using Keys = std::set<std::string, std::less<>>;
  void add(std::string_view key, const Json& job);
  // A finished job of that status and time, compact at that time or not; `spare`, when given,
  // holds its key.
  void add(std::string_view key, DiceJobStatusKind kind, std::optional<std::int64_t> time, bool compact,
           Keys::node_type spare);
  void remove(std::string_view key);

  Keys pending_;
  // Every job that is not pending, by key.
  std::map<std::string, Finished, std::less<>> finished_;
  // Of those, the ones the upkeep takes out at any time (an unknown status, no time, a key too
  // long), and the others by (time, key): the upkeep takes out a run of the oldest of these.
  Keys untimed_;
  std::set<std::pair<std::int64_t, std::string>, std::less<>> timed_;
  // Of the timed ones, those not in their compact form at their own time.
  Keys loose_;
};

// Whoever keeps an index of the jobs of the state it works on.
class DiceJobIndexKeeper {
 public:
  // The index brought up to date with `state` as it stands, when this keeper follows that state.
  virtual const DiceJobIndex* dice_jobs_of(const Json& state) = 0;

 protected:
  ~DiceJobIndexKeeper() = default;
};

// Makes a keeper known on this thread while it lives (the innermost asked first).
using DiceJobIndexInUse = support::KeeperInUse<DiceJobIndexKeeper>;

// The index of `state`'s jobs of a keeper known on this thread, up to date; none when no keeper
// follows that state.
const DiceJobIndex* kept_dice_job_index(const Json& state);

}  // namespace vornakel::domain
