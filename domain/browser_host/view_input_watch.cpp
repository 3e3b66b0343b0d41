#include "domain/browser_host/view_input_watch.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/handout_sharing.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/kept_people_part.hpp"
#include "domain/projection/kept_playback_part.hpp"
#include "domain/scenes/lighting_bake.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/session/state_access.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

namespace {

// Members not compared when the step ends. Of those the objects part or the lighting key reads:
// "document" is heard when a work that may write it begins, "runtime_objects", "items" and
// "entity_revisions" entry by entry as their writers hand the entries out, "audit" by its length,
// and of "participants" the objects part reads the viewer's own record alone, which its key
// holds, while the people parts and the playback parts follow its entries as their writers hand
// them out, and the messages pages the display names the entries give. The messages pages and
// the log pages follow the chat and the logs themselves (the log pages by the entries its
// writers cut from its head).
// The rest are read by none of them: the receipts and the counters every command writes, the
// voice revision, which each view reads afresh, the session and scene variables, which only the
// gimmicks read (a view never shows them), and the edit history and the redo stacks an edit of
// the document writes beside it, which a view never shows either.
// In key order, as the state's members are walked.
constexpr std::string_view uncompared_members[] = {
    "_browser_physics_revision", "audit",        "automation_logs", "base_document",
    "dice_jobs",                 "document",     "entity_revisions", "history",
    "items",                     "last_persisted_at", "messages",   "operations",
    "participant_operation_revisions", "participants", "redo",       "runtime_objects",
    "state_revision",            "variables",    "voice_revision"};
static_assert(std::ranges::is_sorted(uncompared_members));

// The bookkeeping members, which no kept small member of a view reads: the chat, the receipts and
// the counters every command writes, the logs, the dice jobs, the variables, the edit history and
// the audit records (read by older states' sharing of handouts alone, followed by their length).
// In key order.
constexpr std::string_view bookkeeping_members[] = {
    "_browser_physics_revision", "audit",          "automation_logs", "dice_jobs",
    "history",                   "last_persisted_at", "messages",     "operations",
    "participant_operation_revisions", "redo",     "state_revision",  "variables",
    "voice_revision"};
static_assert(std::ranges::is_sorted(bookkeeping_members));

// Compared members the people parts alone read of what is kept: the voice groups (each view
// lists them afresh).
constexpr std::string_view people_members[] = {"voice_channels"};

// Compared members none of the kept parts reads but the small members: the authoring counter an
// edit of the document writes beside it (each view reads the counter afresh).
constexpr std::string_view counter_members[] = {"authoring_revision"};

// Of the document's own members, those the objects part does not read: the features an edit
// declares again whenever it writes the document.
constexpr std::string_view objectless_document_members[] = {"feature_declarations"};

// What the lighting key reads besides the document and the runtime objects.
constexpr std::string_view lighting_members[] = {"id", "runtime_spawned", "resource_acl", "animations", "items",
                                                 "leases"};

// What a message's visibility reads besides the message and the viewer's record, and so whether a
// log entry naming it as its source is shown.
constexpr std::string_view message_visibility_members[] = {"channels", "resource_acl", "characters"};

// Members of a runtime entry whose change reaches other objects' entries: where the objects
// below stand and whether they are shown, where the object's children hang, the items below.
constexpr std::string_view tree_members[] = {"parent_id", "scene_id",           "deleted", "visible",
                                             "components", "item_out_of_bounds"};
// A change of kind reaches the spawn points, which only a whole rebuild follows.
constexpr std::string_view whole_members[] = {"kind"};

bool named(std::string_view key, const auto& names) {
  for (std::string_view name : names)
    if (name == key) return true;
  return false;
}

std::size_t list_length(const Json& value) { return value.is_array() ? value.size() : 0; }

// The state's member `key` when it is read at all (a search of the state costs a comparison at
// each of its levels), else null.
const Json& member_if(bool read, const Json& state, std::string_view key) {
  static const Json none;
  return read ? member_or_null(state, key) : none;
}

// The entries the notes kept as they were, read where the notes hold them (which outlive the
// step's end), by id; an entry named on more than one state is read from the first.
struct NotedEntry {
  const std::string* id;
  const std::optional<Json>* before;
};
using NotedEntries = std::map<std::string_view, NotedEntry, std::less<>>;

void add_noted(NotedEntries& out, const StateWriteNotes::Entries& entries) {
  for (const auto& [id, before] : entries) out.emplace(id, NotedEntry{&id, &before});
}

// The entry changed, and how far: none, its own object only, the object and those below it, or
// further.
enum class EntryChange { none, own, tree, further };

// A runtime entry's member as the object shows it: the entry's own, else the object's.
const Json& shown_member(const Json& entry, const Json& base, std::string_view key) {
  if (entry.is_object())
    if (const Json* value = support::json_member(entry, key)) return *value;
  return member_or_null(base, key);
}

EntryChange runtime_entry_change(const Json& state, const std::string& id, const std::optional<Json>& before,
                                 const Json* after) {
  // Read where they stand: a conditional with a fresh object on one side would copy the other.
  static const Json none = Json::object();
  const Json& was = before ? *before : none;
  const Json& now = after != nullptr ? *after : none;
  if (support::json_equal(was, now)) return EntryChange::none;
  if (!(was.is_object() || was.is_null()) || !(now.is_object() || now.is_null())) return EntryChange::further;
  // The object's own record, spawned or stored; the step's watch drops everything when it wrote
  // either, so it is the one the entry was laid over before the step too.
  const Json* spawned = support::json_member(member_or_null(state, "runtime_spawned"), id);
  const Json& base =
      spawned != nullptr ? *spawned : member_or_null(member_or_null(member_or_null(state, "document"), "objects"), id);
  const auto differs = [&](std::string_view key) {
    return !support::json_equal(shown_member(was, base, key), shown_member(now, base, key));
  };
  for (std::string_view key : whole_members)
    if (differs(key)) return EntryChange::further;
  for (std::string_view key : tree_members)
    if (differs(key)) return EntryChange::tree;
  return EntryChange::own;
}

// The ids an item entry holds: its own and those it lists.
void add_item_objects(std::set<std::string, std::less<>>& out, const std::string& id, const Json& item) {
  out.insert(id);
  if (const Json& ids = member_or_null(item, "object_ids"); ids.is_array())
    for (const Json& element : ids)
      if (const std::string* text = support::json_string(element)) out.insert(*text);
}

// The step walked `moved` in the state and found it closed under its children, and wrote no
// runtime entry of an object outside it (the document and the spawned objects, which the watch
// does not follow entry by entry, drop everything when written): no object outside it can have
// come to hang below it since, so it is its own subtree.
bool walked_closed(const StateWriteNotes& notes, std::initializer_list<const Json*> states,
                   const std::set<std::string, std::less<>>& moved, const NotedEntries& runtime_entries) {
  for (const auto& [id, noted] : runtime_entries)
    if (!moved.contains(id)) return false;
  for (const Json* walked : states)
    for (const auto& closed : notes.closed_subtrees(*walked))
      if (closed == moved) return true;
  return false;
}

// Adds the stored objects a work that may write the document named before writing them; false
// when it may have written more of the document than its objects one by one (the document
// replaced, or any other member or collection of it named), which the objects part reads too.
bool add_document_objects(std::set<std::string, std::less<>>& out, const StateWriteNotes::Written& written) {
  if (written.replaced.contains("document")) return false;
  for (const auto& [collection, ids] : written.document_entries) {
    if (collection == "document") {
      for (const std::string& member : ids)
        if (!named(member, objectless_document_members)) return false;
      continue;
    }
    if (collection != "objects") return false;
    out.insert(ids.begin(), ids.end());
  }
  return true;
}

// Whether what the document's writers named leaves the lighting keys to be told object by object:
// of the document the keys read only its stored objects and its scene presets.
bool lighting_follows_document(const StateWriteNotes::Written& written) {
  if (written.replaced.contains("document") || written.document_entries.contains("scene_presets")) return false;
  const auto own = written.document_entries.find("document");
  return own == written.document_entries.end() ||
         (!own->second.contains("objects") && !own->second.contains("scene_presets"));
}

// Drops each kept lighting key that what it took of one of `objects` no longer stands for.
void drop_lighting_keys_reading(BrowserHost& host, const Json& state, const std::set<std::string, std::less<>>& objects) {
  for (auto key = host.lighting_key_cache.begin(); key != host.lighting_key_cache.end();) {
    const auto read = host.lighting_key_reads.find(key->first);
    if (read != host.lighting_key_reads.end() && lighting_reads_stand(state, key->first, read->second, objects)) {
      ++key;
      continue;
    }
    key = host.lighting_key_cache.erase(key);
  }
}

std::atomic<bool> checks_noted_members{false};

// The place of `key` among the followed maps; past them when it is none of them.
std::size_t followed_index(std::string_view key) {
  return static_cast<std::size_t>(std::ranges::find(view_followed_members, key) - view_followed_members.begin());
}

bool uncompared(std::string_view key) { return support::sorted_keys_hold(uncompared_members, key); }

// The compared members the notes of the step (on the state it found and the state it leaves) and
// the write watches inside it heard written, in key order; none when the watches heard a write
// that none of them noticed.
std::optional<std::vector<std::string_view>> noted_members(
    const HeardWrites& heard, const std::array<const StateWriteNotes::Written*, 2>& sides) {
  if (heard.all) return std::nullopt;
  std::vector<std::string_view> names;
  const auto add = [&names](std::string_view key) {
    if (!uncompared(key)) names.push_back(key);
  };
  for (const std::string& key : heard.followed_replaced) add(key);
  for (const auto& [key, ids] : heard.followed_entries) add(key);
  for (const StateWriteNotes::Written* written : sides) {
    if (written == nullptr) continue;
    for (const std::string& key : written->replaced) add(key);
    for (const auto& [key, entries] : written->entries) add(key);
  }
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

[[noreturn]] void unnamed_write(std::string_view key) {
  std::fprintf(stderr, "view input watch: a step wrote \"%.*s\" without notice\n", static_cast<int>(key.size()),
               key.data());
  std::abort();
}

// Every compared member none of `names` names is as it was kept.
void check_unnamed_members(const Json& kept, const Json& state, const std::vector<std::string_view>& names) {
  for (const Json* side : {&kept, &state})
    for (const auto& [key, value] : side->items()) {
      if (uncompared(key) || std::ranges::binary_search(names, std::string_view(key))) continue;
      const Json* a = support::json_member(kept, key);
      const Json* b = support::json_member(state, key);
      if ((a == nullptr) != (b == nullptr) || (a != nullptr && !support::json_equal(*a, *b))) unnamed_write(key);
    }
}

}  // namespace

namespace {

// The maps whose entries are compared as they were when the step ends; of the others only which
// entries were written is read.
constexpr std::string_view view_valued_maps[] = {"participants", "runtime_objects", "entity_revisions", "items"};

}  // namespace

bool view_compares_member(std::string_view key) { return !uncompared(key); }

void ViewInputWatch::check_noted_members(bool on) { checks_noted_members.store(on, std::memory_order_relaxed); }

ViewInputWatch::ViewInputWatch(BrowserHost& host)
    : host_(host), found_state_(&host.read_state()), inside_write_watch_(host.write_watches > 0),
      outermost_(host.watched_steps == 0), notes_(view_valued_maps) {
  ++host_.watched_steps;
  const Json& state = *found_state_;
  if (!state.is_object()) {
    found_no_object_ = true;
    host_.view_compared.reset();
    return;
  }
  // The compared members are kept by the host from one step to the next, so a step copies only
  // those that changed. A write between steps leaves none kept (the next view drops what it
  // reaches, BrowserHost::unwatched_write), and so they are copied as this step finds them.
  if (!host_.view_compared) {
    Json compared = Json::object();
    for (const auto& [key, value] : state.items())
      if (!named(key, uncompared_members)) compared[key] = value;
    host_.view_compared = std::move(compared);
    host_.view_writes = HeardWrites::none();
  }
  audit_length_ = list_length(member_or_null(state, "audit"));
}

ViewInputWatch::~ViewInputWatch() {
  --host_.watched_steps;
  finish();
}

void ViewInputWatch::finish() {
  const Json& state = host_.read_state();
  bool lighting = false;
  bool whole = false;
  // The messages pages follow the history themselves; any other member they may read changed.
  bool pages = false;
  // The chat was handed out whole, or the state found no object: the index of its ids goes.
  bool chat = false;
  // The people parts and the playback parts: anything they may read but the participants'
  // records changed, or the records were handed out whole.
  bool people = false;
  bool playback = false;
  // The participants' records written, each as it was and as it is, which each kept people part
  // and playback part is told of.
  struct RecordWritten {
    const std::string* id;
    const Json* before;
    const Json* now;
  };
  std::vector<RecordWritten> records;
  NotedEntries participant_entries;
  // What a participant's record gives the table of display names the messages pages' entries
  // take their speakers' names from may have changed.
  bool names = false;
  std::set<std::string, std::less<>> stale;
  // Objects whose own members, stored or runtime, or whose being held by an item may have changed:
  // a lighting key stands when what it took of each of them is as it was.
  std::set<std::string, std::less<>> lit;
  // Objects whose change may bring them, and those below them, into or out of the view.
  std::set<std::string, std::less<>> moved;
  // `moved` is already all of the objects below it.
  bool moved_closed = false;
  // Stored objects the document's writers named: each may have come into or gone out of the view
  // with those below it, or be new or gone.
  std::set<std::string, std::less<>> document_objects;
  // Objects whose kind, as the spawn points read it, may have changed: those whose runtime entries
  // changed and the stored objects named.
  std::set<std::string, std::less<>> kinds;
  // The log pages: how many entries the log lost from its head, or whether it was written in
  // another way.
  std::size_t logs_cut = 0;
  bool logs = false;
  // The log pages that read the chat: what a source message's visibility reads may have changed.
  bool sources = false;
  // The kept small members: anything but the bookkeeping may have been written.
  bool members = false;
  if (!state.is_object() || found_no_object_ || !host_.view_compared) {
    lighting = whole = pages = people = logs = chat = playback = members = true;
    host_.view_compared.reset();
  } else {
    // What was noticed of the state the step found and, when the step copied it, of the copy;
    // an entry named on both was first named on the one found.
    const std::array<const StateWriteNotes::Written*, 2> sides = {
        notes_.on(*found_state_), found_state_ == &state ? nullptr : notes_.on(state)};
    NotedEntries runtime_entries;
    NotedEntries revision_entries;
    NotedEntries item_entries;
    bool audit_replaced = false;
    // Each side's notes name a few members: they are walked once rather than searched by name.
    for (const StateWriteNotes::Written* written : sides) {
      if (written == nullptr) continue;
      // Of what the document feeds, the objects part and the lighting keys follow the stored
      // objects written one by one, which the people and playback parts do not read; anything
      // else of it written drops them all.
      if (written->document) {
        members = true;
        if (!add_document_objects(document_objects, *written)) whole = people = playback = true;
        if (!lighting_follows_document(*written)) lighting = true;
        if (const auto stored = written->document_entries.find("objects"); stored != written->document_entries.end())
          lit.insert(stored->second.begin(), stored->second.end());
      }
      for (const std::string_view key : written->replaced) {
        if (key == "runtime_objects" || key == "document" || key == "entity_revisions" || key == "items") {
          lighting = whole = true;
        } else if (key == "audit") {
          audit_replaced = true;
        } else if (key == "messages") {
          pages = chat = sources = true;
        } else if (key == "participants") {
          people = names = playback = true;
        } else if (key == "automation_logs") {
          const auto cut = written->cut_heads.find("automation_logs");
          if (cut != written->cut_heads.end())
            logs_cut += cut->second;
          else
            logs = true;
        }
        if (!support::sorted_keys_hold(bookkeeping_members, key)) members = true;
        if (named(key, message_visibility_members)) sources = true;
      }
      for (const auto& [name, entries] : written->entries) {
        const std::string_view key = name;
        if (!support::sorted_keys_hold(bookkeeping_members, key)) members = true;
        if (named(key, message_visibility_members)) sources = true;
        if (key == "participants") {
          add_noted(participant_entries, entries);
        } else if (key == "runtime_objects") {
          add_noted(runtime_entries, entries);
        } else if (key == "items") {
          add_noted(item_entries, entries);
        } else if (key == "entity_revisions") {
          for (const auto& [entry, before] : entries)
            if (entry.starts_with("object:")) revision_entries.emplace(entry, NotedEntry{&entry, &before});
        }
      }
    }
    const Json& runtime = member_if(!runtime_entries.empty(), state, "runtime_objects");
    for (const auto& [key, noted] : runtime_entries) {
      const std::string& id = *noted.id;
      const EntryChange change = runtime_entry_change(state, id, *noted.before, support::json_member(runtime, id));
      if (change == EntryChange::none) continue;
      lit.insert(id);
      kinds.insert(id);
      if (change == EntryChange::own)
        stale.insert(id);
      else if (change == EntryChange::tree)
        moved.insert(id);
      else
        whole = true;
    }
    // An item stored, changed or ended hides or shows the objects it holds (and those below
    // them), and changes their summaries.
    const Json& items = member_if(!item_entries.empty(), state, "items");
    for (const auto& [key, noted] : item_entries) {
      const std::string& id = *noted.id;
      const std::optional<Json>& before = *noted.before;
      const Json* now = items.is_object() ? support::json_member(items, id) : nullptr;
      if ((now == nullptr) == !before.has_value() && (now == nullptr || support::json_equal(*before, *now))) continue;
      if (before) add_item_objects(moved, id, *before);
      if (now != nullptr) add_item_objects(moved, id, *now);
      if (before) add_item_objects(lit, id, *before);
      if (now != nullptr) add_item_objects(lit, id, *now);
    }
    // A stored object written may have come to hang below the walked ones.
    moved.insert(document_objects.begin(), document_objects.end());
    moved_closed = document_objects.empty() && walked_closed(notes_, {found_state_, &state}, moved, runtime_entries);
    // A record added, removed or changed; the messages pages only when what it gives the table
    // of display names changed.
    const Json& participants = member_if(!participant_entries.empty(), state, "participants");
    for (const auto& [key, noted] : participant_entries) {
      const std::string& id = *noted.id;
      const std::optional<Json>& before = *noted.before;
      const Json* now = participants.is_object() ? support::json_member(participants, id) : nullptr;
      if ((now == nullptr) == !before.has_value() && (now == nullptr || support::json_equal(*before, *now))) continue;
      records.push_back({&id, before ? &*before : nullptr, now});
      static const Json none;
      if (!(display_name_entry(before ? *before : none) == display_name_entry(now != nullptr ? *now : none)))
        names = true;
    }
    // A raised revision names its object; the others the objects part does not read.
    const Json& revisions = member_if(!revision_entries.empty(), state, "entity_revisions");
    for (const auto& [key, noted] : revision_entries) {
      const std::optional<Json>& before = *noted.before;
      const Json* now = revisions.is_object() ? support::json_member(revisions, key) : nullptr;
      if ((now == nullptr) != !before.has_value() || (now != nullptr && !support::json_equal(*before, *now)))
        stale.insert(std::string(key.substr(7)));
    }
    // Of each followed map, the entries heard written since the last step ended (by the write
    // watches, and by this step's own notes); none when it may have been written otherwise: a
    // write no watch heard, a step begun inside a write watch, or the map replaced.
    std::array<std::optional<std::set<std::string_view, std::less<>>>, view_followed_members.size()> followed;
    if (const HeardWrites& heard = host_.view_writes; !heard.all && !inside_write_watch_) {
      std::array<bool, view_followed_members.size()> replaced{};
      std::array<std::set<std::string_view, std::less<>>, view_followed_members.size()> ids;
      for (const std::string& key : heard.followed_replaced)
        if (const std::size_t i = followed_index(key); i < replaced.size()) replaced[i] = true;
      for (const auto& [key, written] : heard.followed_entries)
        if (const std::size_t i = followed_index(key); i < replaced.size()) ids[i].insert(written.begin(), written.end());
      for (const StateWriteNotes::Written* written : sides) {
        if (written == nullptr) continue;
        for (const std::string& key : written->replaced)
          if (const std::size_t i = followed_index(key); i < replaced.size()) replaced[i] = true;
        for (const auto& [key, entries] : written->entries)
          if (const std::size_t i = followed_index(key); i < replaced.size())
            for (const auto& [id, was] : entries) ids[i].insert(id);
      }
      for (std::size_t i = 0; i < followed.size(); ++i)
        if (!replaced[i]) followed[i] = std::move(ids[i]);
    }
    // The compared members, on both sides; those that changed are kept as they stand now, of a
    // followed map the entries that changed.
    Json& before = *host_.view_compared;
    std::vector<std::string> changed;
    std::vector<std::pair<std::size_t, std::string_view>> changed_entries;
    // One compared member as the step found it and as it is (null where it is missing).
    const auto compare = [&](std::string_view key, const Json& value_before, const Json& value_now) {
      // A followed map on both sides, written entry by entry: only the entries written can differ.
      const std::size_t index = followed_index(key);
      const bool entry_wise =
          index < followed.size() && followed[index] && value_before.is_object() && value_now.is_object();
      if (entry_wise) {
        const std::size_t found = changed_entries.size();
        for (std::string_view id : *followed[index]) {
          const Json* entry_before = support::json_member(value_before, id);
          const Json* entry_now = support::json_member(value_now, id);
          if (entry_before == nullptr && entry_now == nullptr) continue;
          if (entry_before != nullptr && entry_now != nullptr && support::json_equal(*entry_before, *entry_now))
            continue;
          changed_entries.emplace_back(index, id);
        }
        if (changed_entries.size() == found) return;
      } else if (support::json_equal(value_before, value_now)) {
        return;
      }
      members = true;
      if (!named(key, counter_members)) {
        people = playback = true;
        if (!named(key, people_members)) pages = whole = true;
      }
      if (named(key, lighting_members)) lighting = true;
      if (named(key, message_visibility_members)) sources = true;
      if (!entry_wise) changed.emplace_back(key);
    };
    static const Json none;
    const std::optional<std::vector<std::string_view>> written_members =
        outermost_ && !inside_write_watch_ ? noted_members(host_.view_writes, sides)
                                           : std::nullopt;
    if (written_members) {
      // Every write of the step was noticed, and those of the steps inside it heard: the members
      // named are the only ones that can differ.
      for (std::string_view key : *written_members) {
        const Json* value_before = support::json_member(before, key);
        const Json* value_now = support::json_member(state, key);
        compare(key, value_before != nullptr ? *value_before : none, value_now != nullptr ? *value_now : none);
      }
      if (checks_noted_members.load(std::memory_order_relaxed)) check_unnamed_members(before, state, *written_members);
    } else {
      // Both maps walked side by side in key order; a member on one side alone is null on the other.
      const Json::object_t& was = before.get_ref<const Json::object_t&>();
      const Json::object_t& now = state.get_ref<const Json::object_t&>();
      // The uncompared members are passed over as the walk reaches them.
      const std::string_view* uncompared = std::begin(uncompared_members);
      for (auto a = was.begin(), b = now.begin(); a != was.end() || b != now.end();) {
        // Each key is compared once with the other side's and once or more with the uncompared.
        const int order = a == was.end() ? 1 : b == now.end() ? -1 : a->first.compare(b->first);
        const bool on_before = order <= 0;
        const bool on_state = order >= 0;
        const std::string& key = on_before ? a->first : b->first;
        const Json& value_before = on_before ? a->second : none;
        const Json& value_now = on_state ? b->second : none;
        if (on_before) ++a;
        if (on_state) ++b;
        int passed = 1;
        while (uncompared != std::end(uncompared_members) && (passed = support::compare_keys(*uncompared, key)) < 0)
          ++uncompared;
        if (uncompared != std::end(uncompared_members) && passed == 0) continue;
        compare(key, value_before, value_now);
      }
    }
    for (const auto& [index, id] : changed_entries) {
      const std::string_view key = view_followed_members[index];
      Json& kept = *support::json_member(before, key);
      if (const Json* now = support::json_member(member_or_null(state, key), id))
        kept[std::string(id)] = *now;
      else
        kept.erase(std::string(id));
    }
    for (const std::string& key : changed) {
      if (const Json* now = support::json_member(state, key))
        before[key] = *now;
      else
        before.erase(key);
    }
    // Older states share handouts through audit records, which a panel's visibility reads.
    if ((audit_replaced || list_length(member_or_null(state, "audit")) != audit_length_) &&
        !current_sharing_model(state))
      whole = members = true;
  }
  host_.view_writes = HeardWrites::none();
  if (members) host_.kept_view_members.clear();
  if (lighting) host_.lighting_key_cache.clear();
  else if (!lit.empty()) drop_lighting_keys_reading(host_, state, lit);
  if (pages)
    host_.kept_message_pages.clear();
  else if (names)
    for (auto& [identity, kept] : host_.kept_message_pages) kept.names_unsure = true;
  if (chat) host_.kept_message_ids.drop();
  if (people || whole) {
    host_.kept_people.clear();
  } else {
    for (auto& [identity, kept] : host_.kept_people)
      for (const auto& [id, before, now] : records) note_participant_written(kept, *id, before, now);
  }
  if (playback || whole) {
    host_.kept_playback.clear();
  } else {
    std::erase_if(host_.kept_playback, [&](const auto& kept) {
      if (sources && kept.second.reads_chat) return true;
      for (const auto& [id, before, now] : records)
        if (playback_reads_record_change(kept.first, before, now)) return true;
      return false;
    });
  }
  if (logs) {
    host_.kept_log_pages.clear();
  } else {
    if (sources) std::erase_if(host_.kept_log_pages, [](const auto& kept) { return kept.second.reads_chat; });
    for (auto& [identity, kept] : host_.kept_log_pages) cut_kept_log_page(kept, logs_cut);
  }
  // The kept spawn points follow the objects' kinds as the steps change them, one by one; a
  // stored object's kind that changes the list brings a whole rebuild. Where the list changed
  // otherwise (an object deleted or brought back at run time), the scenes built from it go.
  kinds.insert(document_objects.begin(), document_objects.end());
  if (!whole && !kinds.empty())
    for (auto& [identity, kept] : host_.kept_object_views) {
      if (!kept.spawn_ids) continue;
      std::vector<std::string> spawns = *kept.spawn_ids;
      refresh_spawn_object_ids(spawns, state, kinds);
      if (spawns == *kept.spawn_ids) continue;
      if (!document_objects.empty()) {
        whole = true;
        break;
      }
      kept.spawn_ids = std::move(spawns);
      kept.scenes.reset();
    }
  if (whole) {
    host_.kept_object_views.clear();
    return;
  }
  // No view kept to be told, so no subtree to look for.
  if (host_.kept_object_views.empty()) return;
  if (!moved.empty() && !moved_closed) {
    // From the host's index of the objects' children: as the steps ended left it, or inside a
    // step, as far as that one has written.
    const std::vector<std::string> roots(moved.begin(), moved.end());
    const ObjectChildrenIndex* children =
        host_.write_watches == 0 ? &hosted_object_children(host_) : kept_object_children(state);
    moved = children != nullptr ? children->subtree(roots) : EffectiveParentWalk(state).subtree(roots);
  }
  if (stale.empty() && moved.empty()) return;
  for (auto& [identity, kept] : host_.kept_object_views) {
    kept.stale.insert(stale.begin(), stale.end());
    kept.moved.insert(moved.begin(), moved.end());
  }
}

}  // namespace vornakel::domain
