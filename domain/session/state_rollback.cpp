#include "domain/session/state_rollback.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// The works under way on this thread, the innermost first; writers of the members left in place
// tell those on their state.
thread_local StateRollback* innermost_rollback = nullptr;
// The write notes kept on this thread, the innermost first.
thread_local StateWriteNotes* innermost_notes = nullptr;

// A value holds its kind and a scalar or a pointer to what it owns, never a pointer into itself
// (unless the library's diagnostics make each value point at its parent), so a run of values in
// a list can move as bytes: a long list loses or regains its head in one move, not one move per
// element.
constexpr bool values_move_as_bytes = !JSON_DIAGNOSTICS;

// Removes the first `count` elements of `list` (at most its length).
void drop_list_head(Json::array_t& list, std::size_t count) {
  if constexpr (values_move_as_bytes) {
    const std::size_t size = list.size();
    Json* const values = list.data();
    // The values cut let go of what they own; the bytes of those after them move over them, and
    // the slots left behind at the end, whose values now stand further up, become empty values
    // again without letting go of anything, to be dropped with the list's tail.
    std::destroy_n(values, count);
    std::memmove(static_cast<void*>(values), static_cast<const void*>(values + count), (size - count) * sizeof(Json));
    for (std::size_t i = size - count; i < size; ++i) ::new (static_cast<void*>(values + i)) Json();
    list.resize(size - count);
  } else {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

// Puts `head` (emptied) before the elements of `list`.
void restore_list_head(Json::array_t& list, Json::array_t& head) {
  const std::size_t count = head.size();
  if (count == 0) return;
  if constexpr (values_move_as_bytes) {
    const std::size_t size = list.size();
    list.resize(size + count);
    Json* const values = list.data();
    // The empty values appended own nothing: the list's bytes move over them, and the slots left
    // at the front, whose values now stand further down, take the head.
    std::memmove(static_cast<void*>(values + count), static_cast<const void*>(values), size * sizeof(Json));
    for (std::size_t i = 0; i < count; ++i) ::new (static_cast<void*>(values + i)) Json(std::move(head[i]));
  } else {
    list.insert(list.begin(), std::make_move_iterator(head.begin()), std::make_move_iterator(head.end()));
  }
  head.clear();
}

std::atomic<std::uint64_t> history_edits{0};
std::atomic<bool> checks{false};

// The lists that grow with the session: appending to them needs no notice, so their lengths are
// taken when a work begins.
constexpr std::string_view lists_in_place[] = {"messages", "audit", "automation_logs", "history", "performance_cues",
                                               "outbox"};
// Room for the members a work's writers notice before the record of those kept grows.
constexpr std::size_t members_noticed_room = 12;
// The maps whose writers name the entries they write. Every other member is kept whole by the
// notice of its first writer.
constexpr std::string_view maps_in_place[] = {
    "dice_jobs", "operations", "timeline_receipts", "entity_revisions", "redo", "resource_acl",
    "runtime_objects", "runtime_spawned", "items",
    "participants", "characters", "participant_operation_revisions", "preferences", "avatar_motion_playbacks",
    "avatar_motion_render_refs", "channels", "handouts", "voice_channels", "area_membership", "settings", "scene_states", "leases",
    "timers", "animations", "effects", "presentations", "timelines",
    "variables", "external_events", "_physics_area_signatures",
    // Small records written field by field or channel by channel.
    "audio", "physics_diagnostics", "game_clock",
    // Given when the session starts and only read by its works.
    "assets", "asset_use_catalog", "_asset_use_sources", "_avatar_set_sources", "validated_model_clips",
    "character_acl", "personal_notes"};

// The same names by length, and where the names of each length begin: every notice and every
// reading of what a work wrote asks whether its member is one, and few names share a length.
constexpr std::size_t longest_map_in_place = std::ranges::max(maps_in_place, {}, &std::string_view::size).size();
constexpr auto maps_in_place_by_size = [] {
  std::array<std::string_view, std::size(maps_in_place)> names{};
  std::copy(std::begin(maps_in_place), std::end(maps_in_place), names.begin());
  std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  return names;
}();
constexpr auto maps_in_place_size_starts = [] {
  std::array<std::size_t, longest_map_in_place + 2> starts{};
  for (std::size_t size = 0; size < starts.size(); ++size)
    starts[size] = static_cast<std::size_t>(
        std::ranges::count_if(maps_in_place, [size](std::string_view name) { return name.size() < size; }));
  return starts;
}();

constexpr bool map_in_place(std::string_view key) {
  if (key.size() > longest_map_in_place) return false;
  for (std::size_t i = maps_in_place_size_starts[key.size()]; i < maps_in_place_size_starts[key.size() + 1]; ++i)
    if (maps_in_place_by_size[i] == key) return true;
  return false;
}
static_assert(!map_in_place("participant") && !map_in_place("participantz") && !map_in_place(""));
static_assert(std::ranges::all_of(maps_in_place, [](std::string_view key) { return map_in_place(key); }));
static_assert(!map_in_place("messages") && !map_in_place("document"));

// The few keepers one notice reaches (the notes and works under way on one state), held without
// a heap allocation while they fit.
template <class T>
class Keepers {
 public:
  void push_back(T value) {
    if (size_ < inline_.size()) inline_[size_] = value;
    else more_.push_back(value);
    ++size_;
  }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return i < inline_.size() ? inline_[i] : more_[i - inline_.size()]; }

 private:
  std::array<T, 6> inline_{};
  std::vector<T> more_;
  std::size_t size_ = 0;
};

// An entry written by a work is kept as it was by the notes under way that keep its map's values
// (the watches of a host) as well as by the work; where notes that outlive the work took their
// copy at the same notice, the work reads that copy instead of keeping its own. Each row names
// the work, the entry it keeps, the notes' copy of it and those notes.
struct Borrowed {
  const void* work;
  std::optional<Json>* kept;
  const std::optional<Json>* source;
  // The notes that hold `source`.
  const StateWriteNotes* lender;
};
thread_local std::vector<Borrowed> borrowed_entries;
// Past this many rows a work keeps its own copies again, so that reading a kept entry never
// walks a long list.
constexpr std::size_t borrowed_room = 32;
// The notes innermost when each work under way began: those and the notes around them outlive it.
thread_local std::vector<std::pair<const void*, const StateWriteNotes*>> notes_at_start;

// Notes inside notes that keep the same map's values keep an entry once between them: the
// innermost to take it holds the copy, and the others around it wait for it, filled when they are
// read (StateWriteNotes::on) or by a move when the holder ends. Each row names a waiting entry and
// its notes, and the copy it waits for and the notes that hold it (never a waiting entry).
struct Waiting {
  std::optional<Json>* entry;
  const StateWriteNotes* notes;
  std::optional<Json>* copy;
  const StateWriteNotes* holder;
};
thread_local std::vector<Waiting> waiting_entries;
// Past this many rows the notes copy for themselves again, so that their readers never walk a
// long list.
constexpr std::size_t waiting_room = 32;

// What a writer of an entry looked up just before its notice: the map state[key] (nullptr: none)
// and, when `entry_known`, the entry in it, so that the notice does not search for them again.
struct LookedUp {
  const Json* state;
  std::string_view key;
  Json* map;
  Json* entry;
  bool entry_known;
};
thread_local std::optional<LookedUp> looked_up;

// Tells the notice that follows what its writer found of state[key][entry].
void hand_to_notice(const Json& state, std::string_view key, Json* map, std::optional<Json*> found) {
  looked_up = LookedUp{&state, key, map, found.value_or(nullptr), found.has_value()};
}

// Where the value of the notes' entry at `entry` stands: the copy it waits for, or itself.
const std::optional<Json>* held_value(const std::optional<Json>* entry) {
  for (const Waiting& row : waiting_entries)
    if (row.entry == entry) return row.copy;
  return entry;
}

// The notes' copy a work reads for the entry it keeps at `kept` (nullptr: the work's own).
const std::optional<Json>* borrowed_source(const std::optional<Json>* kept) {
  for (const Borrowed& row : borrowed_entries)
    if (row.kept == kept) return held_value(row.source);
  return nullptr;
}

void forget_borrowed(const void* work) {
  std::erase_if(borrowed_entries, [work](const Borrowed& row) { return row.work == work; });
}

void forget_borrowed_entries(const std::map<std::string, std::optional<Json>, std::less<>>& entries) {
  if (borrowed_entries.empty()) return;
  for (const auto& [entry, kept] : entries)
    std::erase_if(borrowed_entries, [&kept](const Borrowed& row) { return row.kept == &kept; });
}

[[noreturn]] void unnoticed(std::string_view what, std::string_view key) {
  std::fprintf(stderr, "state rollback: %.*s \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(key.size()), key.data());
  std::abort();
}

}  // namespace

StateWriteNotes::StateWriteNotes() : enclosing_(innermost_notes) { innermost_notes = this; }

StateWriteNotes::StateWriteNotes(std::span<const std::string_view> values_of)
    : enclosing_(innermost_notes), all_values_(false), values_of_(values_of) {
  innermost_notes = this;
}

bool StateWriteNotes::keeps_value(std::string_view key) const {
  if (all_values_) return true;
  for (std::string_view name : values_of_)
    if (name == key) return true;
  return false;
}

StateWriteNotes::~StateWriteNotes() {
  if (innermost_notes == this) innermost_notes = enclosing_;
  // Notes that end before a work reading their copies: the work keeps its own from here on.
  if (!borrowed_entries.empty())
    std::erase_if(borrowed_entries, [this](const Borrowed& row) {
      if (row.lender != this) return false;
      *row.kept = *held_value(row.source);
      return true;
    });
  if (waiting_entries.empty()) return;
  // What these notes waited for is not needed any more; what notes around them wait for of these
  // goes to the first of them, which the others wait for from then on.
  std::erase_if(waiting_entries, [this](const Waiting& row) { return row.notes == this; });
  for (std::size_t i = 0; i < waiting_entries.size(); ++i) {
    Waiting& row = waiting_entries[i];
    if (row.holder != this) continue;
    for (std::size_t j = i + 1; j < waiting_entries.size(); ++j)
      if (waiting_entries[j].copy == row.copy) {
        waiting_entries[j].copy = row.entry;
        waiting_entries[j].holder = row.notes;
      }
    *row.entry = std::move(*row.copy);
    row.holder = nullptr;
  }
  std::erase_if(waiting_entries, [](const Waiting& row) { return row.holder == nullptr; });
}

const StateWriteNotes::Written* StateWriteNotes::on(const Json& state) const {
  // The entries these notes wait for are copied where they are read. An entry first named after
  // this call is read by calling again: until then it may stand as a null.
  if (!waiting_entries.empty())
    std::erase_if(waiting_entries, [this](const Waiting& row) {
      if (row.notes != this) return false;
      *row.entry = *row.copy;
      return true;
    });
  const auto found = written_.find(&state);
  return found != written_.end() ? &found->second : nullptr;
}

std::span<const std::set<std::string, std::less<>>> StateWriteNotes::closed_subtrees(const Json& state) const {
  const auto found = closed_.find(&state);
  if (found == closed_.end()) return {};
  return found->second;
}

void note_closed_subtree(const Json& state, const std::set<std::string, std::less<>>& ids) {
  for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_)
    notes->closed_[&state].push_back(ids);
}

void StateRollback::check_notices(bool on) { checks.store(on, std::memory_order_relaxed); }

StateRollback::StateRollback(Json& state, bool keep_document, bool keep_receipts)
    : StateRollback(state, keep_document, keep_receipts, Compared::stored_items) {}

StateRollback::StateRollback(Json& state, bool keep_document, bool keep_receipts, Compared compared)
    : state_(state), keep_document_(keep_document && state.is_object()),
      keep_receipts_(keep_receipts && state.is_object()), compares_(compared == Compared::stored_items) {
  if (!state.is_object()) {
    whole_state_ = true;
    before_ = state;
  } else {
    // The lists only appended to give no notice: their lengths are taken now. Every other
    // member is taken when its first writer gives notice; room is made for the few a command
    // writes, so the records kept are not moved as they come.
    in_place_.reserve(std::size(lists_in_place) + members_noticed_room);
    for (std::string_view key : lists_in_place) {
      const Json* value = support::json_member(state, key);
      InPlace& list = in_place_.emplace_back();
      list.key = key;
      if (value == nullptr) {
        list.absent = true;
      } else if (!value->is_array()) {
        list.whole = *value;
      } else {
        list.list = true;
        list.length = value->size();
        list.kept_from = list.length;
      }
    }
  }
  // The entries a work keeps stay where they are while its records move (see borrowed_entries).
  static_assert(std::is_nothrow_move_constructible_v<InPlace>);
  notes_at_start.emplace_back(this, innermost_notes);
  if (checks.load(std::memory_order_relaxed)) checked_copy_ = state;
  if (!keep_document_)
    for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_)
      notes->written_[&state].document = true;
  enclosing_ = innermost_rollback;
  innermost_rollback = this;
}

StateRollback::~StateRollback() {
  if (innermost_rollback == this) innermost_rollback = enclosing_;
  std::erase_if(notes_at_start, [this](const auto& row) { return row.first == this; });
  if (!settled_) put_back();
  forget_borrowed(this);
  if (!settled_ && checked_copy_ && !support::json_equal(state_, *checked_copy_))
    unnoticed("a refusal did not put back", "state");
}

namespace {

// The layers of objects the stored-item guard compares (see StateRollback::found_object).
constexpr std::string_view object_layers[] = {"document", "runtime_objects", "runtime_spawned"};

const Json* entry_of(const Json& map, std::string_view id) {
  return map.is_object() ? support::json_member(map, id) : nullptr;
}

// An entry a work kept as it was (nullptr: it was not there), read where it is held.
const Json* kept_value(const std::optional<Json>& kept) {
  const std::optional<Json>* source = borrowed_source(&kept);
  const std::optional<Json>& found = source != nullptr ? *source : kept;
  return found ? &*found : nullptr;
}

// Calls `each` with the id of every object the items list.
template <class Each>
void for_item_objects(const std::vector<const Json*>& items, Each&& each) {
  for (const Json* item : items)
    if (const Json& ids = member_or_null(*item, "object_ids"); ids.is_array())
      for (const Json& id : ids)
        if (const std::string* text = support::json_string(id)) each(*text);
}

}  // namespace

std::vector<const Json*> StateRollback::found_items() const {
  std::vector<const Json*> items;
  const InPlace* member = in_place("items");
  if (member != nullptr && member->absent) return items;
  const Json& now = member != nullptr && member->whole ? *member->whole : member_or_null(state_, "items");
  if (!now.is_object()) return items;
  const bool named = member != nullptr && !member->whole;
  for (const auto& [key, item] : now.items())
    if (!named || !member->entries.contains(key)) items.push_back(&item);
  if (named)
    for (const auto& [key, kept] : member->entries)
      if (const Json* item = kept_value(kept)) items.push_back(item);
  return items;
}

bool StateRollback::layer_found(std::string_view layer) const {
  if (const InPlace* member = in_place(layer)) return !member->absent;
  return support::json_member(state_, layer) != nullptr;
}

const Json* StateRollback::found_object(std::string_view layer, std::string_view id) const {
  if (layer != "document") return found_entry(layer, id);
  const InPlace* member = in_place("document");
  if (member != nullptr) {
    if (member->absent) return nullptr;
    if (member->whole) return entry_of(member_or_null(*member->whole, "objects"), id);
    if (const auto kept = member->entries.find("objects"); kept != member->entries.end()) {
      const Json* objects = kept_value(kept->second);
      return objects != nullptr ? entry_of(*objects, id) : nullptr;
    }
    if (const auto collection = member->nested.find("objects"); collection != member->nested.end())
      if (const auto kept = collection->second.find(id); kept != collection->second.end()) return kept_value(kept->second);
  }
  return entry_of(member_or_null(member_or_null(state_, "document"), "objects"), id);
}

bool StateRollback::object_written(std::string_view layer, std::string_view id) const {
  const InPlace* member = in_place(layer);
  if (member == nullptr) return false;
  if (member->absent || member->whole) return true;
  if (layer != "document") return member->entries.contains(id);
  if (member->entries.contains("objects")) return true;
  const auto collection = member->nested.find("objects");
  return collection != member->nested.end() && collection->second.contains(id);
}

const Json& StateRollback::before() const {
  if (!compares_ && !whole_state_) unnoticed("a work that compares nothing was asked for", "before");
  if (whole_state_) return before_;
  if (compared_) return *compared_;
  // The stored items' objects as they were: those the work wrote as it kept them, the others
  // where they stand.
  Json& kept = compared_.emplace(Json::object());
  const std::vector<const Json*> items = found_items();
  if (items.empty()) return kept;
  for (std::string_view layer : object_layers) {
    if (!(layer_found(layer) || (layer == "document" && keep_document_))) continue;
    Json objects = Json::object();
    for_item_objects(items, [&](const std::string& id) {
      if (const Json* object = found_object(layer, id)) objects.get_ref<Json::object_t&>().insert_or_assign(id, *object);
    });
    if (layer == "document")
      kept["document"] = support::JsonObjectBuilder().add("objects", std::move(objects)).take();
    else
      kept[std::string(layer)] = std::move(objects);
  }
  return kept;
}

const Json& StateRollback::compared_members() const {
  if (whole_state_ || compared_) return before();
  if (!compares_) unnoticed("a work that compares nothing was asked for", "before");
  // Where the work wrote none of the stored items' objects, they stand as they were.
  bool written = false;
  for_item_objects(found_items(), [&](const std::string& id) {
    for (std::string_view layer : object_layers) written = written || object_written(layer, id);
  });
  return written ? before() : state_;
}

// A settled work is put back no more: what is written after keeps nothing of its own (the notes
// under way, and the works around it, still keep theirs).
void StateRollback::settle() {
  settled_ = true;
  if (checked_copy_) check_notices_kept();
}

void StateRollback::put_back() {
  if (whole_state_ || !state_.is_object()) {
    if (whole_state_) state_ = std::move(before_);
    return;
  }
  // Of the members whose writers gave notice, what changed.
  for (InPlace& member : in_place_) {
    if (member.absent) {
      state_.erase(member.key);
      continue;
    }
    if (member.whole) {
      state_[member.key] = std::move(*member.whole);
      continue;
    }
    Json& value = state_[member.key];
    if (member.list && member.cut > 0) {
      // What was cut comes back: the notes no longer tell where the list's elements stand.
      for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_)
        if (const auto written = notes->written_.find(&state_); written != notes->written_.end())
          written->second.cut_heads.erase(member.key);
      // The works around this one counted the same cut and kept what it took: once it stands in
      // the list again their records no longer match it, so each keeps the list as it found it
      // whole, read while the records still match.
      for (StateRollback* work = enclosing_; work != nullptr; work = work->enclosing_) {
        if (&work->state_ != &state_ || work->settled_) continue;
        InPlace* around = work->in_place(member.key);
        if (around == nullptr || around->whole || around->absent || !around->list) continue;
        around->whole = as_found(value, *around);
      }
    }
    if (member.list) {
      if (value.is_array()) put_back_list(value.get_ref<Json::array_t&>(), member);
      continue;
    }
    // A map: its entries, and of a map of maps (the document, the variables) the entries of the
    // maps in it.
    if (value.is_object()) put_back_document(value, member);
  }
}

void StateRollback::put_back_entries(Json& map, Entries& entries) {
  for (auto& [entry, found] : entries) {
    if (const std::optional<Json>* source = borrowed_source(&found))
      map[entry] = **source;
    else if (found)
      map[entry] = std::move(*found);
    else
      map.erase(entry);
  }
}

void StateRollback::put_back_list(Json::array_t& list, InPlace& member) {
  // What stands at the front of the list of what was found (after those cut from its head), as
  // found but for the elements edited one by one; after it the kept tail, before it the head.
  const std::size_t standing = member.standing();
  if (list.size() > standing) list.resize(standing);
  if (member.kept_from < member.length)
    for (Json& element : member.tail.get_ref<Json::array_t&>()) list.push_back(std::move(element));
  if (member.head.is_array()) restore_list_head(list, member.head.get_ref<Json::array_t&>());
  for (auto& [index, element] : member.elements)
    if (index < list.size()) list[index] = std::move(element);
}

void StateRollback::put_back_document(Json& document, InPlace& member) {
  for (auto& [collection, entries] : member.nested) {
    if (member.entries.contains(collection)) continue;  // the whole collection goes back below
    if (Json* map = support::json_member(document, collection); map != nullptr && map->is_object())
      put_back_entries(*map, entries);
  }
  put_back_entries(document, member.entries);
}

// Every member left in place is as it was but where a notice was given.
void StateRollback::check_notices_kept() const {
  const Json& found = *checked_copy_;
  if (!support::json_equal(member_or_null(state_, "base_document"), member_or_null(found, "base_document")))
    unnoticed("a work wrote", "base_document");
  if (keep_document_ && !support::json_equal(member_or_null(state_, "document"), member_or_null(found, "document")))
    unnoticed("a work wrote", "document");
  // The entries of `now` and `then` are alike but those named.
  const auto entries_alike = [](const Json& now, const Json& then, const Entries& named, std::string_view key) {
    for (const Json* side : {&now, &then})
      for (const auto& [entry, value] : side->items())
        if (!named.contains(entry)) {
          const Json* a = support::json_member(now, entry);
          const Json* b = support::json_member(then, entry);
          if ((a == nullptr) != (b == nullptr) || (a != nullptr && !support::json_equal(*a, *b)))
            unnoticed("a work wrote an entry without notice in", key);
        }
  };
  // A member no writer named is as it was.
  for (const Json* side : {static_cast<const Json*>(&state_), &found})
    for (const auto& [key, value] : side->items()) {
      if (kept_in_place(key) || in_place(key) != nullptr) continue;
      const Json* a = support::json_member(state_, key);
      const Json* b = support::json_member(found, key);
      if ((a == nullptr) != (b == nullptr) || (a != nullptr && !support::json_equal(*a, *b)))
        unnoticed("a work wrote without notice", key);
    }
  for (const InPlace& member : in_place_) {
    if (member.whole || member.absent) continue;
    const Json& now = member_or_null(state_, member.key);
    const Json& then = member_or_null(found, member.key);
    if (member.list) {
      const std::size_t kept = std::min(member.length, member.kept_from);
      if (!now.is_array() || now.size() < member.standing()) unnoticed("a work cut or replaced", member.key);
      for (std::size_t i = member.cut; i < kept; ++i)
        if (!member.elements.contains(i) && !support::json_equal(now[i - member.cut], then[i]))
          unnoticed("a work edited without notice", member.key);
      continue;
    }
    if (!now.is_object()) unnoticed("a work replaced without notice", member.key);
    // Of a map of maps, the maps in it compared entry by entry where their entries were named.
    Entries named = member.entries;
    for (const auto& [collection, entries] : member.nested) {
      if (member.entries.contains(collection)) continue;
      named.emplace(collection, std::nullopt);
      const Json& a = member_or_null(now, collection);
      const Json& b = member_or_null(then, collection);
      if (!a.is_object() || !b.is_object()) unnoticed("a work replaced without notice", collection);
      entries_alike(a, b, entries, collection);
    }
    entries_alike(now, then, named, member.key);
  }
}

bool StateRollback::kept_in_place(std::string_view key) const {
  return key == "base_document" || (keep_receipts_ && key == "operations") || (keep_document_ && key == "document");
}

StateRollback::InPlace* StateRollback::in_place(std::string_view key) {
  for (InPlace& member : in_place_)
    if (member.key == key) return &member;
  return nullptr;
}

Json StateRollback::found_member(std::string_view key) const {
  if (whole_state_) return member_or_null(before_, key);
  const InPlace* member = in_place(key);
  if (member == nullptr) return member_or_null(state_, key);
  if (member->absent) return Json();
  if (member->whole) return *member->whole;
  InPlace kept = *member;
  if (!borrowed_entries.empty()) {
    auto copy = kept.entries.begin();
    for (const auto& [entry, found] : member->entries) {
      if (const std::optional<Json>* source = borrowed_source(&found)) copy->second = *source;
      ++copy;
    }
  }
  return as_found(member_or_null(state_, key), kept);
}

const Json& StateRollback::found_value(std::string_view key) const {
  if (whole_state_) return member_or_null(before_, key);
  const InPlace* member = in_place(key);
  if (member == nullptr) return member_or_null(state_, key);
  if (member->absent) return support::null_json();
  if (member->whole) return *member->whole;
  return member_or_null(state_, key);
}

StateRollback::InPlace* StateRollback::notice_member(std::string_view key) {
  if (whole_state_ || kept_in_place(key)) return nullptr;
  if (InPlace* member = in_place(key)) return member;
  const Json* value = support::json_member(state_, key);
  InPlace& member = in_place_.emplace_back();
  member.key = key;
  if (value == nullptr)
    member.absent = true;
  else if (value->is_object() && (map_in_place(key) || key == "document"))
    member.document = key == "document";
  else
    member.whole = *value;
  return &member;
}

const StateRollback::InPlace* StateRollback::in_place(std::string_view key) const {
  for (const InPlace& member : in_place_)
    if (member.key == key) return &member;
  return nullptr;
}

// The member as the work found it: a list without what was appended and with its edited
// elements as they were, a map or the document with the entries written put back.
Json StateRollback::as_found(const Json& value, InPlace& member) {
  Json found;
  if (member.list) {
    found = Json::array();
    if (value.is_array()) {
      if (member.head.is_array())
        for (Json& element : member.head.get_ref<Json::array_t&>()) found.push_back(std::move(element));
      const std::size_t standing = member.standing();
      for (std::size_t i = 0; i < standing && i < value.size(); ++i) {
        const auto kept = member.elements.find(i + member.cut);
        found.push_back(kept != member.elements.end() ? std::move(kept->second) : value[i]);
      }
      if (member.kept_from < member.length)
        for (Json& element : member.tail.get_ref<Json::array_t&>()) found.push_back(std::move(element));
    }
  } else {
    found = value;
    if (found.is_object()) put_back_document(found, member);
  }
  forget_borrowed_entries(member.entries);
  member.entries.clear();
  member.elements.clear();
  member.nested.clear();
  member.tail = Json();
  member.kept_from = member.length;
  member.head = Json();
  member.cut = 0;
  return found;
}

void StateRollback::notice_replaced(Json& state, std::string_view key, std::optional<std::size_t> cut) {
  for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_) {
    StateWriteNotes::Written& written = notes->written_[&state];
    // A member handed out again is found without making a node for its name first.
    auto named = written.replaced.lower_bound(key);
    const bool first = named == written.replaced.end() || *named != key;
    if (first) written.replaced.emplace_hint(named, key);
    if (!cut) {
      if (!written.cut_heads.empty())
        if (const auto counted = written.cut_heads.find(key); counted != written.cut_heads.end())
          written.cut_heads.erase(counted);
    } else if (first) {
      written.cut_heads.emplace(std::string(key), *cut);
    } else if (const auto counted = written.cut_heads.find(key); counted != written.cut_heads.end()) {
      counted->second += *cut;
    }
  }
}

Json* member_for_replace(Json& state, std::string_view key) {
  Json* value = state.is_object() ? support::json_member(state, key) : nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    StateRollback::InPlace* member = work->notice_member(key);
    if (member == nullptr || member->whole || member->absent) continue;
    member->whole = StateRollback::as_found(value != nullptr ? *value : Json(), *member);
  }
  return value;
}

Json& member_for_write(Json& state, std::string_view key) {
  if (!state.is_object()) state = Json::object();
  // A notice leaves the state's members where they stand: the member found is the one handed out.
  if (Json* found = member_for_replace(state, key)) return *found;
  return state[std::string(key)];
}

void erase_member_for_write(Json& state, std::string_view key) {
  if (!state.is_object() || support::json_member(state, key) == nullptr) return;
  member_for_replace(state, key);
  state.erase(std::string(key));
}

Json* list_element_for_edit(Json& state, std::string_view key, std::size_t index) {
  Json* list = state.is_object() ? support::json_member(state, key) : nullptr;
  if (list == nullptr || !list->is_array() || index >= list->size()) return nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    StateRollback::InPlace* member = work->notice_member(key);
    if (member == nullptr || member->whole || member->absent || !member->list) continue;
    // An element the work appended, or one kept with the tail, needs nothing more. Indices
    // count from the start of the list found, before its head was cut.
    const std::size_t found = index + member->cut;
    if (found >= member->length || found >= member->kept_from || member->elements.contains(found)) continue;
    member->elements.emplace(found, (*list)[index]);
  }
  return &(*list)[index];
}

Json* list_tail_for_edit(Json& state, std::string_view key, std::size_t from) {
  Json* list = state.is_object() ? support::json_member(state, key) : nullptr;
  if (list == nullptr || !list->is_array()) return nullptr;
  StateRollback::notice_replaced(state, key);
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    StateRollback::InPlace* member = work->notice_member(key);
    if (member == nullptr || member->whole || member->absent || !member->list) continue;
    const std::size_t start = std::min(from + member->cut, member->length);
    if (start >= member->kept_from) continue;
    // Nothing before the kept tail was removed or moved, so what stands there is as found but
    // for the elements edited one by one.
    Json kept = Json::array();
    for (std::size_t i = start; i < member->kept_from; ++i) {
      const auto edited = member->elements.find(i);
      if (edited != member->elements.end()) {
        kept.push_back(std::move(edited->second));
        member->elements.erase(edited);
      } else {
        kept.push_back((*list)[i - member->cut]);
      }
    }
    if (member->tail.is_array())
      for (Json& element : member->tail.get_ref<Json::array_t&>()) kept.push_back(std::move(element));
    member->tail = std::move(kept);
    member->kept_from = start;
  }
  return list;
}

void cut_list_head_for_write(Json& state, std::string_view key, std::size_t count) {
  Json* list = state.is_object() ? support::json_member(state, key) : nullptr;
  if (list == nullptr || !list->is_array()) return;
  count = std::min(count, list->size());
  if (count == 0) return;
  StateRollback::notice_replaced(state, key, count);
  std::vector<StateRollback::InPlace*> keeping;
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    StateRollback::InPlace* member = work->notice_member(key);
    if (member == nullptr || member->whole || member->absent || !member->list) continue;
    keeping.push_back(member);
  }
  Json::array_t& elements = list->get_ref<Json::array_t&>();
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t k = 0; k < keeping.size(); ++k) {
      StateRollback::InPlace& member = *keeping[k];
      // Only what was found, and is not kept already with the tail, is kept here.
      const std::size_t found = member.cut + i;
      if (found >= std::min(member.length, member.kept_from)) continue;
      Json& head = member.head;
      if (const auto edited = member.elements.find(found); edited != member.elements.end()) {
        head.push_back(std::move(edited->second));
        member.elements.erase(edited);
      } else if (k + 1 == keeping.size()) {
        head.push_back(std::move(elements[i]));  // the last to keep it: the list lets it go
      } else {
        head.push_back(elements[i]);
      }
    }
  for (StateRollback::InPlace* member : keeping) member->cut += count;
  drop_list_head(elements, count);
}

Json* messages_for_edit(Json& state) {
  Json* messages = state.is_object() ? support::json_member(state, "messages") : nullptr;
  if (messages == nullptr || !messages->is_array()) return nullptr;
  history_edits.fetch_add(1, std::memory_order_relaxed);
  return member_for_replace(state, "messages");
}

Json* message_for_edit(Json& state, std::size_t index) {
  Json* message = list_element_for_edit(state, "messages", index);
  if (message != nullptr) history_edits.fetch_add(1, std::memory_order_relaxed);
  return message;
}

Json* messages_from_for_edit(Json& state, std::size_t from) {
  Json* messages = list_tail_for_edit(state, "messages", from);
  if (messages != nullptr) history_edits.fetch_add(1, std::memory_order_relaxed);
  return messages;
}

void document_entry_for_write(const Json& document, std::string_view collection, std::string_view id) {
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (!work->state_.is_object() || support::json_member(work->state_, "document") != &document) continue;
    for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_) {
      auto& named = notes->written_[&work->state_].document_entries;
      auto entries = named.find(collection);
      if (entries == named.end()) entries = named.emplace(std::string(collection), std::set<std::string, std::less<>>{}).first;
      if (!entries->second.contains(id)) entries->second.emplace(id);
    }
    StateRollback::InPlace* member = work->notice_member("document");
    if (member == nullptr || member->whole || member->absent || !member->document) continue;
    const std::string_view name = collection == "document" ? id : collection;
    if (member->entries.contains(name)) continue;
    const Json* found = support::json_member(document, name);
    if (collection == "document" || found == nullptr || !found->is_object()) {
      // The member kept whole: as found, with any of its entries written before put back.
      std::optional<Json> kept;
      if (found != nullptr) {
        kept = *found;
        if (const auto written = member->nested.find(name); written != member->nested.end()) {
          if (kept->is_object()) StateRollback::put_back_entries(*kept, written->second);
          member->nested.erase(written);
        }
      }
      member->entries.emplace(std::string(name), std::move(kept));
      continue;
    }
    StateRollback::Entries& entries = member->nested[std::string(collection)];
    if (entries.contains(id)) continue;
    const Json* entry = support::json_member(*found, id);
    entries.emplace(std::string(id), entry != nullptr ? std::optional<Json>(*entry) : std::nullopt);
  }
}

Json* variables_for_write(Json& state, std::string_view scope, std::string_view key) {
  if (!state.is_object() && !state.is_null()) return nullptr;
  const Json* variables = state.is_object() ? support::json_member(state, "variables") : nullptr;
  if (variables != nullptr && !variables->is_object() && !variables->is_null()) return nullptr;
  const Json* scoped = variables != nullptr && variables->is_object() ? support::json_member(*variables, scope) : nullptr;
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    StateRollback::InPlace* member = work->notice_member("variables");
    if (member == nullptr || member->whole || member->absent || member->list || member->entries.contains(scope)) continue;
    if (scoped == nullptr || !scoped->is_object()) {
      member->nested.erase(std::string(scope));
      member->entries.emplace(std::string(scope), scoped != nullptr ? std::optional<Json>(*scoped) : std::nullopt);
      continue;
    }
    StateRollback::Entries& entries = member->nested[std::string(scope)];
    if (entries.contains(key)) continue;
    const Json* found = support::json_member(*scoped, key);
    entries.emplace(std::string(key), found != nullptr ? std::optional<Json>(*found) : std::nullopt);
  }
  Json* all = object_member_for_write(state, "variables");
  if (all == nullptr) return nullptr;
  Json& map = (*all)[std::string(scope)];
  if (!map.is_object()) map = Json::object();
  return &map;
}

void StateRollback::notice_entry(Json& state, std::string_view key, std::string_view entry, Json* taken) {
  Json* map = nullptr;
  Json* found = nullptr;
  // The lookup a writer made just before is taken when it is of this map.
  std::optional<LookedUp> looked = std::exchange(looked_up, std::nullopt);
  if (looked && looked->state == &state && looked->key.data() == key.data() && looked->key.size() == key.size()) {
    map = looked->map;
    found = looked->entry_known ? looked->entry
                                : map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  } else {
    map = state.is_object() ? support::json_member(state, key) : nullptr;
    found = map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  }
  // Every keeper that keeps the entry's value gets a copy of it, but the last, which takes it when
  // the caller gives it up.
  Keepers<std::optional<Json>*> keepers;
  // Of the notes keeping the entry's value from this notice on, the outermost and its entry, and
  // the innermost, which holds the copy the others wait for.
  const StateWriteNotes* lender = nullptr;
  std::optional<Json>* lent = nullptr;
  const StateWriteNotes* holder = nullptr;
  std::optional<Json>* held = nullptr;
  for (StateWriteNotes* notes = innermost_notes; notes != nullptr; notes = notes->enclosing_) {
    auto& maps = notes->written_[&state].entries;
    auto map_written = maps.lower_bound(key);
    if (map_written == maps.end() || map_written->first != key)
      map_written = maps.emplace_hint(map_written, std::string(key), StateWriteNotes::Entries{});
    StateWriteNotes::Entries& written = map_written->second;
    const auto at = written.lower_bound(entry);
    if (at != written.end() && at->first == entry) continue;
    const bool valued = found != nullptr && notes->keeps_value(key);
    std::optional<Json>& kept =
        written.emplace_hint(at, std::string(entry), found == nullptr ? std::nullopt : std::optional<Json>(Json()))
            ->second;
    if (valued) {
      if (held != nullptr && waiting_entries.size() < waiting_room) {
        waiting_entries.push_back({&kept, notes, held, holder});
      } else {
        keepers.push_back(&kept);
        if (held == nullptr) {
          holder = notes;
          held = &kept;
        }
      }
      lender = notes;
      lent = &kept;
    }
  }
  // A work reads an entry as the notes that outlive it keep it, rather than keeping a copy of its
  // own (a refusal copies it back from there); an entry of a map of maps written entry by entry
  // before it keeps itself.
  const auto outlives = [lender](const StateRollback* work) {
    if (lender == nullptr) return false;
    for (const auto& [started, innermost] : notes_at_start)
      if (started == work)
        for (const StateWriteNotes* notes = innermost; notes != nullptr; notes = notes->enclosing_)
          if (notes == lender) return true;
    return false;
  };
  const bool lends = lent != nullptr;
  Keepers<std::pair<std::optional<Json>*, StateRollback::InPlace*>> works;
  for (StateRollback* work = innermost_rollback; work != nullptr; work = work->enclosing_) {
    if (&work->state_ != &state || work->settled_) continue;
    // A map missing or of another kind is kept whole by its first notice.
    StateRollback::InPlace* member = work->notice_member(key);
    if (member == nullptr || member->whole || member->absent || member->list) continue;
    const auto at = member->entries.lower_bound(entry);
    if (at != member->entries.end() && at->first == entry) continue;
    std::optional<Json>& kept =
        member->entries.emplace_hint(at, std::string(entry), found != nullptr ? std::optional<Json>(Json()) : std::nullopt)
            ->second;
    if (found != nullptr) {
      if (lends && borrowed_entries.size() < borrowed_room && member->nested.empty() && outlives(work))
        borrowed_entries.push_back({work, &kept, lent, lender});
      else
        keepers.push_back(&kept);
    }
    works.push_back({&kept, member});
  }
  for (std::size_t i = 0; i < keepers.size(); ++i) {
    if (i + 1 == keepers.size() && taken == found && taken != nullptr)
      **keepers[i] = std::move(*taken);
    else
      **keepers[i] = *found;
  }
  for (std::size_t i = 0; i < works.size(); ++i) {
    auto& [kept, member] = works[i];
    // An entry of a map of maps written entry by entry before: as found, those put back.
    if (const auto written = member->nested.find(entry); written != member->nested.end()) {
      if (*kept && (*kept)->is_object()) StateRollback::put_back_entries(**kept, written->second);
      member->nested.erase(written);
    }
  }
}

Json* entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  if (!state.is_object() && !state.is_null()) return nullptr;
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  if (map != nullptr && !map->is_object() && !map->is_null()) return nullptr;
  hand_to_notice(state, key, map, std::nullopt);
  StateRollback::notice_entry(state, key, entry);
  // A notice keeps what it found and leaves the state as it stands: a map already there is the
  // one handed out.
  if (map != nullptr && map->is_object()) return map;
  return object_member_for_write(state, key);
}

Json& object_entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* found = state.is_object() ? support::json_member(state, key) : nullptr;
  if (found != nullptr && !found->is_object() && !found->is_null()) *member_for_replace(state, key) = Json::object();
  Json* map = entry_for_write(state, key, entry);
  if (map == nullptr) return state[std::string(key)][std::string(entry)];
  return (*map)[std::string(entry)];
}

Json* existing_entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  Json* found = map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  if (found != nullptr) {
    hand_to_notice(state, key, map, found);
    StateRollback::notice_entry(state, key, entry);
  }
  return found;
}

Json* replace_entry_for_write(Json& state, std::string_view key, std::string_view entry, Json value) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  Json* found = map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  if (found == nullptr) return nullptr;
  hand_to_notice(state, key, map, found);
  StateRollback::notice_entry(state, key, entry, found);
  *found = std::move(value);
  return found;
}

bool erase_entry_for_write(Json& state, std::string_view key, std::string_view entry) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  Json* found = map != nullptr && map->is_object() ? support::json_member(*map, entry) : nullptr;
  if (found == nullptr) return false;
  hand_to_notice(state, key, map, found);
  StateRollback::notice_entry(state, key, entry, found);
  Json::object_t& members = *map->get_ptr<Json::object_t*>();
  members.erase(members.find(entry));
  return true;
}

void assign_entries_for_write(Json& state, std::string_view key, Json value) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  if (map == nullptr || !map->is_object() || !value.is_object()) {
    member_for_write(state, key) = std::move(value);
    return;
  }
  std::vector<std::string> gone;
  for (const auto& [id, entry] : map->items())
    if (support::json_member(value, id) == nullptr) gone.push_back(id);
  for (const std::string& id : gone) erase_entry_for_write(state, key, id);
  for (auto& [id, entry] : value.get_ref<Json::object_t&>()) {
    if (const Json* old = support::json_member(*map, id)) {
      if (!support::json_equal(*old, entry)) replace_entry_for_write(state, key, id, std::move(entry));
    } else if (Json* written = entry_for_write(state, key, id)) {
      (*written)[id] = std::move(entry);
    }
  }
}

const Json* StateRollback::found_entry(std::string_view key, std::string_view id) const {
  if (whole_state_) return entry_of(member_or_null(before_, key), id);
  const InPlace* member = in_place(key);
  if (member == nullptr) return entry_of(member_or_null(state_, key), id);
  if (member->absent) return nullptr;
  if (member->whole) return entry_of(*member->whole, id);
  if (const auto kept = member->entries.find(id); kept != member->entries.end()) return kept_value(kept->second);
  return entry_of(member_or_null(state_, key), id);
}

bool StateRollback::unnoticed_map(std::string_view key) const {
  if (whole_state_ || in_place(key) != nullptr) return false;
  const Json* value = support::json_member(state_, key);
  return value != nullptr && value->is_object() && (map_in_place(key) || key == "document");
}

const Json& StateRollback::found_map(std::string_view key) const {
  if (whole_state_) return member_or_null(before_, key);
  const InPlace* member = in_place(key);
  if (member == nullptr) return unnoticed_map(key) ? support::null_json() : member_or_null(state_, key);
  if (member->absent) return support::null_json();
  if (member->whole) return *member->whole;
  return member->list ? member_or_null(state_, key) : support::null_json();
}

const Json* StateBefore::find_entry(std::string_view key, std::string_view id) const {
  return work_ != nullptr ? work_->found_entry(key, id) : entry_of(member_or_null(*whole_, key), id);
}

const Json& StateBefore::entry(std::string_view key, std::string_view id) const {
  const Json* found = find_entry(key, id);
  return found != nullptr ? *found : support::null_json();
}

std::optional<std::vector<std::string>> StateBefore::changed_entries(std::string_view key) const {
  if (work_ == nullptr) return std::nullopt;
  return work_->written_entries(key);
}

const Json& StateBefore::member(std::string_view key) const {
  return work_ != nullptr ? work_->found_value(key) : member_or_null(*whole_, key);
}

const Json& StateBefore::map(std::string_view key) const {
  return work_ != nullptr ? work_->found_map(key) : member_or_null(*whole_, key);
}

std::optional<std::vector<std::string>> StateRollback::written_entries(std::string_view key) const {
  if (whole_state_) return std::nullopt;
  const InPlace* member = in_place(key);
  if (member == nullptr) {
    // A map no writer named is as it was.
    const Json* value = support::json_member(state_, key);
    if (value != nullptr && value->is_object() && (map_in_place(key) || key == "document"))
      return std::vector<std::string>();
    return std::nullopt;
  }
  if (member->whole || member->absent || member->list) return std::nullopt;
  // The entries named and the maps of a map of maps written entry by entry, each in key order:
  // merged in that order.
  std::vector<std::string> ids;
  ids.reserve(member->entries.size() + member->nested.size());
  auto nested = member->nested.begin();
  for (const auto& [id, found] : member->entries) {
    for (; nested != member->nested.end() && nested->first < id; ++nested) ids.push_back(nested->first);
    if (nested != member->nested.end() && nested->first == id) ++nested;
    ids.push_back(id);
  }
  for (; nested != member->nested.end(); ++nested) ids.push_back(nested->first);
  return ids;
}

std::uint64_t chat_history_edit_count() { return history_edits.load(std::memory_order_relaxed); }

}  // namespace vornakel::domain
