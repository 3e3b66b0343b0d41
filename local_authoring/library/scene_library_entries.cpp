/*
 * Saves scenes into the library, edits and deletes entries, and keeps a record of finished
 * operations so that a retried request is answered without running twice. Save, patch and delete
 * follow one path: look for a recorded reply, check the request against the current state, change
 * `store.catalog` in memory, record the reply, then write the catalog. The entry change and its
 * reply therefore reach the disk in the same file. The catalog holds the summary of an entry,
 * while its snapshot and asset records sit in a file of their own under scenes/. Callers pass an
 * already opened store; no function here takes the lock.
 */
#include "local_authoring/library/scene_library_entries.hpp"
#include "domain/session/state_access.hpp"

#include "domain/world/scene_library.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/documents/world_file.hpp"
#include "local_authoring/library/scene_library_assets.hpp"
#include "local_authoring/core/json_file_write.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/canonical_json.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

using domain::member_or_null;

// Works on bytes, without decoding: a tab (09) or DEL (7F) is caught directly, while U+0085 (C2
// 85) shows only in the byte after C2. C2 A0, the no-break space, passes.
bool has_c0_or_c1_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Gives "patch:scene_1:op7" for an edit; a save has no entry id yet and gives "create::op7". One
// operation id can thus be used for different kinds and entries without the records colliding.
std::string operation_key(std::string_view kind, std::string_view entry_id, std::string_view operation_id) {
  std::string key(kind);
  key += ':';
  key += entry_id;
  key += ':';
  key += operation_id;
  return key;
}

CodeMessageError entry_moved_error() {
  return new_code_message_error("conflict", "シーンが更新されています。読み直してください。");
}

// A body without `expected_revision` fails just like a stale one, so an entry can't be changed by
// a request that doesn't say which revision it was based on.
Result<void, CodeMessageError> require_expected_revision(const Json& entry, const Json& body) {
  const auto expected = support::json_u64_member(body, "expected_revision");
  if (!expected || support::json_u64_member(entry, "revision") != expected) return std::unexpected(entry_moved_error());
  return {};
}

Result<void, CodeMessageError> write_catalog(const SceneLibraryStore& store) {
  return write_project_json_file(store.root, "catalog.json", store.catalog);
}

Json ok_reply() {
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

// Name, folder and description of a request body or of a changed entry.
Result<Json, CodeMessageError> normalize_scene_library_entry_fields(const Json& source) {
  // Starts from an empty object, so the result holds these three fields and nothing else from
  // `source`.
  Json out = Json::object();
  out["name"] = TRY(require_text_field(source, "name", 120));
  const std::string* folder = support::json_string_member(source, "folder");
  // A missing folder becomes the empty path, which stands for the top level; the `true` below lets
  // that empty path through.
  const std::string folder_text = folder != nullptr ? *folder : std::string();
  TRY(validate_library_folder_path(folder_text, true));
  out["folder"] = folder_text;
  std::string description;
  if (const Json* given = support::json_member(source, "description")) {
    const std::string* text = support::json_string(*given);
    // The limit counts characters, not bytes: 4096 kana take 12288 bytes in UTF-8 and still pass.
    // A description that is present but not a string is refused, while a missing one becomes
    // empty.
    if (text == nullptr || support::utf8_scalar_count(*text) > 4096 || text->find('\0') != std::string::npos)
      return std::unexpected(invalid_request_error("シーンの説明を確認してください。"));
    description = *text;
  }
  out["description"] = description;
  return out;
}

// Operation records are limited in number, so the record of an old save may already have been
// dropped when its retry comes. The entry keeps its own `operation_id` and `request_hash` for as
// long as it exists, and the loop falls back on those; without it such a retry would create a
// second entry.
Result<std::optional<Json>, CodeMessageError> replay_scene_library_create(const SceneLibraryStore& store,
                                                                          const Json& body,
                                                                          const std::string& operation_id,
                                                                          const std::string& request_hash) {
  if (auto recorded = TRY(find_scene_library_operation(store, "create", "", body))) return recorded;
  for (const auto& [id, entry] : store.catalog["entries"].items()) {
    const std::string* entry_operation = support::json_string_member(entry, "operation_id");
    if (entry_operation == nullptr || *entry_operation != operation_id) continue;
    const std::string* entry_hash = support::json_string_member(entry, "request_hash");
    if (entry_hash == nullptr || *entry_hash != request_hash)
      return std::unexpected(new_code_message_error("operation_mismatch", "同じ操作IDを別の保存に使用できません。"));
    // Built from the entry as it stands now, so a later rename shows here, whereas a recorded
    // reply repeats what was answered at the time.
    return std::optional<Json>(TRY(scene_library_entry_view(store, id, false)));
  }
  return std::optional<Json>();
}

// Copies of the project assets the saved scene needs, dependencies included, as library records.
Result<Json, CodeMessageError> gather_library_assets(const ProjectSession& session, const SceneLibraryStore& store,
                                                     const Json& saved) {
  // A work list: it starts with the ids the scene names and grows by the dependencies of each
  // asset taken from it.
  std::set<std::string> pending;
  validation::collect_referenced_asset_ids(saved, pending, validation::AssetReferenceMode::document);
  Json gathered = Json::object();
  while (!pending.empty()) {
    // Must be a copy, as the erase on the next line destroys the string in the set.
    const std::string id = *pending.begin();
    pending.erase(pending.begin());
    // Also ends cycles: if A depends on B and B on A, A is queued a second time and skipped here.
    if (gathered.contains(id)) continue;
    const Json* record = support::json_member(session.state.assets, id);
    if (record == nullptr || !asset_record_usable(*record))
      return std::unexpected(new_code_message_error("asset_unavailable", "素材「" + id + "」を保存できません。"));
    Json copy = *record;
    const auto file = TRY(resolve_asset_file_path(session.root, copy));
    // `copy` still carries the project's size and hash at this point, so the file is checked
    // against what the project recorded. Only then do the values of the finished copy replace
    // them.
    const CopiedAsset copied = TRY(store_scene_library_assets(file, store.root, std::nullopt, copy));
    copy["size"] = copied.size;
    copy["content_hash"] = copied.content_hash;
    // Has to match the name store_scene_library_assets picks when it gets no destination. The
    // project's own path would mean nothing inside the library.
    copy["path"] = "assets/" + copied.content_hash + ".bin";
    if (const Json* dependencies = support::json_member(copy, "dependency_asset_ids"); dependencies && dependencies->is_array())
      for (const Json& dependency : *dependencies)
        if (const std::string* text = support::json_string(dependency)) pending.insert(*text);
    gathered[id] = std::move(copy);
  }
  return gathered;
}

// Anything that isn't an object, null included, counts as zero, so a snapshot without automations
// still gets a number.
std::size_t member_count(const Json& value) { return value.is_object() ? value.size() : 0; }

// `operation_id` and `request_hash` are kept on the entry for replay_scene_library_create;
// scene_library_entry_view strips them from replies.
Json new_entry(const Json& fields, const std::string& id, const std::string& operation_id,
               const std::string& request_hash, const Json& saved) {
  Json entry = fields;
  const std::uint64_t now = support::now_unix_millis();
  entry["id"] = id;
  entry["kind"] = "scene";
  entry["owner"] = "local-author";
  entry["revision"] = 0;
  entry["created_at"] = now;
  entry["updated_at"] = now;
  entry["operation_id"] = operation_id;
  entry["request_hash"] = request_hash;
  const Json& document = member_or_null(saved, "document");
  const std::size_t objects = member_count(member_or_null(document, "objects"));
  // One object is left out of the count: 5 objects give 4. The test for zero keeps the unsigned
  // subtraction from wrapping to a huge number.
  entry["object_count"] = objects > 0 ? objects - 1 : 0;
  entry["automation_count"] = member_count(member_or_null(document, "automations"));
  entry["warnings"] = member_or_null(saved, "warnings");
  entry["external_scenes"] = member_or_null(saved, "external_scenes");
  return entry;
}

// Changes `store.catalog` before its last steps can fail, so after an error the store in memory
// may hold an entry that the catalog on disk doesn't.
Result<Json, CodeMessageError> create_scene_library_entry(SceneLibraryStore& store, const std::string& entry_id,
                                                          Json entry, const Json& body, Json saved, Json assets) {
  Json file = Json::object();
  file["snapshot"] = std::move(saved);
  file["assets"] = std::move(assets);
  // The scene file goes first: if a later step fails, a file is left that no entry names, rather
  // than a listed entry whose snapshot can't be read.
  TRY(write_project_json_file(store.root, "scenes/" + entry_id + ".json", file));
  store.catalog["entries"][entry_id] = std::move(entry);
  // The view is read back from the catalog, so the entry has to be in it already.
  Json view = TRY(scene_library_entry_view(store, entry_id, false));
  // Recording before the write puts the entry and its reply into one catalog file; in the other
  // order a crash could keep the entry and lose the record.
  TRY(record_scene_library_operation(store, "create", "", body, view));
  TRY(write_catalog(store));
  return view;
}

}  // namespace

Result<std::string, CodeMessageError> require_scene_library_operation_id(const Json& body) {
  const std::string* id = support::json_string_member(body, "operation_id");
  // The limit is in bytes: 160 ASCII letters fit, but only 53 three-byte kana.
  if (id == nullptr || id->empty() || id->size() > 160 || has_c0_or_c1_control(*id))
    return std::unexpected(invalid_request_error("操作IDがありません。"));
  return *id;
}

// Hashes the canonical form, so the order of members doesn't matter. The whole body counts,
// including `expected_revision`: a request rebuilt on a newer revision needs a new operation id,
// or it ends in `operation_mismatch`.
Result<std::string, CodeMessageError> scene_library_request_sha256_hex(const Json& body) {
  return support::canonical_json_digest(body);
}

Result<std::optional<Json>, CodeMessageError> find_scene_library_operation(const SceneLibraryStore& store,
                                                                           std::string_view kind,
                                                                           std::string_view entry_id, const Json& body) {
  const std::string operation_id = TRY(require_scene_library_operation_id(body));
  // A new catalog has no "operations" member until the first record, and the store is const here,
  // so the lookup must cope with null instead of creating it.
  const Json* record = support::json_member(member_or_null(store.catalog, "operations"),
                                            operation_key(kind, entry_id, operation_id));
  if (record == nullptr) return std::optional<Json>();
  const std::string hash = TRY(scene_library_request_sha256_hex(body));
  const std::string* recorded = support::json_string_member(*record, "request_hash");
  // A record without a readable hash can't prove that the request is the same, so it counts as a
  // mismatch.
  if (recorded == nullptr || *recorded != hash)
    return std::unexpected(new_code_message_error("operation_mismatch", "同じ操作IDを別の操作に使用できません。"));
  return std::optional<Json>(member_or_null(*record, "result"));
}

Result<void, CodeMessageError> record_scene_library_operation(SceneLibraryStore& store, std::string_view kind,
                                                              std::string_view entry_id, const Json& body,
                                                              const Json& result) {
  Json& operations = store.catalog["operations"];
  // Creates the member on the first record and also replaces a value of another type, since the
  // insertion below needs an object.
  if (!operations.is_object()) operations = Json::object();
  const std::string operation_id = TRY(require_scene_library_operation_id(body));
  Json record = Json::object();
  record["request_hash"] = TRY(scene_library_request_sha256_hex(body));
  record["result"] = result;
  record["at"] = support::now_unix_millis();
  // Inserted before trimming, so the limit holds for the total: with 2048 records present, the new
  // one makes 2049 and one is dropped.
  operations[operation_key(kind, entry_id, operation_id)] = std::move(record);
  // The oldest record goes (of equal times the first in key order): no time is later than the
  // largest one, so the first record is the candidate until an earlier one comes.
  while (operations.size() > kMaxSceneLibraryOperations)
    operations.erase(earliest_entry_by_at(operations, operations.begin().key(), UINT64_MAX));
  return {};
}

// Used both for saving a scene out of a draft and for placing one into it. Nothing is changed; the
// caller gets its own copy of the document.
Result<Json, CodeMessageError> load_draft_at_expected_revision(const ProjectSession& session, const Json& body) {
  if (!support::json_equal(member_or_null(body, "world_id"), member_or_null(session.state.world, "id")))
    return std::unexpected(not_found_error());
  const std::string* draft_id = support::json_string_member(body, "draft_id");
  const Json* draft = support::json_member(session.state.drafts, draft_id != nullptr ? *draft_id : std::string());
  if (draft == nullptr) return std::unexpected(not_found_error());
  const auto expected = support::json_u64_member(body, "expected_draft_revision");
  // Applies even when the body brings its own `document`, because that document is still based on
  // a certain revision of the draft.
  if (!expected || support::json_u64_member(*draft, "draft_revision") != expected)
    return std::unexpected(new_code_message_error("conflict", "下書きが更新されています。読み直してください。"));
  const Json* given = support::json_member(body, "document");
  Json document = given != nullptr ? *given : member_or_null(*draft, "document");
  // Only the verdict of the parse is used. What is returned is the JSON as it came in, from the
  // body or the draft, once it has also passed the reference check.
  TRY(parse_world_document(document));
  TRY(check_document_project_refs(session, document));
  return document;
}

// Walks the whole tree and edits it in place; values that are neither arrays nor objects end the
// recursion.
void localize_scene_snapshot_ownership(Json& value) {
  if (value.is_array()) {
    for (Json& element : value) localize_scene_snapshot_ownership(element);
    return;
  }
  if (!value.is_object()) return;
  if (value.contains("owner")) value["owner"] = "local-author";
  value.erase("controllers");
  // An audience made of chosen participants has no meaning in another project. It is narrowed to
  // the owner plus the GM, and the object gets an owner even if it had none, so that the scope has
  // someone to refer to. Other scopes stay as they are.
  if (const Json* audience = support::json_member(value, "audience"); audience != nullptr && audience->is_object()) {
    const std::string* scope = support::json_string_member(*audience, "scope");
    if (scope != nullptr && *scope == "participants") {
      Json owner_audience = Json::object();
      owner_audience["scope"] = "owner";
      owner_audience["include_gm"] = true;
      // Replaces the value that `audience` and `scope` point into, so neither may be read after
      // this.
      value["audience"] = std::move(owner_audience);
      value["owner"] = "local-author";
    }
  }
  // Skips "license" and "metadata" with everything below them, so a member called "owner" in there
  // keeps its value.
  for (auto& [key, member] : value.items())
    if (key != "license" && key != "metadata") localize_scene_snapshot_ownership(member);
}

Result<Json, CodeMessageError> save_draft_scene_to_library(const ProjectSession& session, SceneLibraryStore& store,
                                                           const Json& body) {
  const std::string operation_id = TRY(require_scene_library_operation_id(body));
  const std::string request_hash = TRY(scene_library_request_sha256_hex(body));
  // Comes before the draft is loaded: a retry must get its reply even if the draft has moved on or
  // is gone since the first attempt.
  if (auto replayed = TRY(replay_scene_library_create(store, body, operation_id, request_hash))) return *replayed;
  const Json document = TRY(load_draft_at_expected_revision(session, body));
  const std::string* scene_id = support::json_string_member(body, "scene_id");
  if (scene_id == nullptr) return std::unexpected(not_found_error());
  auto saved = domain::save_scene_to_library(document, *scene_id);
  if (!saved) return std::unexpected(api_error_from_domain(saved.error()));
  // Must precede the steps below, which collect assets, derive the entry and write the file from
  // this same snapshot.
  localize_scene_snapshot_ownership(*saved);
  Json assets = TRY(gather_library_assets(session, store, *saved));
  const std::string entry_id = new_local_record_id("scene");
  const Json fields = TRY(normalize_scene_library_entry_fields(body));
  // Reads counts and warnings out of `*saved`, so it has to run before the snapshot is moved away
  // on the next line.
  Json entry = new_entry(fields, entry_id, operation_id, request_hash, *saved);
  return create_scene_library_entry(store, entry_id, std::move(entry), body, std::move(*saved), std::move(assets));
}

Result<Json, CodeMessageError> patch_scene_library_entry(SceneLibraryStore& store, std::string_view entry_id,
                                                         const Json& body) {
  // Comes before the revision check: the first attempt has already raised the revision, so a retry
  // with the same `expected_revision` would otherwise end in a conflict.
  if (auto recorded = TRY(find_scene_library_operation(store, "patch", entry_id, body))) return *recorded;
  Json& entries = store.catalog["entries"];
  const Json* stored = support::json_member(entries, entry_id);
  if (stored == nullptr) return std::unexpected(not_found_error());
  TRY(require_expected_revision(*stored, body));
  // Works on a copy, so a refused field or a failed check leaves the catalog untouched.
  Json entry = *stored;
  for (const auto& [key, value] : body.items()) {
    // These two steer the request and must not end up in the entry. Any other unknown key fails
    // the whole patch instead of being ignored.
    if (key == "operation_id" || key == "expected_revision") continue;
    if (key != "name" && key != "folder" && key != "description")
      return std::unexpected(invalid_request_error("変更できないシーン項目です。"));
    entry[key] = value;
  }
  // Checks the merged entry, not the body: a patch with only "name" keeps the stored folder and
  // description.
  Json fields = TRY(normalize_scene_library_entry_fields(entry));
  for (auto& [key, value] : fields.items()) entry[key] = std::move(value);
  // Needs the old entry, so it must run before the assignment to `entries` overwrites what
  // `stored` points to.
  entry["revision"] = next_record_revision(*stored);
  entry["updated_at"] = support::now_unix_millis();
  entries[std::string(entry_id)] = std::move(entry);
  Json view = TRY(scene_library_entry_view(store, entry_id, false));
  TRY(record_scene_library_operation(store, "patch", entry_id, body, view));
  TRY(write_catalog(store));
  return view;
}

Result<Json, CodeMessageError> delete_scene_library_entry(SceneLibraryStore& store, std::string_view entry_id,
                                                          const Json& body) {
  // Without this, the retry of a successful delete would find no entry and answer "not found".
  if (auto recorded = TRY(find_scene_library_operation(store, "delete", entry_id, body))) return *recorded;
  Json& entries = store.catalog["entries"];
  const Json* stored = support::json_member(entries, entry_id);
  if (stored == nullptr) return std::unexpected(not_found_error());
  TRY(require_expected_revision(*stored, body));
  entries.erase(std::string(entry_id));
  TRY(record_scene_library_operation(store, "delete", entry_id, body, ok_reply()));
  // The catalog without the entry is written before any file goes. A crash after this leaves files
  // that nothing lists, never a listed entry without its snapshot.
  TRY(write_catalog(store));
  const auto snapshot = TRY(resolve_project_path(store.root, "scenes/" + std::string(entry_id) + ".json"));
  if (auto removed = support::remove_file(snapshot); !removed) return std::unexpected(api_error_from_io(removed.error()));
  // Has to wait until the entry is out of the catalog and its snapshot is deleted; asset files
  // that other entries' snapshots name stay.
  TRY(remove_scene_library_entry_files(store));
  return ok_reply();
}

}  // namespace vornakel::local_authoring
