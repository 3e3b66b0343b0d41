/*
 * Turns web replies into checked items and world states, and turns local versions, link and web
 * state into the status JSON a sync action returns. Each item read here passes parse_web_item, so
 * the id check holds for worlds and versions alike. parse_push_result joins both halves: it
 * matches a reply against the pending push, stores the new pair through drop_pending_operation and
 * builds the status from the updated project. Nothing is kept between calls; the link and the
 * local versions live in the caller's LinkedProject.
 */
#include "authoring/sync/sync_status.hpp"

#include <algorithm>

#include "authoring/config/authoring_config.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::authoring {

AuthoringClientError invalid_response_error() {
  return new_authoring_error("invalid_response", "ワールドまたはバージョンの情報を確認できませんでした。");
}
AuthoringClientError login_required_error() { return new_authoring_error("login_required", "Web版にログインしてください。"); }
AuthoringClientError account_mismatch_error() {
  return new_authoring_error("account_mismatch", "連携時と同じアカウントでログインするか、連携を解除してください。");
}

Result<Item, AuthoringClientError> parse_web_item(const Json& value) {
  if (!value.is_object()) return std::unexpected(invalid_response_error());
  auto item = protocol::codec::read_value<Item>(value, protocol::codec::TreeMode::direct);
  // The local version list takes this path too, through parse_version_list, so local ids must also
  // pass the web id check.
  if (!item || !is_valid_web_id(item->id)) return std::unexpected(invalid_response_error());
  return std::move(*item);
}

Result<std::vector<Item>, AuthoringClientError> parse_version_list(const Json& value) {
  const Json* versions = support::json_member(value, "versions");
  if (versions == nullptr || !versions->is_array()) return std::unexpected(invalid_response_error());
  std::vector<Item> items;
  // One bad element fails the whole list; no version is dropped silently.
  for (const Json& element : *versions) items.push_back(TRY(parse_web_item(element)));
  // The id breaks ties, so the order doesn't depend on the reply: (5, a), (7, b), (7, c) becomes
  // c, b, a. select_web_version takes the front as the newest.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id > b.id;
  });
  return items;
}

Result<WebWorldState, AuthoringClientError> parse_web_world_state(const Json& value) {
  WebWorldState state;
  state.world = TRY(parse_web_item(value));
  state.versions = TRY(parse_version_list(value));
  // Anything but an explicit true leaves export refused.
  state.can_export = support::json_bool_member(value, "can_export") == true;
  return state;
}

Json item_json(const Item& item) { return protocol::codec::write_value(item); }

Json build_sync_status(const std::vector<Item>& local_versions, const std::optional<Link>& link,
                       const std::optional<WebWorldState>& state) {
  Json status = Json::object();
  status["world"] = state ? item_json(state->world) : Json();
  status["versions"] = Json::array();
  if (state)
    for (const Item& version : state->versions) status["versions"].push_back(item_json(version));
  status["local_versions"] = Json::array();
  for (const Item& version : local_versions) status["local_versions"].push_back(item_json(version));
  status["pairs"] = Json::array();
  if (link)
    for (const Pair& pair : link->pairs) status["pairs"].push_back(protocol::codec::write_value(pair));
  const Pending* pending = link && link->pending ? &*link->pending : nullptr;
  // Null here has two meanings: no push is waiting, or the waiting push makes a new world.
  // pending_version_id tells them apart, as it is null only in the first case.
  status["pending_target_world_id"] = pending != nullptr && pending->target ? Json(*pending->target) : Json();
  status["pending_version_id"] = pending != nullptr ? Json(pending->local_id) : Json();
  return status;
}

Result<Item, AuthoringClientError> select_web_version(const WebWorldState& state,
                                                      const std::optional<std::string>& version_id) {
  if (!state.can_export)
    return std::unexpected(new_authoring_error("permission_denied", "ワールドの書き出し権限がありません。"));
  if (state.versions.empty())
    return std::unexpected(new_authoring_error("invalid_request", "Web版でバージョンを保存してから取り込んでください。"));
  if (!version_id) return state.versions.front();
  const auto found = std::find_if(state.versions.begin(), state.versions.end(),
                                  [&](const Item& v) { return v.id == *version_id; });
  if (found == state.versions.end())
    return std::unexpected(new_authoring_error("invalid_request", "Web版のバージョンが見つかりません。"));
  return *found;
}

Result<Json, AuthoringClientError> parse_push_result(LinkedProject& project, const Json& reply,
                                                     std::optional<WebWorldState> state) {
  const Json* result = support::json_member(reply, "result");
  const Json* world_value = result != nullptr ? support::json_member(*result, "world") : nullptr;
  if (world_value == nullptr) return std::unexpected(invalid_response_error());
  const Item world = TRY(parse_web_item(*world_value));
  const Json* version_value = support::json_member(*result, "version");
  if (version_value == nullptr) return std::unexpected(invalid_response_error());
  const Item version = TRY(parse_web_item(*version_value));
  if (!project.link || !project.link->pending) return std::unexpected(invalid_response_error());
  // This refers into project.link, so it is good only until the link is replaced below; the copy
  // being changed has its own pending entry.
  const Pending& pending = *project.link->pending;
  // Without a target any world id is accepted, since the push creates the world; with target w1 a
  // reply for w2 is refused.
  if (pending.target && *pending.target != world.id) return std::unexpected(invalid_response_error());
  const std::string* operation_id = support::json_string_member(reply, "operation_id");
  if (operation_id == nullptr || *operation_id != pending.operation_id) return std::unexpected(invalid_response_error());
  const std::string* version_world = support::json_string_member(*version_value, "world_id");
  if (version_world == nullptr || *version_world != world.id) return std::unexpected(invalid_response_error());

  // Recorded on a copy: a failed write leaves the caller's link, pending push included, as it was.
  Link updated = *project.link;
  updated.world_id = world.id;
  updated.pairs.push_back(Pair{pending.local_id, version.id, PairDirection::upload});
  // world_id was set just above, so this writes the file and never takes the branch that removes
  // it.
  TRY(drop_pending_operation(project.handle, updated));
  project.link = std::move(updated);

  // The flag has no effect on the result: the status built below doesn't contain can_export.
  if (!state) state = WebWorldState{world, {}, true};
  // A state fetched after the import may already list the version. Otherwise it goes in front as
  // the newest, without a new sort.
  if (std::none_of(state->versions.begin(), state->versions.end(), [&](const Item& v) { return v.id == version.id; }))
    state->versions.insert(state->versions.begin(), version);
  return build_sync_status(project.local_versions, project.link, state);
}

AuthoringClientError project_error_to_authoring_error(const CodeMessageError& error) {
  if (error.code == "io_error") return new_authoring_error("io_error", "制作フォルダの読み書きに失敗しました。");
  return new_authoring_error(error.code, error.message);
}

// Opens the project again from its folder and compares its world id with the link's project_id, so
// a folder whose project was exchanged since the link was read is refused. A project without a
// link is refused too.
Result<local_authoring::ProjectSession, AuthoringClientError> open_linked_project(const LinkedProject& project) {
  auto session = local_authoring::open_project_session(project.folder);
  if (!session) return std::unexpected(project_error_to_authoring_error(session.error()));
  auto id = local_authoring::open_project_world_id(*session);
  if (!id || !project.link || *id != project.link->project_id)
    return std::unexpected(new_authoring_error("invalid_request", "プロジェクトが変更されました。開き直してください。"));
  return std::move(*session);
}

}  // namespace vornakel::authoring
