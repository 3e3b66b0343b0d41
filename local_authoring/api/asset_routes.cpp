/*
 * Answers requests about assets, uploads and folders by reading or changing the project state held
 * in the session, leaving record and file details to the asset and library helpers. An upload
 * takes three calls: the intent makes a record and its id, storing passes on the bytes, and
 * completing finishes the record, with the session's uploaded_file linking the last two. Deletion
 * first gathers the asset ids that documents, avatar sets and the running preview refer to, and
 * refuses an asset found among them.
 */
#include "local_authoring/api/asset_routes.hpp"

#include "asset_validation/collision/model_collision_shape.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/abandoned_uploads.hpp"
#include "local_authoring/assets/asset_editing.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/assets/asset_upload.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/library_folders.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "support/base64.hpp"
#include "support/json_kept_text.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::local_authoring {

namespace {

// There is no bounds check, so only routes whose path has an asset id may call this.
const std::string& asset_id_of(const LocalApiRoute& request) { return request.segments[1]; }

// A saved version's document may be held as its text: it is read back to be looked into.
Result<void, CodeMessageError> add_document_asset_ids(const Json& table, std::set<std::string>& ids) {
  if (!table.is_object()) return {};
  for (const auto& [id, record] : table.items())
    if (const Json* document = support::json_member(record, "document")) {
      // Gives the tree a place to live when the document has to be parsed from its text. It is
      // declared outside the call because the result is a pointer that is still used below.
      Json storage;
      auto tree = support::json_kept_text_tree(*document, storage);
      // One unreadable document fails the whole collection. Skipping it would make its assets look
      // unused, and delete_asset could then remove them.
      if (!tree) return std::unexpected(api_error_from_json(tree.error()));
      validation::collect_referenced_asset_ids(**tree, ids, validation::AssetReferenceMode::document);
    }
  return {};
}

// Null covers a missing record, one that is not usable and one of another kind, so the caller
// answers all three with the same not_found.
const Json* usable_model(const Json& assets, std::string_view id) {
  const Json* record = support::json_member(assets, id);
  if (record == nullptr || !asset_record_usable(*record)) return nullptr;
  const std::string* kind = support::json_string_member(*record, "kind");
  return kind != nullptr && *kind == "model" ? record : nullptr;
}

// A shape the metadata holds: an object, or the text of one (as the project file holds shapes).
bool stored_shape(const Json& stored) {
  if (stored.is_object()) return true;
  // Only the first character of kept text is looked at; the text is not parsed here. Null, a
  // number or text starting with "[" does not count as a shape.
  const auto kept = support::json_kept_text(stored);
  return kept && kept->text.starts_with('{');
}

Json collision_reply(Json collision) {
  Json reply = Json::object();
  reply["collision"] = std::move(collision);
  return reply;
}

}  // namespace

bool object_listed_unless_hidden(std::string_view query, const Json& record) {
  return query.find("include_hidden=true") != std::string_view::npos || support::json_bool_member(record, "hidden") != true;
}

Result<Json, CodeMessageError> list_assets(const LocalApiRoute& request) {
  Json list = Json::array();
  const Json& assets = request.session.state.assets;
  // A table that is not an object gives an empty list and no error.
  if (assets.is_object())
    for (const auto& [id, record] : assets.items())
      if (object_listed_unless_hidden(request.query, record)) list.push_back(public_asset_record_view(record));
  return list;
}

// Usability is not checked here, unlike in the content route, so a record can be viewed even when
// its file cannot be read.
Result<Json, CodeMessageError> read_asset(const LocalApiRoute& request) {
  const Json* record = support::json_member(request.session.state.assets, asset_id_of(request));
  if (record == nullptr) return std::unexpected(not_found_error());
  return public_asset_record_view(*record);
}

Result<Json, CodeMessageError> read_asset_content_json(const LocalApiRoute& request) {
  const AssetBytes stored = TRY(read_usable_asset_bytes(request.session.root, request.session.state.assets,
                                                        asset_id_of(request)));
  Json answer = Json::object();
  answer["mime_type"] = stored.mime_type;
  // Counts the bytes of the file, not the length of data: 3 bytes give 4 Base64 characters but a
  // size of 3.
  answer["size"] = stored.bytes.size();
  answer["data"] = support::base64_encode(stored.bytes);
  return answer;
}

// Prefers the shape already in the metadata, which spares reading the model file. Otherwise the
// shape is built from the file and returned without being stored, so the next request builds it
// again. A file that gives no shape ends in collision_unavailable with the builder's own message.
Result<Json, CodeMessageError> read_asset_collision(const LocalApiRoute& request) {
  const ProjectSession& session = request.session;
  const Json* record = usable_model(session.state.assets, asset_id_of(request));
  if (record == nullptr) return std::unexpected(not_found_error());
  const Json* metadata = support::json_member(*record, "metadata");
  const Json* stored = metadata != nullptr ? support::json_member(*metadata, "collision") : nullptr;
  if (stored != nullptr && stored_shape(*stored)) return collision_reply(*stored);
  const AssetBytes content = TRY(read_usable_asset_bytes(session.root, session.state.assets, asset_id_of(request)));
  auto shape = asset_validation::build_model_collision_shape(asset_validation::bytes_of(content.bytes));
  if (!shape) return std::unexpected(new_code_message_error("collision_unavailable", std::move(shape).error()));
  return collision_reply(std::move(*shape));
}

Result<Json, CodeMessageError> create_upload_intent(const LocalApiRoute& request) {
  Json& assets = request.session.state.assets;
  // What killed uploads left counts against the quota no longer; the request cycle removes the
  // files of the records dropped here once it has committed.
  (void)drop_abandoned_uploads(request.session.root, assets);
  Json reply = TRY(create_asset_upload_intent(assets, request.body));
  // Has to follow the intent, because the id to hold is known only from its reply.
  TRY(hold_upload(request.session.root, *support::json_string_member(reply, "id")));
  return reply;
}

Result<Json, CodeMessageError> store_upload(const LocalApiRoute& request) {
  // Tests only whether bytes were sent; a body that is present but empty goes on to
  // store_asset_upload_content.
  if (!request.bytes) return std::unexpected(invalid_request_error("素材ファイルがありません。"));
  const std::string_view bytes(reinterpret_cast<const char*>(request.bytes->data()), request.bytes->size());
  // The view points into the request's own buffer without a copy. uploaded_file is handed over to
  // be filled in, and complete_upload reads it later.
  return store_asset_upload_content(request.session.root, request.session.state.assets, asset_id_of(request), bytes,
                                    &request.session.uploaded_file);
}

Result<Json, CodeMessageError> complete_upload(const LocalApiRoute& request) {
  const std::optional<UploadedAssetFile>& uploaded = request.session.uploaded_file;
  // A null pointer tells the callee that the session remembers no uploaded file, as when
  // completion arrives without a store call before it in this session.
  return complete_asset_upload(request.session.root, request.session.state.assets, asset_id_of(request), request.body,
                               support::OsRandomSource::instance(), uploaded ? &*uploaded : nullptr);
}

Result<Json, CodeMessageError> change_asset(const LocalApiRoute& request) {
  ProjectState& state = request.session.state;
  return update_asset_record(state.assets, state.folders, asset_id_of(request), request.body);
}

// Adds nothing when no preview is running. Scanning goes entry by entry so that the asset tables
// can be left out; with them in, every project asset would count as used and none could be deleted
// during a preview.
void add_preview_session_asset_ids(const ProjectSession& session, std::set<std::string>& ids) {
  if (!session.preview) return;
  const Json& state = session.preview->read_state();
  if (!state.is_object()) return;
  // The asset tables the preview was given list every asset of the project, and the use sources
  // are bookkeeping: neither says that the session uses an asset.
  for (const auto& [name, value] : state.items())
    if (name != "assets" && name != "asset_use_catalog" && name != "_asset_use_sources")
      validation::collect_asset_ids_from_entry(name, value, ids, validation::AssetReferenceMode::document);
}

// For drafts, versions and prefabs only the document member is searched, while an avatar set is
// searched as a whole record. A new kind of record that refers to assets has to be added here, or
// delete_asset will not see its references.
Result<std::set<std::string>, CodeMessageError> asset_ids_in_use(const ProjectSession& session) {
  const ProjectState& state = session.state;
  std::set<std::string> ids;
  TRY(add_document_asset_ids(state.drafts, ids));
  TRY(add_document_asset_ids(state.versions, ids));
  TRY(add_document_asset_ids(state.prefabs, ids));
  if (state.avatar_sets.is_object())
    for (const auto& [id, record] : state.avatar_sets.items())
      validation::collect_referenced_asset_ids(record, ids, validation::AssetReferenceMode::document);
  add_preview_session_asset_ids(session, ids);
  return ids;
}

Result<Json, CodeMessageError> delete_asset(const LocalApiRoute& request) {
  const std::string& id = asset_id_of(request);
  // Use is checked before existence, so an id that has no record but is still referred to gives
  // conflict, not not_found. A failure while collecting ids also stops the deletion.
  if (TRY(asset_ids_in_use(request.session)).contains(id))
    return std::unexpected(
        new_code_message_error("conflict", "下書き・バージョン・部品で使用中の素材です。先に参照を外してください。"));
  Json& assets = request.session.state.assets;
  if (support::json_member(assets, id) == nullptr) return std::unexpected(not_found_error());
  // Takes out the record only; this route does not touch the asset's file.
  assets.erase(id);
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

Result<Json, CodeMessageError> list_asset_folders(const LocalApiRoute& request) {
  Json folders = Json::array();
  for (const std::string& folder : TRY(list_scene_library_folders(request.session))) folders.push_back(folder);
  Json reply = Json::object();
  reply["folders"] = std::move(folders);
  return reply;
}

// The scene library's folders count as the project's: a folder that only library entries use
// can be renamed or removed like any other, and the entries follow.
Result<Json, CodeMessageError> change_asset_folders(const LocalApiRoute& request) {
  ProjectSession& session = request.session;
  // Must come before the change, which works on state.folders and would otherwise not know a
  // folder that only library entries use.
  session.state.folders = TRY(list_scene_library_folders(session));
  Json reply = TRY(change_library_folders(session.state, request.method, request.body));
  // Runs only after the project's own change was accepted, so a refused rename or removal leaves
  // the library entries where they were.
  TRY(move_scene_library_folder(session, request.method, request.body));
  return reply;
}

Result<Json, CodeMessageError> move_assets_to_folder(const LocalApiRoute& request) {
  return move_library_items_to_folder(request.session.state, request.body);
}

}  // namespace vornakel::local_authoring
