#pragma once
// What the scheduler asks of a session's playback entries ("animations", "effects",
// "presentations") at every tick, kept beside the state so that an idle tick does not walk them
// all: the completed entries, the others that have a due time, in order of it, and the effects a
// performance holds. A tick then reads only the entries already due. It is derived from the state alone: read whole, then told
// of each entry (or collection) that may have changed.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "support/json.hpp"

namespace vornakel::domain {

// The state's collections of timed playback entries, in the order the scheduler completes them.
inline constexpr std::array<std::string_view, 3> playback_collections = {"animations", "effects", "presentations"};

// Whether any playback entry of `state` needs the tick at `now` (one completed, or one due
// whose scene a participant is present in), found by walking every entry.
bool playback_entries_need_tick(const Json& state, std::int64_t now);

class PlaybackSchedule {
 public:
  // Read from the state's collections whole (a collection that is no map holds none).
  void rebuild(const Json& state);
  // The collection `collection` of the state read again whole.
  void rebuild(const Json& state, std::string_view collection);
  // The entry `id` of the state's collection `collection` read again, whether it is there or gone.
  void refresh(const Json& state, std::string_view collection, std::string_view id);

  // What playback_entries_need_tick tells of `state` (the state the schedule follows).
  bool needs_tick(const Json& state, std::int64_t now) const;
  // Whether a performance holds an effect's clock ("_performance_pending").
  bool holds_effects() const { return !held_effects_.empty(); }

  bool operator==(const PlaybackSchedule&) const = default;

 private:
  // The collection's place in playback_collections, and the entry's id.
  using Key = std::pair<std::size_t, std::string>;
  struct Read {
    bool completed = false;
    std::optional<std::int64_t> due;
    bool held = false;
    bool operator==(const Read&) const = default;
  };
  void add(std::size_t collection, std::string_view id, const Json& entry);
  void remove(std::size_t collection, std::string_view id);

  std::map<Key, Read, std::less<>> entries_;
  std::set<Key, std::less<>> completed_;
  // Of the entries not completed, those with a due time, by (time, collection, id).
  std::set<std::tuple<std::int64_t, std::size_t, std::string>, std::less<>> due_;
  // The effects held by a performance.
  std::set<std::string, std::less<>> held_effects_;
};

}  // namespace vornakel::domain
