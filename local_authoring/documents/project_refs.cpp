#include "local_authoring/documents/project_refs.hpp"

#include <string.h>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_availability.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/asset_kind_rules.hpp"
#include "local_authoring/documents/effect_sync_rule.hpp"
#include "support/json_compact_texts.hpp"
#include "validation/references/asset_references.hpp"
#include "validation/references/avatar_set_references.hpp"

namespace vornakel::local_authoring {

namespace {

bool skipped_by_set_walk(std::string_view key) {
  return key == "history" || key == "operations" || key == "checkpoints" || key == "_avatar_set_sources";
}

void add_set_id(std::string_view key, const Json& member, std::set<std::string>& ids) {
  if (key == "set_id" || key == "avatar_set_id")
    if (const std::string* id = support::json_string(member); id != nullptr && !id->empty()) ids.insert(*id);
}

// The avatar set ids the entry `key` of a collection chooses, as the walk of the collection adds them.
void add_entry_set_ids(std::string_view key, const Json& entry, std::set<std::string>& ids) {
  if (skipped_by_set_walk(key)) return;
  add_set_id(key, entry, ids);
  validation::collect_referenced_avatar_set_ids(entry, ids);
}

// The kept text of the collection when it stands for `entries` (its forgotten entries taken from
// the tree) and holds no member key ending in "set_id" (so neither `set_id` nor `avatar_set_id`):
// every member key of the file layout is written as `"key": `, and a quote inside a text is
// escaped. The text searched may still hold forgotten entries, which at worst sends the caller to
// the tree. Null otherwise.
const support::JsonEntryTexts::Collection* text_ruling_out_set_ids(const support::JsonEntryTexts& texts,
                                                                   std::string_view key, const Json& entries) {
  const support::JsonEntryTexts::Collection* kept = support::kept_collection_text(texts, key, entries);
  if (kept == nullptr) kept = support::refreshed_collection_text(texts, key, entries);
  if (kept == nullptr) return nullptr;
  static constexpr std::string_view ending = "set_id\": ";
  return ::memmem(kept->text.data(), kept->text.size(), ending.data(), ending.size()) == nullptr ? kept : nullptr;
}

// What follows the collection of the ids: the avatar sets chosen must be the project's, and the
// assets they name join those the value names; every one must be usable; and the value must keep
// the rules that need the asset table.
Result<void, CodeMessageError> check_collected_refs(const std::filesystem::path& root, const ProjectState& state,
                                                    const Json& value, const std::set<std::string>& set_ids,
                                                    const std::set<std::string>& value_asset_ids,
                                                    const PlacedObjectsCheck* placed = nullptr) {
  std::set<std::string> set_asset_ids;
  for (const std::string& id : set_ids) {
    const Json* set = support::json_member(state.avatar_sets, id);
    if (set == nullptr)
      return std::unexpected(new_code_message_error("avatar_set_unavailable", "アバターセットがこのプロジェクトにありません。"));
    validation::collect_referenced_asset_ids(*set, set_asset_ids, validation::AssetReferenceMode::document);
  }
  if (set_asset_ids.empty()) {
    TRY(ensure_asset_available(root, state.assets, value_asset_ids));
  } else {
    set_asset_ids.insert(value_asset_ids.begin(), value_asset_ids.end());
    TRY(ensure_asset_available(root, state.assets, set_asset_ids));
  }
  if (auto message = check_automation_effect_sync(value, state.assets)) return std::unexpected(invalid_request_error(*message));
  if (auto message = check_document_asset_refs(value, state.assets, placed))
    return std::unexpected(invalid_request_error(*message));
  return {};
}

// What the check of a value reads of all of it, found in one walk: whether the avatar set
// resolution would change it (needs_participant_avatar_resolution), the asset ids it names as it
// is (collect_referenced_asset_ids, document mode) and the avatar set ids it chooses
// (validation::collect_referenced_avatar_set_ids). Each question enters the members it enters on its own.
using ValueNames = DocumentObjectRefs::Names;

enum NamesWalk : unsigned { kResolution = 1, kAssets = 2, kSets = 4 };
constexpr unsigned kAllWalks = kResolution | kAssets | kSets;

void walk_value_names(const ProjectState& state, const Json& value, unsigned walks, ValueNames& out);

// The walks' questions on one member, in the member's own place; which walks go on into it.
unsigned walk_member_itself(const ProjectState& state, std::string_view key, const Json& member, unsigned walks,
                            ValueNames& out) {
  unsigned inner = 0;
  if ((walks & kResolution) && !out.resolves) {
    out.resolves = member_needs_participant_avatar_resolution(state, key, member);
    if (entered_by_participant_avatar_resolution(key)) inner |= kResolution;
  }
  if ((walks & kAssets) &&
      validation::collect_asset_ids_of_entry_itself(key, member, out.asset_ids, validation::AssetReferenceMode::document))
    inner |= kAssets;
  if ((walks & kSets) && !skipped_by_set_walk(key)) {
    add_set_id(key, member, out.set_ids);
    inner |= kSets;
  }
  return inner;
}

void walk_value_names(const ProjectState& state, const Json& value, unsigned walks, ValueNames& out) {
  if (const Json::array_t* elements = value.get_ptr<const Json::array_t*>()) {
    for (const Json& element : *elements) walk_value_names(state, element, walks, out);
    return;
  }
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return;
  for (const auto& [key, member] : *members) {
    const unsigned inner = walk_member_itself(state, key, member, walks, out);
    if (inner != 0 && member.is_structured()) walk_value_names(state, member, inner, out);
  }
}

// One entry of a value's "objects", walked by `walks` (what the walk of the value enters it
// with), and the asset kind rules of what it places unless an earlier entry broke them.
void walk_placed_object(const ProjectState& state, std::string_view id, const Json& object, unsigned walks,
                        ValueNames& out, PlacedObjectsCheck& placed) {
  if (walks != 0) {
    const unsigned object_walks = walk_member_itself(state, id, object, walks, out);
    if (object_walks != 0 && object.is_structured()) walk_value_names(state, object, object_walks, out);
  }
  if (!placed.message) placed.message = check_placed_object(object, state.assets);
}

// The same walk of a whole value, in the same order, which also answers the asset kind rules of
// its placed objects (check_placed_object) while each object is at hand: the objects are the
// bulk of a document, and each visit of them costs its reads of memory. With `objects_walked`,
// `out` and `placed` already hold what the entries of "objects" answer, walked with every
// question (the names are sets and the resolution a yes or no, so the order they were found in
// does not matter), and only the rest is walked.
void walk_value_names_and_placed_objects(const ProjectState& state, const Json& value, ValueNames& out,
                                         PlacedObjectsCheck& placed, bool objects_walked = false) {
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr) return walk_value_names(state, value, kAllWalks, out);
  for (const auto& [key, member] : *members) {
    const unsigned inner = walk_member_itself(state, key, member, kAllWalks, out);
    const Json::object_t* objects = key == "objects" ? member.get_ptr<const Json::object_t*>() : nullptr;
    if (objects == nullptr) {
      if (inner != 0 && member.is_structured()) walk_value_names(state, member, inner, out);
      continue;
    }
    // The resolution's walk is left out only once it found its answer.
    if (objects_walked && (inner | kResolution) == kAllWalks) continue;
    placed = PlacedObjectsCheck{true, std::nullopt};
    for (const auto& [id, object] : *objects) walk_placed_object(state, id, object, inner, out, placed);
  }
}

}  // namespace

void DocumentObjectRefs::visit_object(std::string_view id, const Json& object) {
  ++visited_;
  walk_placed_object(*state_, id, object, kAllWalks, names_, placed_);
}

bool DocumentObjectRefs::take_runs(std::size_t runs) {
  runs_.assign(runs, Run{});
  return true;
}

void DocumentObjectRefs::visit_object_in_run(std::size_t run, std::string_view id, const Json& object) {
  Run& into = runs_[run];
  ++into.visited;
  walk_placed_object(*state_, id, object, kAllWalks, into.names, into.placed);
}

void DocumentObjectRefs::objects_walked() {
  for (Run& run : runs_) {
    visited_ += run.visited;
    names_.resolves = names_.resolves || run.names.resolves;
    names_.asset_ids.merge(run.names.asset_ids);
    names_.set_ids.merge(run.names.set_ids);
    if (!placed_.message) placed_.message = std::move(run.placed.message);
  }
  runs_.clear();
  walked_ = true;
}

void collect_referenced_avatar_set_ids(const Json& document, const support::JsonEntryTexts& texts,
                                       std::set<std::string>& ids) {
  const Json::object_t* members = document.get_ptr<const Json::object_t*>();
  if (members == nullptr) return validation::collect_referenced_avatar_set_ids(document, ids);
  for (const auto& [key, member] : *members) {
    if (skipped_by_set_walk(key)) continue;
    add_set_id(key, member, ids);
    if (!member.is_structured()) continue;
    const support::JsonEntryTexts::Collection* kept = text_ruling_out_set_ids(texts, key, member);
    if (kept == nullptr) {
      validation::collect_referenced_avatar_set_ids(member, ids);
      continue;
    }
    // Only the entries written since the text are walked, as the walk of the collection would.
    for (const std::string& forgotten : kept->forgotten) {
      if (const Json* entry = support::json_member(member, forgotten)) add_entry_set_ids(forgotten, *entry, ids);
    }
  }
}

Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value) {
  std::optional<std::set<std::string>> named;
  return check_document_project_refs(root, state, value, named);
}

Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value,
                                                           std::optional<std::set<std::string>>& named) {
  DocumentObjectRefs none(state);
  return check_document_project_refs(root, state, value, named, none);
}

Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value,
                                                           std::optional<std::set<std::string>>& named,
                                                           DocumentObjectRefs& objects) {
  ValueNames names;
  PlacedObjectsCheck placed;
  const bool objects_walked = objects.read_all_of(support::json_member(value, "objects"));
  if (objects_walked) {
    names = std::move(objects.names());
    placed = objects.placed();
  }
  walk_value_names_and_placed_objects(state, value, names, placed, objects_walked);
  // The assets are those of the tree as a session would receive it. Most documents come out
  // of that resolution unchanged (no avatar set to resolve, no participants to list sources
  // for); those are read as they are instead of through a copy of the whole document.
  const Json* participants = support::json_member(value, "participants");
  const bool resolved = (participants != nullptr && participants->is_object()) || names.resolves;
  if (resolved) {
    Json working = value;
    TRY(attach_avatar_set_sources_to_session(root, state, working));
    names.asset_ids.clear();
    validation::collect_referenced_asset_ids(working, names.asset_ids, validation::AssetReferenceMode::document);
  }
  TRY(check_collected_refs(root, state, value, names.set_ids, names.asset_ids, &placed));
  if (!resolved) named = std::move(names.asset_ids);
  return {};
}

Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& document, const support::JsonEntryTexts& texts,
                                                           const std::set<std::string>& asset_ids,
                                                           std::optional<std::set<std::string>>* chosen) {
  // A document the resolution would change names what the resolved copy names: checked whole.
  const Json* participants = support::json_member(document, "participants");
  if ((participants != nullptr && participants->is_object()) || needs_participant_avatar_resolution(state, document, texts))
    return check_document_project_refs(root, state, document);
  std::set<std::string> set_ids;
  collect_referenced_avatar_set_ids(document, texts, set_ids);
  TRY(check_collected_refs(root, state, document, set_ids, asset_ids));
  if (chosen != nullptr) *chosen = std::move(set_ids);
  return {};
}

namespace {

// The members whose entries the rules after the ids' collection look at one at a time, each
// entry on its own against the tables (check_automation_effect_sync, check_document_asset_refs).
constexpr std::string_view kMembersRuledByEntry[] = {"automations", "model_lod_sets", "objects", "scene_presets"};

bool ruled_by_entry(std::string_view member) {
  for (std::string_view ruled : kMembersRuledByEntry)
    if (ruled == member) return true;
  return false;
}

bool resolution_acts_on_entry(const ProjectState& state, std::string_view key, const Json& entry) {
  return member_needs_participant_avatar_resolution(state, key, entry) ||
         (entry.is_structured() && entered_by_participant_avatar_resolution(key) &&
          needs_participant_avatar_resolution(state, entry));
}

}  // namespace

std::optional<Result<std::set<std::string>, CodeMessageError>> check_rewritten_entries_project_refs(
    const std::filesystem::path& root, const ProjectState& state, const Json& before, const Json& document,
    const RewrittenEntries& rewritten, const std::set<std::string>& before_set_ids,
    const std::set<std::string>& asset_ids) {
  const Json* participants = support::json_member(document, "participants");
  if (participants != nullptr && participants->is_object()) return std::nullopt;
  std::set<std::string> set_ids = before_set_ids;
  // The rewritten entries of the members the rules ask entry by entry, as a document of their own.
  Json entries = Json::object();
  for (const auto& [member, keys] : rewritten) {
    if (keys.empty()) continue;
    const Json* old_entries = support::json_member(before, member);
    const Json* new_entries = support::json_member(document, member);
    if (old_entries == nullptr || new_entries == nullptr) return std::nullopt;
    if (member_needs_participant_avatar_resolution(state, member, *new_entries)) return std::nullopt;
    const bool resolved = entered_by_participant_avatar_resolution(member);
    const bool walked_for_sets = !skipped_by_set_walk(member);
    Json* ruled = ruled_by_entry(member) ? &(entries[member] = Json::object()) : nullptr;
    for (const std::string& key : keys) {
      if (const Json* old_entry = support::json_member(*old_entries, key); old_entry != nullptr && walked_for_sets) {
        std::set<std::string> chosen_before;
        add_entry_set_ids(key, *old_entry, chosen_before);
        if (!chosen_before.empty()) return std::nullopt;
      }
      const Json* entry = support::json_member(*new_entries, key);
      if (entry == nullptr) continue;
      if (resolved && resolution_acts_on_entry(state, key, *entry)) return std::nullopt;
      if (walked_for_sets) add_entry_set_ids(key, *entry, set_ids);
      if (ruled != nullptr) (*ruled)[key] = *entry;
    }
  }
  if (auto checked = check_collected_refs(root, state, entries, set_ids, asset_ids); !checked)
    return Result<std::set<std::string>, CodeMessageError>(std::unexpected(std::move(checked).error()));
  return Result<std::set<std::string>, CodeMessageError>(std::move(set_ids));
}

}  // namespace vornakel::local_authoring
