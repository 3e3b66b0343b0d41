#include "domain/browser_host/access_snapshot.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <tuple>
#include <utility>

#include "domain/browser_host/world_selections.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/key_order.hpp"
#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

// Each sorted.
constexpr std::array<std::string_view, 34> copied_keys = {
    "asset",           "asset_id",          "asset_ids",          "asset_ref",       "asset_refs",
    "audience",        "banned",            "capabilities",       "channel_id",      "character_id",
    "completed",       "deleted",           "dependency_asset_ids", "existence_audience", "handout_id",
    "hidden",          "hidden_kind",       "include_gm",         "listed",          "object_ids",
    "owner",           "owner_participant_id", "parent_id",       "participant_ids", "private",
    "private_fields",  "recipients",        "removed",            "revealed",        "role",
    "scene_id",        "scope",             "stowed",             "target_object_id"};

constexpr std::array<std::string_view, 6> dropped_keys = {"indices", "position", "rotation",
                                                          "scale",   "transform", "vertices"};

bool names_one_asset(std::string_view key) { return key.size() >= 9 && key.ends_with("_asset_id"); }

// What the projection does with an entry by its key alone (a "body" holding text aside).
enum class KeyKind : unsigned char { walked, copied, dropped };

struct KindedKey {
  std::string_view key;
  KeyKind kind;
};

constexpr bool sorted(std::span<const std::string_view> keys) {
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (support::compare_keys(keys[i - 1], keys[i]) >= 0) return false;
  return true;
}
static_assert(sorted(copied_keys) && sorted(dropped_keys));

// The copied and the dropped keys merged in order, so that the keys of one first byte lie together.
constexpr std::size_t kinded_count = std::size(copied_keys) + std::size(dropped_keys);
constexpr auto kinded_keys = [] {
  std::array<KindedKey, kinded_count> merged{};
  std::size_t copied = 0;
  std::size_t dropped = 0;
  for (KindedKey& slot : merged) {
    const bool take_copied = dropped == std::size(dropped_keys) ||
                             (copied < std::size(copied_keys) &&
                              support::compare_keys(copied_keys[copied], dropped_keys[dropped]) < 0);
    slot = take_copied ? KindedKey{copied_keys[copied++], KeyKind::copied}
                       : KindedKey{dropped_keys[dropped++], KeyKind::dropped};
  }
  return merged;
}();

// Where the keys of each first byte begin in kinded_keys (those of `byte` end where byte + 1's begin).
constexpr auto kinded_starts = [] {
  std::array<std::uint8_t, 257> starts{};
  std::size_t i = 0;
  for (std::size_t byte = 0; byte < starts.size(); ++byte) {
    while (i < kinded_count && static_cast<unsigned char>(kinded_keys[i].key.front()) < byte) ++i;
    starts[byte] = static_cast<std::uint8_t>(i);
  }
  return starts;
}();

// Every entry's key is judged here: only the few keys of its first byte are compared with it.
KeyKind kind_of(std::string_view key) {
  if (key.empty()) return KeyKind::walked;
  const auto byte = static_cast<unsigned char>(key.front());
  for (std::size_t i = kinded_starts[byte]; i < kinded_starts[byte + 1u]; ++i)
    if (kinded_keys[i].key == key) return kinded_keys[i].kind;
  return names_one_asset(key) ? KeyKind::copied : KeyKind::walked;
}

bool copied_whole(std::string_view key) { return kind_of(key) == KeyKind::copied; }

bool dropped(std::string_view key) { return kind_of(key) == KeyKind::dropped; }

Json markdown_image_asset_ids(const std::string& text) {
  Json ids = Json::array();
  for (const std::string& id : validation::collect_markdown_image_asset_ids(text)) ids.push_back(id);
  return ids;
}

// One entry under a key that can carry an asset reference, judged on its own value.
bool entry_names_assets(std::string_view key, const Json& value) {
  if (key == "asset_id" || key == "asset" || key == "asset_ref" || names_one_asset(key))
    return value.is_string() && !value.get_ref<const std::string&>().empty();
  if (key == "asset_ids" || key == "dependency_asset_ids") return value.is_array() && !value.empty();
  if (key == "asset_refs") return value.is_object() && !value.empty();
  if (key == "body")
    return value.is_string() &&
           !validation::collect_markdown_image_asset_ids(value.get_ref<const std::string&>()).empty();
  return false;
}

bool project_value_into(const Json& value, Json& out);

// The projection of an entry built into `out`, null before, which stays null when there is none;
// whether there is one. Nothing is allocated for a member that projects to nothing.
bool project_entry_into(std::string_view key, const Json& value, Json& out) {
  const KeyKind kind = kind_of(key);
  if (kind == KeyKind::dropped) return false;
  if (kind == KeyKind::copied) {
    out = value;
    return true;
  }
  if (key == "body" && value.is_string()) {
    Json ids = markdown_image_asset_ids(value.get_ref<const std::string&>());
    if (ids.empty()) return false;
    out = std::move(ids);
    return true;
  }
  return project_value_into(value, out);
}

// The same of a value (access_projection_of_value). An object's members come in key order, so
// each projected one goes in at the end of the map built.
bool project_value_into(const Json& value, Json& out) {
  if (value.is_object()) {
    Json::object_t* kept = nullptr;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      Json entry;
      if (!project_entry_into(key, member, entry)) continue;
      if (kept == nullptr) {
        out = Json::object();
        kept = &out.get_ref<Json::object_t&>();
      }
      kept->emplace_hint(kept->end(), key, std::move(entry));
    }
    return kept != nullptr;
  }
  if (value.is_array()) {
    Json::array_t* kept = nullptr;
    for (const Json& element : value) {
      Json projected;
      if (!project_value_into(element, projected)) continue;
      if (kept == nullptr) {
        out = Json::array();
        kept = &out.get_ref<Json::array_t&>();
      }
      kept->push_back(std::move(projected));
    }
    return kept != nullptr;
  }
  return false;
}

// The projection of a value, null for none.
Json projection_or_null(const Json& value) {
  Json out;
  project_value_into(value, out);
  return out;
}

bool value_projects_to(const Json& value, const Json* stored);

// Whether the projection of the entry (access_projection_of_entry) is `stored`, a null pointer
// standing for none; found by walking the entry beside it, with nothing built.
bool entry_projects_to(std::string_view key, const Json& value, const Json* stored) {
  const KeyKind kind = kind_of(key);
  if (kind == KeyKind::dropped) return stored == nullptr;
  if (kind == KeyKind::copied) return stored != nullptr && json_equal(*stored, value);
  if (key == "body" && value.is_string()) {
    const auto ids = validation::collect_markdown_image_asset_ids(value.get_ref<const std::string&>());
    if (ids.empty()) return stored == nullptr;
    if (stored == nullptr || !stored->is_array() || stored->size() != ids.size()) return false;
    std::size_t i = 0;
    for (const std::string& id : ids)
      if (const Json& kept = (*stored)[i++]; !kept.is_string() || kept.get_ref<const std::string&>() != id) return false;
    return true;
  }
  return value_projects_to(value, stored);
}

// The same of a value (access_projection_of_value): a projection is never an empty object or list.
bool value_projects_to(const Json& value, const Json* stored) {
  if (value.is_object()) {
    if (stored == nullptr) {
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>())
        if (!entry_projects_to(key, member, nullptr)) return false;
      return true;
    }
    if (!stored->is_object() || stored->empty()) return false;
    const Json::object_t& kept = stored->get_ref<const Json::object_t&>();
    auto next = kept.begin();
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      const bool here = next != kept.end() && next->first == key;
      if (!entry_projects_to(key, member, here ? &next->second : nullptr)) return false;
      if (here) ++next;
    }
    return next == kept.end();
  }
  if (value.is_array()) {
    if (stored != nullptr && (!stored->is_array() || stored->empty())) return false;
    std::size_t i = 0;
    for (const Json& element : value) {
      // An element that projects to nothing stands for no stored element.
      if (stored != nullptr && i < stored->size() && value_projects_to(element, &(*stored)[i])) {
        ++i;
        continue;
      }
      if (!value_projects_to(element, nullptr)) return false;
    }
    return stored == nullptr || i == stored->size();
  }
  return stored == nullptr;
}

// Brings `stored` (null for none) to the projection of `value`: an object stored beside an
// object member by member, so that only the members that differ are projected again; anything
// else built afresh when the walk finds it differs. Whether it changed.
bool reproject_value(const Json& value, Json& stored) {
  if (!value.is_object() || !stored.is_object()) {
    if (value_projects_to(value, stored.is_null() ? nullptr : &stored)) return false;
    stored = projection_or_null(value);
    return true;
  }
  Json::object_t& kept = stored.get_ref<Json::object_t&>();
  bool changed = false;
  auto next = kept.begin();
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    while (next != kept.end() && next->first < key) {
      next = kept.erase(next);
      changed = true;
    }
    if (next != kept.end() && next->first == key) {
      bool present = true;
      changed = access_reproject_entry(key, member, next->second, present) || changed;
      next = present ? std::next(next) : kept.erase(next);
    } else if (Json entry; project_entry_into(key, member, entry)) {
      kept.emplace_hint(next, key, std::move(entry));
      changed = true;
    }
  }
  if (next != kept.end()) {
    kept.erase(next, kept.end());
    changed = true;
  }
  // An object none of whose members is projected has no projection.
  if (kept.empty()) {
    stored = Json();
    return true;
  }
  return changed;
}

}  // namespace

bool access_reproject_entry(std::string_view key, const Json& value, Json& slot, bool& present) {
  const KeyKind kind = kind_of(key);
  if (present && kind == KeyKind::copied) {
    if (json_equal(slot, value)) return false;
    slot = value;
    return true;
  }
  // Only a value copied whole is stored as null.
  if (!present || slot.is_null() || kind == KeyKind::dropped || (key == "body" && value.is_string())) {
    if (present && entry_projects_to(key, value, &slot)) return false;
    Json entry;
    const bool was = present;
    present = project_entry_into(key, value, entry);
    if (present) slot = std::move(entry);
    return was || present;
  }
  const bool changed = reproject_value(value, slot);
  present = !slot.is_null();
  return changed;
}

std::optional<std::pair<std::string, Json>> access_projection_of_entry(std::string_view key, const Json& value) {
  Json out;
  if (!project_entry_into(key, value, out)) return std::nullopt;
  return std::pair{std::string(key), std::move(out)};
}

std::optional<Json> access_projection_of_value(const Json& value) {
  Json out;
  if (!project_value_into(value, out)) return std::nullopt;
  return out;
}

bool json_references_assets(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items())
      if (entry_names_assets(key, member) || json_references_assets(member)) return true;
    return false;
  }
  if (value.is_array())
    return std::any_of(value.begin(), value.end(), [](const Json& element) { return json_references_assets(element); });
  return false;
}

namespace {

// The snapshot keys read from the state's large members and from the records of the people and
// their characters, which only the writes the host heard can have changed.
constexpr std::string_view heard_members[] = {"document", "runtime_objects", "runtime_spawned", "participants",
                                              "characters"};

Json member_projection(const Json& state, std::string_view key) {
  return projection_or_null(member_or_null(state, key));
}

// Every snapshot key but "messages".
Json access_snapshot_members(const Json& state) {
  Json snapshot = Json::object();
  for (auto [name, key] : {std::pair{"epoch", "state_epoch"}, std::pair{"active_scene_id", "active_scene_id"},
                           std::pair{"resource_acl", "resource_acl"},
                           std::pair{"handout_sharing_version", "handout_sharing_version"}})
    snapshot[name] = member_or_null(state, key);
  for (const char* key : {"document", "participants", "runtime_objects", "runtime_spawned", "handouts", "characters",
                          "items", "channels", "audio", "scene_states", "animations", "effects", "performance_cues",
                          "presentations"})
    snapshot[key] = member_projection(state, key);
  return snapshot;
}

// Stores `value` at `stored` when it differs; whether it did.
bool store_changed(Json& stored, Json value) {
  if (json_equal(stored, value)) return false;
  stored = std::move(value);
  return true;
}

// Stores the projection of `value` at `stored` (null for none) when it differs; whether it did.
// Most writes leave most of it as it was, which is kept.
bool store_projection(Json& stored, const Json& value) { return reproject_value(value, stored); }

// The stored projection of a map brought to it by its entries `ids`, the others unchanged.
bool follow_written_entries(Json& stored, const Json& map, const TextSet& ids) {
  if (!map.is_object() || !(stored.is_object() || stored.is_null())) return store_changed(stored, projection_or_null(map));
  bool changed = false;
  for (const std::string& id : ids) {
    const Json* value = support::json_member(map, id);
    if (!stored.is_object()) {
      if (value == nullptr) continue;
      if (Json entry; project_entry_into(id, *value, entry)) {
        stored = Json::object();
        stored[id] = std::move(entry);
        changed = true;
      }
      continue;
    }
    Json::object_t& kept = stored.get_ref<Json::object_t&>();
    const auto found = kept.find(id);
    if (value == nullptr) {
      if (found != kept.end()) {
        kept.erase(found);
        changed = true;
      }
      continue;
    }
    if (found == kept.end()) {
      if (Json entry; project_entry_into(id, *value, entry)) {
        kept.emplace_hint(found, id, std::move(entry));
        changed = true;
      }
      continue;
    }
    // Of an entry written, only what differs from its stored projection is projected again.
    bool present = true;
    changed = access_reproject_entry(id, *value, found->second, present) || changed;
    if (!present) kept.erase(found);
  }
  // A map none of whose entries is projected has no projection.
  if (stored.is_object() && stored.empty()) stored = Json();
  return changed;
}

// The stored projection of the document brought to it by the entries the steps named before
// writing them: its own members named projected afresh, and of each collection named only the
// entries named (a collection that is no map, or whose projection is no entry by entry one,
// projected afresh whole).
bool follow_document_entries(Json& stored, const Json& document,
                             const std::map<std::string, TextSet, std::less<>>& named) {
  if (!document.is_object() || !(stored.is_object() || stored.is_null()))
    return store_changed(stored, projection_or_null(document));
  bool changed = false;
  const auto own = named.find("document");
  if (own != named.end()) changed = follow_written_entries(stored, document, own->second);
  for (const auto& [collection, ids] : named) {
    if (collection == "document" || (own != named.end() && own->second.contains(collection))) continue;
    const Json* map = json_member(document, collection);
    if (map == nullptr || !map->is_object() || copied_whole(collection) || dropped(collection) || collection == "body") {
      changed = follow_written_entries(stored, document, TextSet{collection}) || changed;
      continue;
    }
    Json* old = stored.is_object() ? json_member(stored, collection) : nullptr;
    Json slot = old != nullptr ? std::move(*old) : Json();
    changed = follow_written_entries(slot, *map, ids) || changed;
    if (!slot.is_null()) {
      if (old != nullptr) {
        *old = std::move(slot);
      } else {
        if (!stored.is_object()) stored = Json::object();
        stored[collection] = std::move(slot);
      }
    } else if (old != nullptr) {
      stored.erase(collection);
    }
  }
  // A document none of whose members is projected has no projection.
  if (stored.is_object() && stored.empty()) stored = Json();
  return changed;
}

// The further members followed by what the steps were heard writing of them: "resource_acl",
// copied as it stands, and the small members, projected. "performance_cues" is also appended to
// without notice, and so followed by its length as well.
constexpr std::string_view followed_members[] = {"resource_acl",     "handouts",   "items",   "channels",
                                                 "audio",            "scene_states", "animations", "effects",
                                                 "performance_cues", "presentations"};


// Every key of a snapshot, in the order it holds them.
constexpr std::string_view snapshot_keys[] = {
    "active_scene_id", "animations", "audio",           "channels",         "characters",
    "document",        "effects",    "epoch",           "handout_sharing_version", "handouts",
    "items",           "messages",   "participants",    "performance_cues", "presentations",
    "resource_acl",    "runtime_objects", "runtime_spawned", "scene_states"};
static_assert(std::size(snapshot_keys) == 3 + std::size(followed_members) + std::size(heard_members) + 1);

// A key of the snapshot by its place in snapshot_keys, found when the program is built.
struct SnapshotKey {
  template <std::size_t N>
  consteval SnapshotKey(const char (&key)[N]) : index(place_of(std::string_view(key, N - 1))) {}
  std::size_t index;

 private:
  static consteval std::size_t place_of(std::string_view key) {
    for (std::size_t i = 0; i < std::size(snapshot_keys); ++i)
      if (snapshot_keys[i] == key) return i;
    throw "not a key of the snapshot";
  }
};

constexpr auto followed_keys = [] {
  std::array<SnapshotKey, std::size(followed_members)> keys{SnapshotKey("resource_acl"), SnapshotKey("handouts"),
                                                           SnapshotKey("items"),        SnapshotKey("channels"),
                                                           SnapshotKey("audio"),        SnapshotKey("scene_states"),
                                                           SnapshotKey("animations"),   SnapshotKey("effects"),
                                                           SnapshotKey("performance_cues"), SnapshotKey("presentations")};
  return keys;
}();
static_assert([] {
  for (std::size_t i = 0; i < std::size(followed_members); ++i)
    if (snapshot_keys[followed_keys[i].index] != followed_members[i]) return false;
  return true;
}());

constexpr std::size_t followed_place(std::string_view key) {
  for (std::size_t i = 0; i < std::size(followed_members); ++i)
    if (followed_members[i] == key) return i;
  return std::size(followed_members);
}
constexpr std::size_t followed_acl = followed_place("resource_acl");
constexpr std::size_t followed_cues = followed_place("performance_cues");
static_assert(followed_acl < std::size(followed_members) && followed_cues < std::size(followed_members));

// A stored snapshot's members, found in one walk over it.
class SnapshotMembers {
 public:
  // None unless `snapshot` holds exactly the keys of a snapshot.
  static std::optional<SnapshotMembers> of(Json& snapshot) {
    if (!snapshot.is_object() || snapshot.size() != std::size(snapshot_keys)) return std::nullopt;
    SnapshotMembers members;
    std::size_t i = 0;
    for (auto& [key, value] : snapshot.get_ref<Json::object_t&>()) {
      if (key != snapshot_keys[i]) return std::nullopt;
      members.values_[i++] = &value;
    }
    return members;
  }
  Json& operator[](SnapshotKey key) const { return *values_[key.index]; }

 private:
  std::array<Json*, std::size(snapshot_keys)> values_{};
};

// The stored copy of a map brought to it by its entries `ids`, the others unchanged.
bool follow_copied_entries(Json& stored, const Json& map, const TextSet& ids) {
  if (!map.is_object() || !stored.is_object()) return store_changed(stored, map);
  bool changed = false;
  for (const std::string& id : ids) {
    const Json* value = support::json_member(map, id);
    Json* old = support::json_member(stored, id);
    if (value != nullptr) {
      if (old != nullptr && json_equal(*old, *value)) continue;
      stored[id] = *value;
      changed = true;
    } else if (old != nullptr) {
      stored.erase(id);
      changed = true;
    }
  }
  return changed;
}

// The stored projection of a list brought to it by the elements appended from `from` on.
bool follow_appended_elements(Json& stored, const Json& list, std::size_t from) {
  if (!list.is_array() || !(stored.is_array() || stored.is_null()))
    return store_changed(stored, projection_or_null(list));
  bool changed = false;
  for (std::size_t i = from; i < list.size(); ++i)
    if (Json projected; project_value_into(list[i], projected)) {
      if (!stored.is_array()) stored = Json::array();
      stored.push_back(std::move(projected));
      changed = true;
    }
  return changed;
}

// One followed member of the stored snapshot brought to the state; whether it changed.
// `copied` for "resource_acl", `appended` for "performance_cues".
bool follow_member(Json& stored, const Json& state, std::string_view key, bool copied, bool appended,
                   const HeardWrites& heard, std::size_t cues_from, std::size_t cues) {
  if (heard.followed_replaced.contains(key)) {
    const Json& member = member_or_null(state, key);
    return copied ? store_changed(stored, member) : store_projection(stored, member);
  }
  bool changed = false;
  if (const auto entries = heard.followed_entries.find(key); entries != heard.followed_entries.end())
    changed = copied ? follow_copied_entries(stored, member_or_null(state, key), entries->second)
                     : follow_written_entries(stored, member_or_null(state, key), entries->second);
  if (appended && cues > cues_from)
    changed = follow_appended_elements(stored, member_or_null(state, key), cues_from) || changed;
  return changed;
}

// The state's members read after every step whatever was heard written, each looked up once.
constexpr std::string_view read_members[] = {"active_scene_id", "handout_sharing_version", "messages",
                                             "performance_cues", "state_epoch", "state_revision"};
enum ReadMember : std::size_t { read_scene, read_sharing, read_messages, read_cues, read_epoch, read_revision };

struct ReadState {
  explicit ReadState(const Json& state) {
    for (std::size_t i = 0; i < std::size(read_members); ++i) found[i] = &member_or_null(state, read_members[i]);
  }
  const Json& operator[](ReadMember member) const { return *found[member]; }
  std::size_t length(ReadMember member) const {
    const Json& list = (*this)[member];
    return list.is_array() ? list.size() : 0;
  }
  std::array<const Json*, std::size(read_members)> found{};
};

// The snapshot's keys read from the state's scalars, compared after every step.
struct ComparedScalar {
  SnapshotKey name;
  ReadMember member;
};
constexpr ComparedScalar compared_scalars[] = {
    {"epoch", read_epoch}, {"active_scene_id", read_scene}, {"handout_sharing_version", read_sharing}};

// The stored snapshot brought to the state by the messages appended since it was taken, its
// scalars and the members the host heard written; whether it changed. Null when the stored
// messages no longer follow the history, a list appended to without notice got shorter or a
// write went unheard.
std::optional<bool> follow_state(BrowserHost& host, const HeardWrites& heard, const ReadState& read) {
  const KeptAccessMessages& kept = host.kept_access_messages;
  const Json& state = host.read_state();
  const Json& messages = read[read_messages];
  const std::size_t length = read.length(read_messages);
  // A step still under way may write what it was not yet heard writing.
  if (heard.all || host.write_watches != 0 || !kept.kept || kept.edits != chat_history_edit_count() ||
      length < kept.length)
    return std::nullopt;
  const std::size_t cues = read.length(read_cues);
  if (cues < kept.cues && !heard.followed_replaced.contains("performance_cues")) return std::nullopt;
  const std::optional<SnapshotMembers> snapshot = SnapshotMembers::of(host.access_snapshot);
  if (!snapshot) return std::nullopt;
  Json& stored = (*snapshot)["messages"];
  if (!stored.is_array()) return std::nullopt;
  bool changed = false;
  for (std::size_t i = kept.length; i < length; ++i)
    if (json_references_assets(messages[i]))
      if (Json projected; project_value_into(messages[i], projected)) {
        stored.push_back(std::move(projected));
        changed = true;
      }
  for (const auto& [name, member] : compared_scalars) {
    Json& value = (*snapshot)[name];
    const Json& now = read[member];
    if (json_equal(value, now)) continue;
    value = now;
    changed = true;
  }
  // Most steps are heard writing none of these members, which leaves only the cues appended.
  const bool followed_heard = !heard.followed_replaced.empty() || !heard.followed_entries.empty();
  for (std::size_t i = 0; i < std::size(followed_members); ++i) {
    const bool appended = i == followed_cues;
    if (!followed_heard && !(appended && cues > kept.cues)) continue;
    changed = follow_member((*snapshot)[followed_keys[i]], state, followed_members[i], i == followed_acl, appended,
                            heard, kept.cues, cues) ||
              changed;
  }
  if (heard.document_replaced)
    changed = store_projection((*snapshot)["document"], member_or_null(state, "document")) || changed;
  else if (heard.document)
    changed = follow_document_entries((*snapshot)["document"], member_or_null(state, "document"), heard.document_entries) ||
              changed;
  if (heard.runtime_spawned)
    changed = store_projection((*snapshot)["runtime_spawned"], member_or_null(state, "runtime_spawned")) || changed;
  if (heard.runtime_objects)
    changed = store_projection((*snapshot)["runtime_objects"], member_or_null(state, "runtime_objects")) || changed;
  else if (!heard.runtime_entries.empty())
    changed = follow_written_entries((*snapshot)["runtime_objects"], member_or_null(state, "runtime_objects"),
                                     heard.runtime_entries) ||
              changed;
  for (const auto& [key, replaced, entries] :
       {std::tuple<std::string_view, bool, const TextSet&>{"participants", heard.participants_replaced,
                                                           heard.participant_entries},
        std::tuple<std::string_view, bool, const TextSet&>{"characters", heard.characters_replaced,
                                                           heard.character_entries}}) {
    if (!replaced && entries.empty()) continue;
    Json& stored = (*snapshot)[key == "participants" ? SnapshotKey("participants") : SnapshotKey("characters")];
    if (replaced)
      changed = store_projection(stored, member_or_null(state, key)) || changed;
    else
      changed = follow_written_entries(stored, member_or_null(state, key), entries) || changed;
  }
  return changed;
}

}  // namespace

std::span<const std::string_view> access_followed_members() { return followed_members; }

Json access_snapshot_of_state(const Json& state) {
  Json snapshot = access_snapshot_members(state);
  Json messages = Json::array();
  for (Json& message : collect_access_visible_values(state)) messages.push_back(std::move(message));
  snapshot["messages"] = std::move(messages);
  return snapshot;
}

void refresh_access_snapshot(BrowserHost& host) {
  // The history mostly only grows: the stored messages are followed by the appended ones, and
  // taken afresh only after an edit in place. Of the large members only what was heard written
  // is projected again.
  const HeardWrites heard = std::exchange(host.access_writes, HeardWrites::none());
  const ReadState read(host.read_state());
  std::optional<bool> changed = follow_state(host, heard, read);
  if (!changed) {
    Json snapshot = access_snapshot_of_state(host.read_state());
    changed = !json_equal(snapshot, host.access_snapshot);
    if (*changed) host.access_snapshot = std::move(snapshot);
  }
  host.kept_access_messages = {true, read.length(read_messages), chat_history_edit_count(), read.length(read_cues)};
  if (!*changed) return;
  const Json& revision = read[read_revision];
  host.access_revision = revision.is_number_unsigned() ? revision.get<std::uint64_t>() : 0;
}

}  // namespace vornakel::domain
