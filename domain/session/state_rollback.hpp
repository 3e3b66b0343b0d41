#pragma once
// Work on a session state in place that is put back when it is refused. A copy of the whole
// state for every operation costs the document, the base document, every receipt and the whole
// chat; this copies nothing when it begins but the lengths of the lists only appended to, and
// leaves every member in place: those the work cannot have written when it is refused
// ("base_document", and when the caller says so "document" and "operations"), and every other
// member, whose writers give notice first. Of those, a refusal puts back only what changed: the
// entries of a map (or of the document's collections) as they were when first written, a list
// cut back to the length it had with the elements edited in place as they were, and any other
// member (a counter, a text, a small record, a map of another kind) replaced, added or removed
// as it was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

class StateRollback {
 public:
  // `keep_document`: the work never writes "document" (otherwise its writers name each entry
  // first, as document_entry_for_write). `keep_receipts`: "operations" is written, if at all,
  // only once nothing can refuse any more. "base_document" is never written.
  StateRollback(Json& state, bool keep_document, bool keep_receipts);
  // What a work keeps of the state before it for the steps that compare it after: the stored
  // items' objects (see before()), or nothing, for a work no step compares (a gimmick's run
  // inside a command: the command's own work compares what it ran).
  enum class Compared { stored_items, nothing };
  StateRollback(Json& state, bool keep_document, bool keep_receipts, Compared compared);
  StateRollback(const StateRollback&) = delete;
  StateRollback& operator=(const StateRollback&) = delete;
  // Puts the state back unless the work was settled.
  ~StateRollback();

  // What the stored-item guard compares of the state before the work: of the document and the
  // runtime and spawned objects the stored items' objects (of a state that was no object, the
  // whole state). The members are read by found_value, the entries of the maps by found_entry.
  // Not to be asked of a work that compares nothing. Made when first asked, from what the work
  // kept of what it wrote.
  const Json& before() const;
  // What the stored-item guard reads of the state before the work, as before() or the state
  // itself: the state as it stands while the work wrote none of the stored items' objects (the
  // guard then finds them as they were), else before().
  const Json& compared_members() const;
  // state[key] as the work found it, for a member that is kept whole when written (a counter, a
  // text, a small record): where it stands until its first writer gives notice.
  const Json& found_value(std::string_view key) const;
  // state[key][id] as the work found it (nullptr when it was not there), of any member: an
  // entry of a map left in place that the work has not written is read where it stands.
  const Json* found_entry(std::string_view key, std::string_view id) const;
  // The ids of the entries of state[key] the work wrote (added, changed or removed), when the
  // map was left in place and not replaced whole; none when any entry may differ.
  std::optional<std::vector<std::string>> written_entries(std::string_view key) const;
  // state[key] as the work found it, where it was copied or replaced whole; null for a map left
  // in place whose entries the work wrote one by one (read those by found_entry); a list left in
  // place and not replaced where it stands (a list whose writers only replace it whole is then
  // as found).
  const Json& found_map(std::string_view key) const;
  // A copy of state[key] as the work found it, of any member (null when it was not there).
  Json found_member(std::string_view key) const;
  // The work may write "document" (its writers name each entry first).
  bool may_write_document() const { return !keep_document_; }
  // The work stood.
  void settle();

  // With checks on, every work also keeps a whole copy of the state, and stops the program when
  // a member left in place changed where no notice was given (when settled) or when the state
  // put back differs from the one found (when refused). For tests.
  static void check_notices(bool on);

 private:
  using Entries = std::map<std::string, std::optional<Json>, std::less<>>;
  // A member left in place whose writers give notice: what it was, as far as the work changed it.
  struct InPlace {
    std::string key;
    // The member was not there: a refusal removes it again.
    bool absent = false;
    bool list = false;
    // The world document, a map of maps: its own members in `entries`, its collections' entries
    // in `nested`.
    bool document = false;
    // Of a list: its length when the work began.
    std::size_t length = 0;
    // The member as it was, once replaced or removed (or a list edited with no element named).
    std::optional<Json> whole;
    // Of a map: the entries written, as they were (none: the entry was not there). Of the
    // document: its own members written, or its collections written while no map.
    Entries entries;
    // Of a list: the elements found at the start that were edited in place, as they were.
    std::map<std::size_t, Json> elements;
    // Of a list: from `kept_from` on, the elements found at the start, as they were (`length`:
    // none kept, and `tail` no list yet).
    std::size_t kept_from = 0;
    Json tail;
    // Of a list: how many elements were cut from its head, and those of them found at the
    // start, as they were. Indices above count in the list as found.
    std::size_t cut = 0;
    Json head;
    // Of a list: how many of the elements found stand at its front, after the head was cut.
    std::size_t standing() const {
      const std::size_t upto = length < kept_from ? length : kept_from;
      return upto > cut ? upto - cut : 0;
    }
    // Of a map of maps (the document, the variables): per map in it, the entries written, as
    // they were.
    std::map<std::string, Entries, std::less<>> nested;
  };
  friend Json* entry_for_write(Json& state, std::string_view key, std::string_view entry);
  friend Json* member_for_replace(Json& state, std::string_view key);
  friend Json* existing_entry_for_write(Json& state, std::string_view key, std::string_view entry);
  friend Json* replace_entry_for_write(Json& state, std::string_view key, std::string_view entry, Json value);
  friend bool erase_entry_for_write(Json& state, std::string_view key, std::string_view entry);
  friend Json* list_element_for_edit(Json& state, std::string_view key, std::size_t index);
  friend Json* list_tail_for_edit(Json& state, std::string_view key, std::size_t from);
  friend void cut_list_head_for_write(Json& state, std::string_view key, std::size_t count);
  friend void document_entry_for_write(const Json& document, std::string_view collection, std::string_view id);
  friend Json* variables_for_write(Json& state, std::string_view scope, std::string_view key);
  // `taken`: the entry itself, when the caller replaces or removes it next; the last keeper then
  // takes it instead of copying it.
  static void notice_entry(Json& state, std::string_view key, std::string_view entry, Json* taken = nullptr);
  // `cut`: the list state[key] loses that many elements from its head, and nothing else.
  static void notice_replaced(Json& state, std::string_view key, std::optional<std::size_t> cut = std::nullopt);

  static void put_back_entries(Json& map, Entries& entries);
  static void put_back_list(Json::array_t& list, InPlace& member);
  static void put_back_document(Json& document, InPlace& member);
  static Json as_found(const Json& value, InPlace& member);
  bool kept_in_place(std::string_view key) const;
  // What the work keeps of state[key], made when its first writer gives notice: a map of the
  // maps whose entries are named, else the member whole (nullptr: a member the work never writes).
  InPlace* notice_member(std::string_view key);
  // A map whose entries are named that no writer has named yet.
  bool unnoticed_map(std::string_view key) const;
  InPlace* in_place(std::string_view key);
  const InPlace* in_place(std::string_view key) const;
  void put_back();
  void check_notices_kept() const;
  // The stored items as the work found them.
  std::vector<const Json*> found_items() const;
  // Of a layer of objects ("document": the document's stored objects, else the member so named):
  // whether it was there when the work began, the object `id` of it as found, and whether the
  // work may have written that object.
  bool layer_found(std::string_view layer) const;
  const Json* found_object(std::string_view layer, std::string_view id) const;
  bool object_written(std::string_view layer, std::string_view id) const;

  Json& state_;
  const bool keep_document_;
  const bool keep_receipts_;
  // The state was no object: `before_` holds it whole.
  bool whole_state_ = false;
  bool compares_ = true;
  Json before_;
  // Of a state that was an object, before() as made when first asked.
  mutable std::optional<Json> compared_;
  std::vector<InPlace> in_place_;
  bool settled_ = false;
  std::optional<Json> checked_copy_;
  StateRollback* enclosing_ = nullptr;
};

// The state before a work, as the steps that compare it with the state after read it: a whole
// copy of it, or what a work under way kept of it (the members it copied, and the entries of the
// maps it left in place as they were).
class StateBefore {
 public:
  StateBefore(const Json& whole) : whole_(&whole) {}
  StateBefore(const StateRollback& work) : work_(&work) {}

  // What the stored-item guard compares (see StateRollback::compared_members), or the whole state.
  const Json& members() const { return work_ != nullptr ? work_->compared_members() : *whole_; }
  // state[key] as it was, of a member kept whole when written (see StateRollback::found_value).
  const Json& member(std::string_view key) const;
  // state[key][id] as it was: nullptr when it was not there.
  const Json* find_entry(std::string_view key, std::string_view id) const;
  // The same, null when it was not there.
  const Json& entry(std::string_view key, std::string_view id) const;
  // The ids of state[key]'s entries that can differ from the state after; none when any can,
  // and then map() holds the map as it was.
  std::optional<std::vector<std::string>> changed_entries(std::string_view key) const;
  // state[key] as it was (see StateRollback::found_map).
  const Json& map(std::string_view key) const;

 private:
  const Json* whole_ = nullptr;
  const StateRollback* work_ = nullptr;
};

// The notices given while it lives, state by state, for the keepers of what was derived from a
// state, who must learn what a step may have written: the entries and members handed out for
// writing, and whether a work that may write "document" began. Notes kept inside notes each hear
// every notice. A write made without notice (the small members a work copies) is not heard.
class StateWriteNotes {
 public:
  using Entries = std::map<std::string, std::optional<Json>, std::less<>>;
  // Notes that keep the entries of every map as they were.
  StateWriteNotes();
  // Notes that keep as they were the entries of the maps named in `values_of` (static names)
  // alone; of any other map's entries only whether they were there, one that was noted as null.
  explicit StateWriteNotes(std::span<const std::string_view> values_of);
  struct Written {
    bool document = false;
    // Members handed out whole (member_for_replace, messages_for_edit), and lists cut at their
    // head or edited in place.
    std::set<std::string, std::less<>> replaced;
    // Of the lists in `replaced` that were only cut at their head (besides what was appended),
    // how many elements were cut. A list written in any other way, or put back by a refusal
    // after it was cut, is not here.
    std::map<std::string, std::size_t, std::less<>> cut_heads;
    // Per member, its entries handed out by entry_for_write, each as it was when first named
    // (none: it was not there; null, of a map whose values the notes do not keep: it was).
    std::map<std::string, Entries, std::less<>> entries;
    // Of the world document, per collection (under "document", its own members), the entries
    // named before they were written (document_entry_for_write) by a work on this state. A work
    // that may write the document names each entry it writes, so these are all it wrote of it
    // unless the document was replaced whole.
    std::map<std::string, std::set<std::string, std::less<>>, std::less<>> document_entries;
  };

  StateWriteNotes(const StateWriteNotes&) = delete;
  StateWriteNotes& operator=(const StateWriteNotes&) = delete;
  ~StateWriteNotes();

  // What was noticed of `state`; none when nothing was.
  const Written* on(const Json& state) const;
  // The sets of objects walked in `state` and found closed under their children there: every
  // effective object whose parent was in a set was in it too, as the state stood then.
  std::span<const std::set<std::string, std::less<>>> closed_subtrees(const Json& state) const;

 private:
  friend class StateRollback;
  friend Json* entry_for_write(Json& state, std::string_view key, std::string_view entry);
  friend Json* member_for_replace(Json& state, std::string_view key);
  friend void document_entry_for_write(const Json& document, std::string_view collection, std::string_view id);
  friend void note_closed_subtree(const Json& state, const std::set<std::string, std::less<>>& ids);

  bool keeps_value(std::string_view key) const;

  std::map<const Json*, Written> written_;
  std::map<const Json*, std::vector<std::set<std::string, std::less<>>>> closed_;
  StateWriteNotes* enclosing_ = nullptr;
  bool all_values_ = true;
  std::span<const std::string_view> values_of_;
};

// The state's chat history ("messages", null unless a list) for changing, removing, reordering
// or replacing messages already there: the work under way on this state keeps a copy first, so
// that a refusal puts the history back. Adding messages at the end needs no notice.
Json* messages_for_edit(Json& state);
// The message at `index` of the chat history for changing it in place (nullptr when there is
// none): the works under way keep that message alone first.
Json* message_for_edit(Json& state, std::size_t index);
// The chat history for changing, removing or reordering the messages from `from` on (nullptr
// unless a list): the works under way keep those messages first, and nothing before them.
Json* messages_from_for_edit(Json& state, std::size_t from);
// How often any chat history was handed out by messages_for_edit. What a reader keeps of a
// history still holds, but for messages appended since, while this count stays the same.
std::uint64_t chat_history_edit_count();

// Tells the notes under way that `ids` was found closed under its children in `state` (each
// effective object whose parent is in it is in it), so that a watch can take it for the
// subtree of those objects while the step wrote no other object's parent.
void note_closed_subtree(const Json& state, const std::set<std::string, std::less<>>& ids);

// The map state[key] for adding, changing or removing its entry `entry`: the works under way on
// this state keep the entry as it is first. Made an object when missing or null (as
// object_member_for_write); nullptr when it or the state holds another kind of value.
Json* entry_for_write(Json& state, std::string_view key, std::string_view entry);
// state[key][entry] for changing or removing it, when state[key] is a map that holds it (nullptr
// otherwise: neither is made): the works under way on this state keep the entry as it is first.
Json* existing_entry_for_write(Json& state, std::string_view key, std::string_view entry);
// Replaces the entry `entry` of the map state[key] by `value`, when the map holds it (nullptr
// otherwise, and nothing written): the works under way keep the entry as it was, the last of
// them taking it rather than a copy.
Json* replace_entry_for_write(Json& state, std::string_view key, std::string_view entry, Json value);
// Removes the entry `entry` of the map state[key], when the map holds it: the works under way
// keep it as it was, the last of them taking it rather than a copy. Whether it was there.
bool erase_entry_for_write(Json& state, std::string_view key, std::string_view entry);
// Removes the entries of the map state[key] that `drop` holds for (a map that is missing or no
// object is left alone), each kept first by the works under way; how many went.
template <class Drop>
std::size_t erase_entries_for_write(Json& state, std::string_view key, Drop&& drop) {
  Json* map = state.is_object() ? support::json_member(state, key) : nullptr;
  if (map == nullptr || !map->is_object()) return 0;
  std::vector<std::string> gone;
  for (const auto& [id, entry] : map->items())
    if (drop(entry)) gone.push_back(id);
  for (const std::string& id : gone) erase_entry_for_write(state, key, id);
  return gone.size();
}
// Makes state[key] hold `value`. Where both are maps, entry by entry: the works under way keep
// only the entries that differ (added, changed or gone), as they were, the last of them taking
// an entry replaced or removed rather than a copy; otherwise the member is replaced whole, as
// member_for_write does.
void assign_entries_for_write(Json& state, std::string_view key, Json value);
// state[key][entry] for replacing it: state[key] is made an object first when it is missing or
// none (a value of another kind is replaced), and the works under way keep what they change.
Json& object_entry_for_write(Json& state, std::string_view key, std::string_view entry);
// state[key] (nullptr when missing) for replacing or removing it whole, or for writing its
// entries without naming them: the works under way on this state keep it as it is first.
Json* member_for_replace(Json& state, std::string_view key);
// state[key] for writing it in place, made null when missing (the state made an object when it
// is none): the works under way keep it as it is first. For the state's own counters, texts and
// small records.
Json& member_for_write(Json& state, std::string_view key);
// Removes state[key], kept first by the works under way (nothing when missing).
void erase_member_for_write(Json& state, std::string_view key);
// The element `index` of the list state[key] for changing it in place (nullptr when the list or
// the element is missing): the works under way on this state keep that element as it is first.
Json* list_element_for_edit(Json& state, std::string_view key, std::size_t index);
// The list state[key] for changing, removing or reordering its elements from `from` on (nullptr
// unless a list): the works under way keep those elements as they are first.
Json* list_tail_for_edit(Json& state, std::string_view key, std::size_t from);
// The variables of `scope` (the map state.variables[scope], made an object when it is missing or of
// another kind) for setting or removing its variable `key`: the works under way keep that
// variable as it is first (a scope that was no map, whole). nullptr, and nothing written, when
// "variables" holds another kind of value than a map or null.
Json* variables_for_write(Json& state, std::string_view scope, std::string_view key);
// Removes the first `count` elements of the list state[key] (all of them when it holds fewer;
// nothing unless a list): the works under way keep those of them they found, and nothing else.
void cut_list_head_for_write(Json& state, std::string_view key, std::size_t count);
// Before the entry `id` of the world document's member `collection` (or, for "document", the
// document's own member `id`) is first added, changed or removed: the works under way on the
// state that holds `document` as its "document" keep the entry as it is (a collection that is no
// map is kept whole).
void document_entry_for_write(const Json& document, std::string_view collection, std::string_view id);

}  // namespace vornakel::domain
