/*
 * Tells whether some playback entry needs a tick, either by scanning the state or from a schedule
 * that avoids the scan. The schedule keeps its own ordered record of due times, completed marks
 * and held effects as they were last read, so it must be refreshed after an entry is added,
 * changed or removed. A recorded due time is only a hint: the entry in the state is looked at
 * again before it counts.
 */
#include "domain/automation/playback_schedule.hpp"

#include "domain/automation/automation_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

std::optional<std::size_t> collection_place(std::string_view collection) {
  for (std::size_t i = 0; i < playback_collections.size(); ++i)
    if (playback_collections[i] == collection) return i;
  return std::nullopt;
}

const Json* entry_of(const Json& state, std::size_t collection, std::string_view id) {
  const Json& entries = member_or_null(state, playback_collections[collection]);
  return entries.is_object() ? support::json_member(entries, id) : nullptr;
}

}  // namespace

bool playback_entries_need_tick(const Json& state, std::int64_t now) {
  for (std::string_view key : playback_collections)
    if (const Json& entries = member_or_null(state, key); entries.is_object())
      for (const auto& [id, entry] : entries.items())
        if (scheduled_entry_needs_tick(state, entry, now)) return true;
  return false;
}

void PlaybackSchedule::rebuild(const Json& state) {
  *this = PlaybackSchedule();
  for (std::string_view collection : playback_collections) rebuild(state, collection);
}

void PlaybackSchedule::rebuild(const Json& state, std::string_view collection) {
  const std::optional<std::size_t> place = collection_place(collection);
  if (!place) return;
  for (auto it = entries_.lower_bound(Key(*place, std::string())); it != entries_.end() && it->first.first == *place;) {
    // The key is copied and the iterator moved on first, because remove erases the element that
    // both would otherwise refer to.
    const Key key = it->first;
    ++it;
    remove(key.first, key.second);
  }
  const Json& entries = member_or_null(state, collection);
  if (!entries.is_object()) return;
  for (const auto& [id, entry] : entries.items()) add(*place, id, entry);
}

void PlaybackSchedule::refresh(const Json& state, std::string_view collection, std::string_view id) {
  const std::optional<std::size_t> place = collection_place(collection);
  if (!place) return;
  // The old reading has to go first, since emplace in add does not overwrite an existing key. An
  // entry that is gone from the state is only removed.
  remove(*place, id);
  if (const Json* entry = entry_of(state, *place, id)) add(*place, id, *entry);
}

bool PlaybackSchedule::needs_tick(const Json& state, std::int64_t now) const {
  if (!completed_.empty()) return true;
  // The walk goes from the earliest due time: with 900, 1500 and 2000 at now 1500, the first two
  // are looked up and 2000 ends the loop.
  for (const auto& [due, collection, id] : due_) {
    if (due > now) break;
    if (const Json* entry = entry_of(state, collection, id); entry != nullptr && scheduled_entry_needs_tick(state, *entry, now))
      return true;
  }
  return false;
}

void PlaybackSchedule::add(std::size_t collection, std::string_view id, const Json& entry) {
  // A completed entry is filed as completed even when it has a due time. One with neither is kept
  // in entries_ without a due or completed record, so it cannot make needs_tick true.
  const Read read{member_is_true(entry, "completed"), read_time(member_or_null(entry, "due_at")),
                  playback_collections[collection] == "effects" && member_is_true(entry, "_performance_pending")};
  entries_.emplace(Key(collection, std::string(id)), read);
  if (read.held) held_effects_.emplace(id);
  if (read.completed)
    completed_.emplace(collection, std::string(id));
  else if (read.due)
    due_.emplace(*read.due, collection, std::string(id));
}

void PlaybackSchedule::remove(std::size_t collection, std::string_view id) {
  const auto found = entries_.find(Key(collection, std::string(id)));
  if (found == entries_.end()) return;
  // The stored reading is used rather than the state, where due_at may have changed since; the old
  // record in due_ could not be found by the new time. As read refers into entries_, that erase
  // comes last.
  const Read& read = found->second;
  if (read.held) held_effects_.erase(found->first.second);
  if (read.completed)
    completed_.erase(found->first);
  else if (read.due)
    due_.erase(std::tuple<std::int64_t, std::size_t, std::string>(*read.due, collection, found->first.second));
  entries_.erase(found);
}

}  // namespace vornakel::domain
