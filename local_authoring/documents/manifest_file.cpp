#include "local_authoring/documents/manifest_file.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "support/json_kept_entries.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_same_text.hpp"
#include "support/saturating.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

CodeMessageError bad_manifest() { return invalid_request_error("manifest.jsonの形式が不正です。"); }

bool is_integer_one(const Json* value) {
  return value != nullptr && value->is_number_integer() && support::json_u64(*value) == std::uint64_t{1};
}

bool text_member_is(const Json& object, std::string_view key, std::string_view expected) {
  const std::string* text = support::json_string_member(object, key);
  return text != nullptr && *text == expected;
}

// The document the world file shows, if it comes from a draft or a mirrored version.
const Json* document_in_use(const ProjectState& state) {
  if (const Json* draft = support::json_member(state.drafts, state.active_draft_id))
    return support::json_member(*draft, "document");
  if (const Json* version = mirrored_source_version(state)) return support::json_member(*version, "document");
  return nullptr;
}

// Whether each record's id, where it has one, is the key it is filed under.
bool records_filed_under_their_ids(const Json& assets) {
  const Json::object_t* records = assets.get_ptr<const Json::object_t*>();
  if (records == nullptr) return false;
  for (const auto& [key, record] : *records)
    if (const std::string* id = support::json_string_member(record, "id"); id != nullptr && *id != key) return false;
  return true;
}

}  // namespace

std::optional<Json> manifest_asset_entry(const Json& record) {
  const std::string* status = support::json_string_member(record, "status");
  if (status == nullptr || (*status != "ready" && *status != "missing")) return std::nullopt;
  Json entry = record;
  const bool included = *status == "ready";
  entry["included"] = included;
  for (const char* key : {"owner", "status", "hidden", "shared", "created_at", "upload_size"}) entry.erase(key);
  if (!included) entry.erase("path");
  if (const Json* metadata = support::json_member(record, "metadata"))
    if (const Json* source = support::json_member(*metadata, "source")) entry["source"] = *source;
  return entry;
}

Json project_assets_json(const ProjectState& state) {
  Json entries = Json::array();
  for (const auto& [id, record] : state.assets.items())
    if (auto entry = manifest_asset_entry(record)) entries.push_back(std::move(*entry));
  return entries;
}

namespace {

// What one entry of a member that is an object adds when the member is walked: the entry key
// itself in the tables keyed by asset id, then the entry as any member.
void add_entry_asset_ids(std::string_view member, const std::string& key, const Json& entry, std::set<std::string>& ids) {
  if (member == "asset_refs" || member == "model_lod_sets") ids.insert(key);
  validation::collect_asset_ids_from_entry(key, entry, ids, validation::AssetReferenceMode::document);
}

// Members whose value adds nothing however it changes.
bool names_no_asset(std::string_view member) {
  return member == "_asset_use_sources" || member == "avatar_motion_sources" || member == "_avatar_set_sources";
}

}  // namespace

std::set<std::string> document_asset_ids(const Json& document) {
  std::set<std::string> ids;
  // A document held as its text (a saved version's) is read one entry at a time, as the walk of
  // its tree goes: the text is most of a project, its tree several times more.
  if (support::json_kept_text(document)) {
    const auto walked = support::visit_kept_object_entries(
        document,
        [&](std::string_view key, const Json& value) {
          validation::collect_asset_ids_from_entry(key, value, ids, validation::AssetReferenceMode::document);
        },
        [&](std::string_view collection, std::string_view key, const Json& entry) {
          if (!names_no_asset(collection)) add_entry_asset_ids(collection, std::string(key), entry, ids);
        });
    if (walked) return ids;
    ids.clear();
  }
  // Any other value as its tree (a text this program wrote from a tree always reads back).
  Json storage;
  const auto tree = support::json_kept_text_tree(document, storage);
  validation::collect_referenced_asset_ids(tree ? **tree : document, ids, validation::AssetReferenceMode::document);
  return ids;
}

std::optional<std::set<std::string>> saved_document_asset_ids(
    const Json& before, const Json& after, const std::set<std::string>& before_ids,
    const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten) {
  const Json::object_t* old_members = before.get_ptr<const Json::object_t*>();
  const Json::object_t* new_members = after.get_ptr<const Json::object_t*>();
  if (old_members == nullptr || new_members == nullptr) return std::nullopt;
  // The ids of what the save rewrote, as it was and as it is: the rest names the same ids on both
  // sides, so when none is lost the document names what it named and what the new parts name.
  std::set<std::string> lost, gained;
  const auto walk_member = [&](const std::string& key, const Json* old_value, const Json* new_value) {
    if (names_no_asset(key)) return;
    const auto found = rewritten.find(key);
    if (old_value != nullptr && new_value != nullptr && old_value->is_object() && new_value->is_object() &&
        found != rewritten.end()) {
      for (const std::string& id : found->second) {
        if (const Json* entry = support::json_member(*old_value, id)) add_entry_asset_ids(key, id, *entry, lost);
        if (const Json* entry = support::json_member(*new_value, id)) add_entry_asset_ids(key, id, *entry, gained);
      }
      return;
    }
    if (old_value != nullptr && new_value != nullptr && support::json_same_text(*old_value, *new_value)) return;
    if (old_value != nullptr)
      validation::collect_asset_ids_from_entry(key, *old_value, lost, validation::AssetReferenceMode::document);
    if (new_value != nullptr)
      validation::collect_asset_ids_from_entry(key, *new_value, gained, validation::AssetReferenceMode::document);
  };
  auto a = old_members->begin();
  auto b = new_members->begin();
  while (a != old_members->end() || b != new_members->end()) {
    if (b == new_members->end() || (a != old_members->end() && a->first < b->first)) {
      walk_member(a->first, &a->second, nullptr);
      ++a;
    } else if (a == old_members->end() || b->first < a->first) {
      walk_member(b->first, nullptr, &b->second);
      ++b;
    } else {
      walk_member(a->first, &a->second, &b->second);
      ++a;
      ++b;
    }
  }
  if (!std::includes(gained.begin(), gained.end(), lost.begin(), lost.end())) return std::nullopt;
  std::set<std::string> ids = before_ids;
  ids.merge(gained);
  return ids;
}

Json manifest_file_value(const ProjectState& state) {
  std::set<std::string> ids;
  return manifest_file_value_noting_ids(state, ids);
}

Json manifest_file_value_noting_ids(const ProjectState& state, std::set<std::string>& document_ids) {
  const Json* document = document_in_use(state);
  document_ids = document != nullptr ? document_asset_ids(*document) : std::set<std::string>();
  return manifest_file_value(state, document_ids);
}

Json manifest_file_value(const ProjectState& state, std::set<std::string> ids) {
  std::vector<std::string> work(ids.begin(), ids.end());
  while (!work.empty()) {
    const std::string id = std::move(work.back());
    work.pop_back();
    const Json* record = support::json_member(state.assets, id);
    const Json* dependencies = record != nullptr ? support::json_member(*record, "dependency_asset_ids") : nullptr;
    if (dependencies == nullptr || !dependencies->is_array()) continue;
    for (const Json& dependency : *dependencies) {
      const std::string* text = support::json_string(dependency);
      if (text != nullptr && ids.insert(*text).second) work.push_back(*text);
    }
  }

  Json listed = Json::array();
  std::uint64_t asset_bytes = 0;
  const auto list = [&](Json entry) {
    if (support::json_bool_member(entry, "included") == true)
      if (const Json* size = support::json_member(entry, "size"); size != nullptr && size->is_number_integer())
        if (auto bytes = support::json_u64(*size)) asset_bytes = support::sat_add(asset_bytes, *bytes);
    listed.push_back(std::move(entry));
  };
  // The entries are those of the records whose own id the document needs, in the table's order.
  // Where no record is filed under a key other than its id, the two orders agree and the needed
  // records are found by key: a project's other asset files cost nothing here.
  if (records_filed_under_their_ids(state.assets)) {
    for (const std::string& id : ids) {
      const Json* record = support::json_member(state.assets, id);
      if (record == nullptr || support::json_string_member(*record, "id") == nullptr) continue;
      if (auto entry = manifest_asset_entry(*record)) list(std::move(*entry));
    }
  } else {
    for (Json& entry : project_assets_json(state)) {
      const std::string* id = support::json_string_member(entry, "id");
      if (id != nullptr && ids.contains(*id)) list(std::move(entry));
    }
  }
  return {{"asset_bytes", asset_bytes}, {"assets", std::move(listed)}, {"document", "world.json"},
          {"format", "morvelt-world"}, {"format_version", std::uint64_t{1}}, {"schema_version", "1.0.0"}};
}

Result<Json, CodeMessageError> parse_manifest_asset_records(const Json& assets) {
  if (!assets.is_array()) return std::unexpected(invalid_request_error("manifestのassetsは配列です。"));
  Json records = Json::object();
  for (const Json& entry : assets) {
    const std::string* id = support::json_string_member(entry, "id");
    if (id == nullptr) return std::unexpected(invalid_request_error("素材IDがありません。"));
    if (records.contains(*id)) return std::unexpected(invalid_request_error("素材IDが重複しています。"));
    Json record = entry;
    record["owner"] = kLocalAuthor;
    record["status"] = support::json_bool_member(entry, "included") == true ? "ready" : "missing";
    const Json* metadata = support::json_member(entry, "metadata");
    Json merged = metadata != nullptr && !metadata->is_null() ? *metadata : Json::object();
    const Json* license = support::json_member(entry, "license");
    const Json* source = support::json_member(entry, "source");
    const bool license_merges = license != nullptr && license->is_object();
    // A metadata value that is no object cannot take the merged members: refuse the entry.
    if (!merged.is_object() && (license_merges || source != nullptr)) return std::unexpected(bad_manifest());
    if (license_merges && !merged.contains("license")) merged["license"] = *license;
    if (source != nullptr) merged["source"] = *source;
    record["metadata"] = std::move(merged);
    records[*id] = std::move(record);
  }
  return records;
}

Result<void, CodeMessageError> check_manifest_header(const Json& manifest) {
  if (!text_member_is(manifest, "format", "morvelt-world") ||
      !is_integer_one(support::json_member(manifest, "format_version")) ||
      !text_member_is(manifest, "schema_version", "1.0.0") || !text_member_is(manifest, "document", "world.json"))
    return std::unexpected(bad_manifest());
  return {};
}

}  // namespace vornakel::local_authoring
