// Prefab JSON files: a prefab with its document, metadata and, inline, the files of every asset
// it uses. Redistribution rules hold both ways: what may not be passed on never goes into a
// file and is never taken from one.
#include <map>

#include "asset_validation/asset_file.hpp"
#include "domain/session/state_access.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/assets/asset_id_remap.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/library/prefabs.hpp"
#include "local_authoring/library/scene_library_assets.hpp"
#include "local_authoring/core/staged_file.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

// Limits the raw bytes of one export, summed over its assets; a total of exactly 64 MiB still
// passes. Base64 turns 3 bytes into 4 characters, so a full export carries about 89.5 million
// characters of asset text.
constexpr std::uint64_t kMaxInlineBytes = 67'108'864;       // 64 MiB
// Limits the text of one entry on import, not the whole file. A text of this length decodes to at
// most 100,663,296 bytes.
constexpr std::size_t kMaxBase64Text = 134'217'728;         // 128 MiB

using domain::member_or_null;

// Only an explicit false forbids. A license without the flag, or no license at all, does not count
// as a refusal.
bool redistribution_forbidden(const Json& license) {
  return support::json_bool_member(license, "allowRedistribution") == false;
}

// The work is over before this is called, so the job starts out complete. The caller still has to
// store it under its id in the project's jobs.
Json finished_job(std::string_view kind, Json result) {
  Json job = Json::object();
  job["id"] = new_local_record_id("job");
  job["kind"] = std::string(kind);
  job["status"] = "complete";
  job["result"] = std::move(result);
  return job;
}

// Follows dependencies from the document's own references until no new id turns up. If the
// document names A, A depends on B and B on A, then A adds B, B adds nothing, and the result is A
// and B. The set also puts the exported entries in id order.
std::set<std::string> exported_asset_ids(const Json& assets, const Json& document) {
  std::set<std::string> ids;
  validation::collect_referenced_asset_ids(document, ids, validation::AssetReferenceMode::document);
  std::vector<std::string> work(ids.begin(), ids.end());
  while (!work.empty()) {
    const std::string id = std::move(work.back());
    work.pop_back();
    // An id without a record adds no dependencies but stays in the set, so the export later
    // answers not found instead of writing an incomplete file.
    const Json* dependencies = support::json_member(member_or_null(assets, id), "dependency_asset_ids");
    if (dependencies == nullptr || !dependencies->is_array()) continue;
    // An id is queued only when the insert is its first, which is what ends the loop on circular
    // dependencies.
    for (const Json& dependency : *dependencies)
      if (const std::string* text = support::json_string(dependency); text && ids.insert(*text).second)
        work.push_back(*text);
  }
  return ids;
}

// The limit counts Unicode scalar values, not bytes: 2000 kana of three bytes each pass a limit of
// 2000 although they take 6000 bytes.
bool plain_text(const Json& value, std::size_t limit) {
  const std::string* text = support::json_string(value);
  return text != nullptr && support::utf8_scalar_count(*text) <= limit && !support::contains_control_character(*text);
}

// Holds a checked asset in memory until all entries have passed and the remapped document has
// parsed; only then are its bytes written to the project.
struct ImportedAsset {
  Json record;
  std::string bytes;
};

// One included entry checked the way an upload is, and its new record.
Result<ImportedAsset, CodeMessageError> import_asset_entry(const Json& entry) {
  // Entries the request maps to an existing asset never get here, so one without data can only be
  // refused. A missing flag counts as not included.
  if (support::json_bool_member(entry, "included") != true)
    return std::unexpected(new_code_message_error("missing_asset", "同梱されていない素材の対応付けが必要です。"));
  const std::string* text = support::json_string_member(entry, "data_base64");
  // The length is tested before decoding, so an oversized text costs no decoding work.
  if (text == nullptr || text->size() > kMaxBase64Text) return std::unexpected(invalid_request_error("素材データがありません。"));
  std::optional<std::string> bytes = support::base64_decode_strict(*text);
  if (!bytes) return std::unexpected(invalid_request_error("素材データが不正です。"));
  // The kind and the declared type must be a pair uploads accept; the stored type is the
  // detected one, as for an upload.
  const std::string* kind = support::json_string_member(entry, "kind");
  if (kind == nullptr) return std::unexpected(invalid_request_error("素材の種別が必要です。"));
  const std::string* mime_type = support::json_string_member(entry, "mime_type");
  if (mime_type == nullptr) return std::unexpected(invalid_request_error("素材の形式が必要です。"));
  TRY(asset_validation::check_asset_kind_mime(*kind, *mime_type));
  // This summary becomes the new record's metadata in place of the entry's own; the steps below
  // carry over only the declared license and source.
  Json summary = TRY(asset_validation::validate_asset_file(entry, asset_validation::bytes_of(*bytes)));

  const Json& metadata = member_or_null(entry, "metadata");
  const Json* license = support::json_member(metadata, "license");
  // The license object in the metadata comes first, then one derived from the entry. It fills a
  // gap in the summary, but where the summary already has a license the two must be equal, so a
  // file cannot declare other terms than its asset carries.
  if (license == nullptr || license->is_null()) license = license_object_fallback(nullptr, entry);
  if (license != nullptr) {
    if (const Json* detected = support::json_member(summary, "license"); detected != nullptr && !detected->is_null()) {
      if (!support::json_equal(*detected, *license))
        return std::unexpected(invalid_request_error("素材ライセンスが本体と一致しません。"));
    } else {
      summary["license"] = *license;
    }
  }
  // Tested after the merge, so a refusal counts whether it came from the summary or from the
  // declared license. The entry's own flag can refuse as well.
  if (redistribution_forbidden(member_or_null(summary, "license")) ||
      support::json_bool_member(entry, "export_allowed") == false)
    return std::unexpected(new_code_message_error("export_forbidden", "再配布不可の素材は取り込めません。"));
  // Both places are checked because both are kept: the entry's source stays in the copied record,
  // the metadata's source goes into the summary. Null counts as absent.
  for (const Json* source : {support::json_member(entry, "source"), support::json_member(metadata, "source")})
    if (source != nullptr && !source->is_null() && !plain_text(*source, 2000))
      return std::unexpected(invalid_request_error("素材の出典が不正です。"));
  if (const Json* source = support::json_member(metadata, "source"); source != nullptr && !source->is_null())
    summary["source"] = *source;
  // This is the display text, separate from the license object above. If `license` is not a
  // string, `asset_license` is used and later stored as the record's `license`.
  const std::string* license_text = support::json_string_member(entry, "license");
  if (license_text == nullptr) license_text = support::json_string_member(entry, "asset_license");
  if (license_text != nullptr && !plain_text(Json(*license_text), 2000))
    return std::unexpected(invalid_request_error("素材のライセンス表示が不正です。"));

  // Other members of the entry survive the copy, so everything the project must decide itself is
  // overwritten below. The inline data is dropped because the bytes live in their own file.
  Json record = entry;
  record.erase("data_base64");
  // A new id on every import keeps a second import of the same file from replacing the assets of
  // the first. The file path is built from it too.
  const std::string id = new_local_record_id("asset");
  record["id"] = id;
  record["owner"] = "local-author";
  record["status"] = "ready";
  if (const std::string* detected = support::json_string_member(summary, "mime_type")) record["mime_type"] = *detected;
  record["metadata"] = std::move(summary);
  // Size and hash come from the decoded bytes, not from the entry, and must be taken before the
  // bytes are moved out in the return.
  record["size"] = static_cast<std::uint64_t>(bytes->size());
  record["content_hash"] = support::sha256_hex(*bytes);
  record["path"] = "assets/" + id + ".bin";
  if (license_text != nullptr) record["license"] = *license_text;
  return ImportedAsset{std::move(record), std::move(*bytes)};
}

}  // namespace

// All or nothing: an asset that is missing, not redistributable or over the size limit refuses the
// whole export, and no job is stored.
Result<Json, CodeMessageError> export_prefab_json(ProjectSession& session, const Json& body) {
  const std::string* kind = support::json_string_member(body, "kind");
  const std::string* format = support::json_string_member(body, "format");
  if (kind == nullptr || *kind != "prefab" || format == nullptr || *format != "json")
    return std::unexpected(invalid_request_error("部品JSONの書き出しを選択してください。"));
  const std::string* resource_id = support::json_string_member(body, "resource_id");
  const Json* prefab = support::json_member(session.state.prefabs, resource_id != nullptr ? *resource_id : std::string());
  if (prefab == nullptr) return std::unexpected(not_found_error());
  if (support::json_bool_member(*prefab, "export_allowed") == false)
    return std::unexpected(new_code_message_error("export_forbidden", "この部品は再配布できません。"));

  const Json& document = member_or_null(*prefab, "document");
  Json entries = Json::array();
  std::uint64_t total = 0;
  // Includes assets reached only through dependencies, so one forbidden dependency is enough to
  // refuse the export.
  for (const std::string& id : exported_asset_ids(session.state.assets, document)) {
    const Json* asset = support::json_member(session.state.assets, id);
    if (asset == nullptr) return std::unexpected(not_found_error());
    if (support::json_bool_member(*asset, "export_allowed") == false ||
        redistribution_forbidden(member_or_null(member_or_null(*asset, "metadata"), "license")))
      return std::unexpected(new_code_message_error("export_forbidden", "再配布不可の素材が含まれています。"));
    // Despite its name this also reads ordinary project assets; only ids with the scene library
    // prefix go to the library.
    const AssetBytes content = TRY(read_scene_library_asset(session, id));
    total += content.bytes.size();
    // Checked after each read and before encoding: with assets of 40 and 30 MiB, the second brings
    // the total to 70 and the export stops there.
    if (total > kMaxInlineBytes) return std::unexpected(invalid_request_error("部品JSONの素材合計は64MiBまでです。"));
    Json entry = public_asset_record_view(*asset);
    // The import accepts an unmapped entry only with this flag set to true.
    entry["included"] = true;
    entry["data_base64"] = support::base64_encode(content.bytes);
    entries.push_back(std::move(entry));
  }
  Json file = Json::object();
  file["kind"] = "prefab";
  file["schema_version"] = "1.0.0";
  file["name"] = member_or_null(*prefab, "name");
  file["document"] = document;
  file["prefab_metadata"] = TRY(normalize_prefab_metadata(*prefab));
  file["assets"] = std::move(entries);

  // The kept job names what was exported; the inline files go only to the caller, so the
  // project state does not carry a copy of every export's assets.
  Json job = finished_job("export", std::move(file));
  // A separate copy, so erasing the data here leaves it in the job that is returned.
  Json kept = job;
  for (Json& entry : kept["result"]["assets"]) entry.erase("data_base64");
  session.state.jobs[job["id"].get<std::string>()] = std::move(kept);
  return job;
}

// Checks and remaps everything in memory first, then writes asset files and records, and stores
// the prefab last. A bad entry or document is therefore refused before the project changes.
Result<Json, CodeMessageError> import_prefab_json(ProjectSession& session, const Json& body) {
  const Json* wrapped = support::json_member(body, "data");
  // The body is either the file itself or wraps it in `data`. The asset mapping is read from the
  // outer body in both cases.
  const Json& file = wrapped != nullptr ? *wrapped : body;
  const std::string* kind = support::json_string_member(file, "kind");
  const std::string* version = support::json_string_member(file, "schema_version");
  if (kind == nullptr || *kind != "prefab" || version == nullptr || *version != "1.0.0")
    return std::unexpected(invalid_request_error("部品JSONの形式が不正です。"));
  Json document = member_or_null(file, "document");
  TRY(parse_world_document(document));

  const Json& requested_mapping = member_or_null(body, "asset_mapping");
  std::map<std::string, std::string> mapping;
  std::vector<ImportedAsset> imported;
  if (const Json* assets = support::json_member(file, "assets"); assets != nullptr && assets->is_array())
    for (const Json& entry : *assets) {
      const std::string* id = support::json_string_member(entry, "id");
      if (id == nullptr) return std::unexpected(invalid_request_error("素材IDがありません。"));
      // A mapped entry is neither decoded nor checked, so it may lack its data; the chosen target
      // only has to exist in this project.
      if (const std::string* target = support::json_string_member(requested_mapping, *id)) {
        if (support::json_member(session.state.assets, *target) == nullptr) return std::unexpected(not_found_error());
        mapping[*id] = *target;
        continue;
      }
      ImportedAsset asset = TRY(import_asset_entry(entry));
      mapping[*id] = *support::json_string_member(asset.record, "id");
      imported.push_back(std::move(asset));
    }

  // Two LOD sets whose keys map to the same asset would merge and one would be lost without
  // notice. With sets for a and b both mapped to c, the count drops from 2 to 1 and the import is
  // refused.
  const Json* lod_before = support::json_member(document, "model_lod_sets");
  const bool lod_object_before = lod_before != nullptr && lod_before->is_object();
  const std::size_t lod_count_before = lod_object_before ? lod_before->size() : 0;
  remap_asset_ids_in_json(document, mapping);
  const Json* lod_after = support::json_member(document, "model_lod_sets");
  const bool lod_object_after = lod_after != nullptr && lod_after->is_object();
  if (lod_object_before != lod_object_after || lod_count_before != (lod_object_after ? lod_after->size() : 0))
    return std::unexpected(
        invalid_request_error("距離別モデルを設定した別々の近景素材には異なる対応先を選んでください。"));
  // Remapping changed the document after its first check, so it has to pass again before it is
  // stored.
  TRY(parse_world_document(document));

  Json metadata_source = Json::object();
  if (const Json* metadata = support::json_member(file, "prefab_metadata")) metadata_source = *metadata;
  // The name at the top of the file wins over the one inside the metadata.
  if (metadata_source.is_object()) metadata_source["name"] = member_or_null(file, "name");
  // Normalizing drops unknown members, so the file cannot bring in its own id, owner or revision.
  Json prefab = TRY(normalize_prefab_metadata(metadata_source));
  const std::string prefab_id = new_local_record_id("prefab");
  prefab["id"] = prefab_id;
  prefab["owner"] = "local-author";
  // The first metadata change has to send 0 as its expected revision.
  prefab["revision"] = 0;
  prefab["document"] = std::move(document);
  // An imported prefab starts unshared, whatever the file says.
  prefab["shared"] = false;

  // A second loop, because an asset may depend on one listed after it and the mapping is complete
  // only now. The bytes are written before the record is stored, so no record names a file whose
  // write failed.
  for (ImportedAsset& asset : imported) {
    remap_asset_ids_in_json(asset.record, mapping);
    TRY(write_project_file_bytes(session.root, *support::json_string_member(asset.record, "path"), asset.bytes));
    // Copied, because the record that holds the string is moved on the next line.
    const std::string id = *support::json_string_member(asset.record, "id");
    session.state.assets[id] = std::move(asset.record);
  }
  // Has to follow the loop above: the document already uses the new ids, which are found only once
  // their records are in the project state.
  TRY(check_document_project_refs(session, prefab["document"]));
  session.state.prefabs[prefab_id] = prefab;
  Json result = Json::object();
  result["prefab"] = prefab_view_with_local_rights(prefab);
  Json job = finished_job("import", std::move(result));
  // Kept whole, unlike an export job, since its result holds no inline asset data.
  session.state.jobs[job["id"].get<std::string>()] = job;
  return job;
}

}  // namespace vornakel::local_authoring
