#include "validation/world_document_rules.hpp"

#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "protocol/world/edited_document_gate.hpp"
#include "protocol/world/world_document.hpp"
#include "support/beside_thread.hpp"
#include "support/json_entry_reader.hpp"
#include "validation/automation_rules.hpp"
#include "validation/capabilities.hpp"
#include "validation/components/parent_chain_rules.hpp"
#include "validation/document_catalogs.hpp"
#include "validation/document_object_index.hpp"
#include "validation/edited_document_rules.hpp"
#include "validation/object_rule_seams.hpp"
#include "validation/scene_preset_rules.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;


using support::member_or_null;

// Names what to mend: the parent id that names no object, or the object that names none.
RuleResult missing_parent(std::string_view id) { return rule_failure("親が存在しません: " + std::string(id)); }

bool is_object_kind(const std::string& kind) {
  static constexpr std::string_view kKinds[] = {"group",   "mesh",   "light",  "audio",   "effect",
                                                "collider", "volume", "spawn", "socket",  "trigger",
                                                "panel",   "character_entity", "note"};
  for (std::string_view known : kKinds) {
    if (known == kind) return true;
  }
  return false;
}

// The objects a walk to the root looks up, as a map of a document's objects holds them.
class JsonWalkObjects {
 public:
  explicit JsonWalkObjects(const Json& objects) : objects_(objects) {}
  std::size_t size() const { return objects_.size(); }
  bool contains(std::string_view id) const { return objects_.contains(id); }
  // The key an entry of that id stands under (null where none does), and its parent id when a text.
  const std::string* find(std::string_view id, const std::string*& parent) const {
    auto it = objects_.find(id);
    if (it == objects_.end()) return nullptr;
    parent = support::json_string_member(*it, "parent_id");
    return &it.key();
  }

 private:
  const Json& objects_;
};

// The same objects as the index of a document read entry by entry holds them.
class IndexWalkObjects {
 public:
  explicit IndexWalkObjects(const DocumentObjectIndex& index) : entries_(index.entries()) {}
  std::size_t size() const { return entries_.size(); }
  bool contains(std::string_view id) const { return entries_.find(id) != entries_.end(); }
  const std::string* find(std::string_view id, const std::string*& parent) const {
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    parent = it->second.parent_text();
    return &it->first;
  }

 private:
  const DocumentObjectIndex::Entries& entries_;
};

// Walks up from each object towards a root. Ids whose walk already ended at a root are kept,
// so a walk stops as soon as it meets one and a long chain costs linear time overall. A walk
// that meets a kept id would have followed that id's walk to the same end, and that walk
// cannot lead back into this one (it would have been a cycle), so the answers are the same
// as a fresh walk per object.
template <class Objects>
class HierarchyWalk {
 public:
  explicit HierarchyWalk(Objects objects) : objects_(objects) {
    reaches_root_.reserve(objects_.size());
    entered_.reserve(objects_.size());
  }

  const Objects& objects() const { return objects_; }

  // Whether an earlier walk found `id` to reach the root; every such id is a key of the objects.
  bool reaches_root(std::string_view id) const { return reaches_root_.contains(id); }

  // Called once per object; the first failure ends the document check. `start` is a key of the
  // objects and `start_parent` its "parent_id" when that is a text, so the first step needs no
  // lookup.
  RuleResult check(std::string_view start, const std::string* start_parent) {
    path_.clear();
    if (reaches_root_.contains(start)) return {};
    // With no parent, or under one that reaches the root, the walk is one step: `start` needs no
    // entry among the entered ids, which are asked only of ids not known to reach the root.
    if (!start_parent || reaches_root_.contains(*start_parent)) {
      reaches_root_.insert(start);
      return {};
    }
    if (!entered_.insert(start).second) return rule_failure("階層が循環しています");
    path_.push_back(start);
    std::size_t budget = objects_.size() - 1;
    std::string_view current = *start_parent;
    while (!reaches_root_.contains(current)) {
      const std::string* parent = nullptr;
      const std::string* key = objects_.find(current, parent);
      if (!key) return missing_parent(current.empty() ? path_.back() : current);
      if (!parent) {
        reaches_root_.insert(*key);
        break;
      }
      // Every id entered by an earlier walk reaches the root (else that walk failed), so an
      // entered id that does not is on this walk's path.
      if (!entered_.insert(*key).second || budget == 0) return rule_failure("階層が循環しています");
      path_.push_back(*key);
      --budget;
      current = *parent;
    }
    reaches_root_.insert(path_.begin(), path_.end());
    return {};
  }

 private:
  Objects objects_;
  // Views into the keys of the objects, which outlive the walk. Neither set is cleared between
  // walks: clearing a hash set costs its bucket count, which would make the walks quadratic.
  std::unordered_set<std::string_view> reaches_root_;
  std::unordered_set<std::string_view> entered_;
  std::vector<std::string_view> path_;
};

using protocol::DocumentObjectMembers;
using protocol::document_object_members;

const Json& or_null(const Json* member) { return member ? *member : support::null_json(); }

// The rules of an object that read only the object itself, up to its parent: its id, kind,
// transform and audience.
RuleResult check_object_own(const std::string& key, const DocumentObjectMembers& members) {
  if (const std::string* id = members.id ? support::json_string(*members.id) : nullptr; !id || *id != key) {
    return rule_failure("辞書キーとIDの不一致: " + key);
  }
  const std::string* kind = members.kind ? support::json_string(*members.kind) : nullptr;
  if (!kind || !is_object_kind(*kind)) return rule_failure("未知のObject種別: " + key);
  TRY(validate_transform_value(or_null(members.transform)));
  TRY(validate_audience_value(member_or_null(member_or_null(or_null(members.components), "visibility"), "audience")));
  return {};
}

// The rule of an object's parent: `names_parent` tells whether its "parent_id" stands and is not
// null, and `parent_id` is that member where it is a text.
template <class Objects>
RuleResult check_object_parent(const std::string& key, bool names_parent, const std::string* parent_id,
                               const std::string& root_id, HierarchyWalk<Objects>& walk) {
  if (key == root_id) {
    if (names_parent) return rule_failure("rootに親を指定できません");
  } else if (!parent_id || (!walk.reaches_root(*parent_id) && !walk.objects().contains(*parent_id))) {
    // Where no parent is named, the object itself is what to mend.
    return missing_parent(parent_id == nullptr || parent_id->empty() ? key : *parent_id);
  }
  TRY(walk.check(key, parent_id));
  return {};
}

// The rule of the scene an object names, where its "scene_id" is a text.
RuleResult check_object_scene(const Json& scene_id, const Json& presets) {
  if (const std::string* id = support::json_string(scene_id)) {
    const Json* preset = json_member(presets, *id);
    if (!preset || preset->is_null()) return rule_failure("場面参照が存在しません: " + *id);
  }
  return {};
}

// `members` are the object's own, found once for these rules and the typed reading of the entry.
RuleResult check_object(const std::string& key, const DocumentObjectMembers& members, const Json& presets,
                        const std::string& root_id, HierarchyWalk<JsonWalkObjects>& walk) {
  TRY(check_object_own(key, members));
  const Json* parent = members.parent_id;
  TRY(check_object_parent(key, parent && !parent->is_null(), parent ? support::json_string(*parent) : nullptr, root_id,
                          walk));
  TRY(check_object_scene(or_null(members.scene_id), presets));
  TRY(validate_object_components(*members.kind, or_null(members.components)));
  return {};
}

// The document's own members the object rules start from.
struct DocumentFrame {
  const Json* objects = nullptr;
  const std::string* root_id = nullptr;
};

// The frame's rules in their order, the objects map however it is held (`objects_map`: whether
// the document holds one): the root's id when they pass.
Result<const std::string*, std::string> check_frame_members(const Json& document, bool objects_map,
                                                            std::size_t object_count, const DocumentObjects& objects) {
  const std::string* schema = support::json_string_member(document, "schema_version");
  if (!schema || *schema != "1.0.0") return std::unexpected(std::string("未対応のWorld schemaです"));
  if (!objects_map) return std::unexpected(std::string("ID辞書が必要です"));
  if (object_count > max_document_objects) return std::unexpected(std::string("Object上限を超えています"));
  const std::string* root_id = support::json_string_member(document, "root_object_id");
  if (!root_id) return std::unexpected(std::string("root_object_idが必要です"));
  if (!objects.contains(*root_id)) return std::unexpected(std::string("rootが存在しません"));
  return root_id;
}

Result<DocumentFrame, std::string> check_frame(const Json& document) {
  const Json& objects = member_or_null(document, "objects");
  const std::string* root_id = TRY(check_frame_members(document, objects.is_object(),
                                                       objects.is_object() ? objects.size() : 0,
                                                       JsonDocumentObjects(objects)));
  return DocumentFrame{&objects, root_id};
}

// The rules that read no more than the catalogs and the objects they name, in their order.
RuleResult check_catalog_rules(const Json& document, const DocumentObjects& objects) {
  TRY(validate_model_lod_sets(document));
  TRY(validate_document_catalogs(document));
  TRY(validate_lua_scripts(document));
  TRY(validate_scene_presets(document, objects));
  return {};
}

RuleResult check_automations(const Json& document, const DocumentObjects& objects) {
  for (const Json& automation : *json_member(document, "automations")) {
    TRY(validate_automation(automation, document, objects));
  }
  return {};
}

// Where an untouched object of a document that passed can fail after an edit: its parent or its
// scene is gone. Every other rule on it reads only the object itself, its walk to the root (which
// meets a written object, checked with its own walk, or is as it was) and the root id.
bool untouched_objects_hold(const Json& document, const Json& objects, const DocumentEdit& edit) {
  std::set<std::string_view> removed;
  for (const std::string& id : edit.objects)
    if (!objects.contains(id)) removed.insert(id);
  std::set<std::string_view> gone_scenes;
  const Json& presets = member_or_null(document, "scene_presets");
  for (const std::string& id : edit.scene_presets) {
    const Json* preset = json_member(presets, id);
    if (!preset || preset->is_null()) gone_scenes.insert(id);
  }
  if (removed.empty() && gone_scenes.empty()) return true;
  for (const Json& object : objects) {
    if (const std::string* parent = support::json_string_member(object, "parent_id"); parent && removed.contains(*parent))
      return false;
    if (const std::string* scene = support::json_string_member(object, "scene_id"); scene && gone_scenes.contains(*scene))
      return false;
  }
  return true;
}

}  // namespace

bool passes_after_edit(const Json& document, const DocumentEdit& edit) {
  if (edit.whole) return validate_world_document(document).has_value();
  const auto frame = check_frame(document);
  if (!frame) return false;
  const Json& objects = *frame->objects;
  HierarchyWalk<JsonWalkObjects> walk{JsonWalkObjects(objects)};
  for (const std::string& id : edit.objects) {
    auto it = objects.find(id);
    if (it != objects.end() && !check_object(it.key(), document_object_members(it.value()),
                                             member_or_null(document, "scene_presets"), *frame->root_id, walk))
      return false;
  }
  if (!untouched_objects_hold(document, objects, edit)) return false;
  if (!check_catalog_rules(document, JsonDocumentObjects(objects))) return false;
  // A soundproof space can newly reach an object only through a written object or preset.
  bool audiences_hold = edit.scene_presets.empty();
  for (const std::string& id : edit.objects) audiences_hold = audiences_hold && is_public_up_to_root(document, id);
  if (!audiences_hold && !validate_soundproof_parent_audience(document)) return false;
  if (!check_automations(document, JsonDocumentObjects(objects))) return false;
  if (!check_feature_declarations(
          document, collect_required_capabilities_after_edit(document, edit.objects, edit.declared_before)))
    return false;
  return protocol::parse_world_document_json(document, edit.objects).has_value();
}

namespace {

// The objects are walked in runs of consecutive entries on several threads at once: each object's
// rules read only the document, and a walk to the root gives the same answer from a fresh start.
constexpr std::size_t kObjectsPerRun = 256;
constexpr std::size_t kMostObjectRuns = 8;

using ObjectEntry = Json::object_t::const_iterator;

// What the walk of one run of objects found. The walk stops at the run's first failure of the
// rules; `entries_read` is the first failure among the entries read.
struct ObjectRun {
  RuleResult rules;
  ComponentBits component_bits = 0;
  std::vector<std::string_view> soundproof;
  Result<void, std::string> entries_read;
};

// The rules of one object and what the later rules keep of it; false where the rules fail.
bool walk_object(ObjectEntry entry, const Json& presets, const std::string& root_id,
                 HierarchyWalk<JsonWalkObjects>& walk, ObjectRun& out) {
  const auto& [key, object] = *entry;
  const DocumentObjectMembers members = document_object_members(object);
  out.rules = check_object(key, members, presets, root_id, walk);
  if (!out.rules) return false;
  if (members.components) {
    if (members.components->contains("soundproof")) out.soundproof.push_back(key);
    out.component_bits |= component_capability_bits(*members.components);
  }
  if (out.entries_read) out.entries_read = protocol::read_document_object(object, members);
  return true;
}

// The walk of the objects from `from` up to `to`, each shown to `visitor` once its rules passed:
// as one of the runs `run` when given, else on this thread in key order.
void walk_object_run(ObjectEntry from, ObjectEntry to, const Json& objects, const Json& presets,
                     const std::string& root_id, DocumentObjectVisitor* visitor, std::optional<std::size_t> run,
                     ObjectRun& out) {
  HierarchyWalk<JsonWalkObjects> walk{JsonWalkObjects(objects)};
  for (ObjectEntry it = from; it != to; ++it) {
    if (!walk_object(it, presets, root_id, walk, out)) return;
    if (visitor == nullptr) continue;
    if (run)
      visitor->visit_object_in_run(*run, it->first, it->second);
    else
      visitor->visit_object(it->first, it->second);
  }
}

// The rules of the whole check in their order. One pass over the objects serves every rule that
// reads each of them and the typed reading of each entry: the objects are the bulk of a document,
// and each visit of them costs its reads of memory. What the later rules need of them is kept on
// the way. `entries_read` ends as the first failure among the entries read (in key order); only
// where the rules pass were they all read. With `declaring` (the document itself), its feature
// declarations are set to what it requires once the objects are walked, ahead of every rule that
// reads them, and `declared` tells whether the walk got that far. `visitor` is shown each object
// the walk reads.
RuleResult check_whole_document(const Json& document, Result<void, std::string>& entries_read,
                                Json* declaring = nullptr, bool* declared = nullptr,
                                DocumentObjectVisitor* visitor = nullptr) {
  const DocumentFrame frame = TRY(check_frame(document));
  const Json* objects = frame.objects;
  const std::string* root_id = frame.root_id;

  const Json& presets = member_or_null(document, "scene_presets");
  const Json::object_t& entries = objects->get_ref<const Json::object_t&>();
  std::size_t runs = support::runs_beside(entries.size(), kObjectsPerRun, kMostObjectRuns);
  if (runs > 1 && visitor != nullptr && !visitor->take_runs(runs)) runs = 1;
  // Run i walks the objects from bounds[i] up to bounds[i + 1]; the first on this thread.
  std::vector<ObjectEntry> bounds{entries.begin()};
  for (std::size_t i = 1; i < runs; ++i)
    bounds.push_back(std::next(bounds.back(), static_cast<std::ptrdiff_t>(entries.size() / runs)));
  bounds.push_back(entries.end());
  std::vector<ObjectRun> found(runs);
  std::vector<std::future<void>> walked(runs);
  const auto walk_run = [&](std::size_t run) {
    walk_object_run(bounds[run], bounds[run + 1], *objects, presets, *root_id, visitor,
                    runs > 1 ? std::optional<std::size_t>(run) : std::nullopt, found[run]);
  };
  for (std::size_t i = 1; i < runs; ++i) walked[i] = support::beside_this_thread([&walk_run, i] { walk_run(i); });
  walk_run(0);
  for (std::size_t i = 1; i < runs; ++i) walked[i].get();
  // The runs joined in key order: the first failure among the objects is the first run's that failed.
  ComponentBits component_bits = 0;
  std::vector<std::string_view> soundproof;
  for (ObjectRun& run : found) {
    TRY(std::move(run.rules));
    component_bits |= run.component_bits;
    soundproof.insert(soundproof.end(), run.soundproof.begin(), run.soundproof.end());
    if (entries_read) entries_read = std::move(run.entries_read);
  }
  if (visitor != nullptr) visitor->objects_walked();
  // Nothing read so far looks at the declarations, and nothing that follows changes what the
  // document requires.
  const std::set<std::string> required = collect_required_capabilities(document, component_bits);
  if (declaring != nullptr) {
    (*declaring)["feature_declarations"] = feature_declaration_list(required);
    *declared = true;
  }
  const JsonDocumentObjects objects_read(*objects);
  TRY(check_catalog_rules(document, objects_read));
  TRY(validate_soundproof_parent_audience(document, objects_read, soundproof));
  TRY(check_automations(document, objects_read));
  TRY(check_feature_declarations(document, required));
  return {};
}

// The typed reading of the whole value after the rules passed, given what their walk read.
RuleResult check_typed_reading(const Json& document, const Result<void, std::string>& entries_read) {
  if (auto read = protocol::parse_world_document_json(document, entries_read); !read) {
    return rule_failure("Worldの型が不正です: " + read.error());
  }
  return {};
}

}  // namespace

RuleResult validate_world_document(const Json& document) {
  Result<void, std::string> entries_read;
  TRY(check_whole_document(document, entries_read));
  return check_typed_reading(document, entries_read);
}

RuleResult validate_world_document_declaring_features(Json& document, DocumentObjectVisitor* objects) {
  Result<void, std::string> entries_read;
  bool declared = false;
  RuleResult rules = check_whole_document(document, entries_read, &document, &declared, objects);
  // A check that stopped before the declarations leaves them to be worked out on their own.
  if (!declared && document.is_object())
    document["feature_declarations"] = feature_declaration_list(collect_required_capabilities(document));
  TRY(std::move(rules));
  return check_typed_reading(document, entries_read);
}

Result<RuleResult, std::string> validate_world_document_types_first(const Json& document) {
  Result<void, std::string> entries_read;
  if (RuleResult rules = check_whole_document(document, entries_read); !rules) {
    // The rules stopped before reading every entry: the typed reading runs whole, and its
    // refusal comes first.
    TRY(protocol::parse_world_document_json(document));
    return rules;
  }
  TRY(protocol::parse_world_document_json(document, entries_read));
  return RuleResult{};
}

namespace {

// What reading a document's text entry by entry gave: its top-level members other than its
// objects, with an empty map standing for the objects where they are a map, and the index of
// those objects; or, for a text that holds no object, its value whole.
struct DocumentText {
  explicit DocumentText(std::string_view text) : index(text) {}

  Json rest = Json::object();
  DocumentObjectIndex index;
  // Whether the last "objects" of the text was a map, and so is what the index holds.
  bool objects_indexed = false;
  std::optional<Json> whole;
};

// Indexes one entry of the objects with what its own rules, its components' rules and its
// typed reading say of it.
void index_object(const std::string& id, const Json& entry, std::uint64_t begin, std::uint64_t end,
                  DocumentObjectIndex& index) {
  const DocumentObjectMembers members = document_object_members(entry);
  IndexedObject& object = index.add(id, entry, members, begin, end);
  RuleResult own = check_object_own(id, members);
  RuleResult components = own ? validate_object_components(*members.kind, or_null(members.components)) : RuleResult{};
  Result<void, std::string> typed = protocol::read_document_object(entry, members);
  if (!own || !components || !typed)
    object.faults = std::make_unique<IndexedObject::Faults>(
        IndexedObject::Faults{std::move(own), std::move(components), std::move(typed)});
}

// Reads the text member by member, each entry of the objects read, indexed and dropped in turn.
Result<void, support::JsonReadError> read_document_text(std::string_view text, DocumentText& out) {
  support::JsonEntryReader reader(text);
  if (!TRY(reader.enter_object())) {
    out.whole = TRY(reader.value());
    TRY(reader.end());
    return {};
  }
  while (const std::optional<std::string> key = TRY(reader.next_key())) {
    if (*key != "objects") {
      out.rest[*key] = TRY(reader.value());
      continue;
    }
    // A repeated key: the last value stands, as a reader keeps it.
    out.index.clear();
    out.objects_indexed = TRY(reader.enter_object());
    if (!out.objects_indexed) {
      out.rest["objects"] = TRY(reader.value());
      continue;
    }
    out.rest["objects"] = Json::object();
    while (const std::optional<std::string> id = TRY(reader.next_key())) {
      const std::uint64_t begin = reader.offset();
      const Json entry = TRY(reader.value());
      index_object(*id, entry, begin, reader.offset(), out.index);
    }
  }
  TRY(reader.end());
  return {};
}

// The rules of check_whole_document, in its order, from what the reading of the text gave.
RuleResult check_document_text(const DocumentText& read) {
  const Json& document = read.rest;
  const DocumentObjectIndex& index = read.index;
  const std::string* root_id = TRY(check_frame_members(document, read.objects_indexed, index.size(), index));

  const Json& presets = member_or_null(document, "scene_presets");
  HierarchyWalk<IndexWalkObjects> walk{IndexWalkObjects(index)};
  ComponentBits component_bits = 0;
  std::vector<std::string_view> soundproof;
  for (const auto& [key, object] : index.entries()) {
    const IndexedObject::Faults* faults = object.faults.get();
    if (faults && !faults->own) return faults->own;
    const bool names_parent =
        object.parent == IndexedObject::Parent::text || object.parent == IndexedObject::Parent::other;
    TRY(check_object_parent(key, names_parent, object.parent_text(), *root_id, walk));
    TRY(check_object_scene(object.scene_id, presets));
    if (faults && !faults->components) return faults->components;
    if (object.soundproof) soundproof.push_back(key);
    component_bits |= object.component_bits;
  }
  const std::set<std::string> required = collect_required_capabilities(document, component_bits);
  TRY(check_catalog_rules(document, index));
  TRY(validate_soundproof_parent_audience(document, index, soundproof));
  TRY(check_automations(document, index));
  TRY(check_feature_declarations(document, required));
  return {};
}

// The first refusal of the typed reading of an entry, in key order.
Result<void, std::string> first_typed_fault(const DocumentObjectIndex& index) {
  for (const auto& [key, object] : index.entries())
    if (object.faults && !object.faults->typed) return object.faults->typed;
  return {};
}

}  // namespace

Result<RuleResult, support::JsonReadError> validate_world_document_text(std::string_view text) {
  DocumentText read(text);
  TRY(read_document_text(text, read));
  if (read.whole) return validate_world_document(*read.whole);
  if (RuleResult rules = check_document_text(read); !rules) return rules;
  return check_typed_reading(read.rest, first_typed_fault(read.index));
}

Result<Result<RuleResult, std::string>, support::JsonReadError> validate_world_document_text_types_first(
    std::string_view text, Json* catalogs) {
  DocumentText read(text);
  TRY(read_document_text(text, read));
  if (read.whole) {
    Result<RuleResult, std::string> verdict = validate_world_document_types_first(*read.whole);
    if (catalogs != nullptr) *catalogs = std::move(*read.whole);
    return verdict;
  }
  RuleResult rules = check_document_text(read);
  // Whether or not the rules pass, the typed reading's refusal comes first; every entry was read.
  Result<RuleResult, std::string> verdict = std::move(rules);
  if (auto typed = protocol::parse_world_document_json(read.rest, first_typed_fault(read.index)); !typed)
    verdict = std::unexpected(std::move(typed.error()));
  if (catalogs != nullptr) *catalogs = std::move(read.rest);
  return verdict;
}

}  // namespace vornakel::validation
