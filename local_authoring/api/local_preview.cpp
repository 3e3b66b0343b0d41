#include "local_authoring/api/local_preview.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "domain/browser_host/host_tick.hpp"
#include "domain/projection/session_view.hpp"
#include "domain/session/admission.hpp"
#include "domain/session/state_access.hpp"
#include "local_authoring/api/api_error.hpp"
#include "local_authoring/api/api_values.hpp"
#include "local_authoring/api/automation_preview_route.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_paths.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "protocol/commands/session_command.hpp"

namespace vornakel::local_authoring {

namespace {

namespace fs = std::filesystem;
using domain::member_or_null;

CodeMessageError unsupported_preview_operation() {
  return new_code_message_error("unsupported_local_operation", "対応していない試遊操作です。");
}

std::int64_t now_ms() { return static_cast<std::int64_t>(now_unix_millis()); }

// The hosted session entry of the browser host is not part of this program yet: the preview's
// host is opened, fed and viewed here with the session domain's own entry points, keeping the
// shape of that entry (the state replaced only whole, the host flag kept, refusals as values).
Result<domain::BrowserHost, CodeMessageError> open_preview_host(Json state, bool allow_server_features) {
  if (!state.is_object() || support::json_string_member(state, "id") == nullptr)
    return std::unexpected(new_code_message_error("invalid_session", "セッションの状態が不正です"));
  domain::BrowserHost host;
  host.state = std::make_shared<Json>(std::move(state));
  host.allow_server_features = allow_server_features;
  return host;
}

Result<Json, CodeMessageError> submit_preview_operation(domain::BrowserHost& host, std::string_view identity,
                                                        const Json& command, std::int64_t now,
                                                        bool server_work_allowed) {
  // Admission changes nothing of the state it refuses.
  auto ack = domain::admit_session_operation_with_areas(host.writable_state(), identity, command, now,
                                                        server_work_allowed);
  if (!ack) return std::unexpected(api_error_from_domain(ack.error()));
  return std::move(*ack);
}

Result<void, CodeMessageError> replace_preview_host_state(domain::BrowserHost& host, Json state) {
  const std::string* own = support::json_string_member(host.read_state(), "id");
  const std::string* given = support::json_string_member(state, "id");
  if (own == nullptr || given == nullptr || *own != *given)
    return std::unexpected(new_code_message_error("invalid_session", "別のセッションの状態では置き換えられません"));
  host.writable_state() = std::move(state);
  return {};
}

Result<Json, CodeMessageError> preview_view_for_participant(const domain::BrowserHost& host,
                                                            std::string_view identity) {
  auto view = domain::project_session_for_participant(host.read_state(), identity);
  if (!view) return std::unexpected(api_error_from_domain(view.error()));
  return std::move(*view);
}

// Presence reports and the physics reports of the front end need the browser host's own
// bookkeeping, which this program does not carry yet; they are refused rather than acknowledged.
Result<bool, CodeMessageError> host_report_not_available() {
  return std::unexpected(unsupported_preview_operation());
}

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// Models of the solid objects of the view: what the author's client must load to stand in it.
std::vector<std::string> required_entry_assets(const Json& objects) {
  std::set<std::string> ids;
  if (objects.is_object())
    for (const auto& [id, object] : objects.items()) {
      const Json& components = member_or_null(object, "components");
      const Json& collision = member_or_null(components, "collision");
      if (!is_true(member_or_null(collision, "enabled")) || is_true(member_or_null(collision, "is_trigger"))) continue;
      if (const std::string* asset = support::json_string_member(member_or_null(components, "model"), "asset_id"))
        ids.insert(*asset);
    }
  return {ids.begin(), ids.end()};
}

bool journal_present(const fs::path& journal) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(journal, error);
  return !error && status.type() != fs::file_type::not_found;
}

// Brings a running preview in step with the project files: nothing to do while the index file
// is the one last seen and no commit is half-done; otherwise the project state is read again,
// a preview whose draft went is dropped, and the kept one takes the avatar sets anew.
Result<void, CodeMessageError> resync_local_preview(ProjectSession& session) {
  if (!session.preview) return {};
  const ProjectFileStamp current = TRY(require_project_index_file(session.root));
  const fs::path journal = TRY(resolve_project_path(session.root, kJournalFile));
  if (session.state_file_stamp && *session.state_file_stamp == current && !journal_present(journal)) return {};
  TRY(reload_project_session(session));
  discard_stale_preview_session(session);
  const ProjectFileStamp taken = TRY(require_project_index_file(session.root));
  if (!session.preview) return {};
  session.state_file_stamp = taken;
  return refresh_local_preview_sources(*session.preview, session);
}

Result<Json, CodeMessageError> with_state(const ProjectSession& session, const char* key, Json value) {
  Json reply = Json::object();
  reply[key] = std::move(value);
  reply["state"] = TRY(local_preview_state(session));
  return reply;
}

Result<Json, CodeMessageError> dispatch_local_preview(ProjectSession& session, std::string_view method,
                                                      const std::vector<std::string>& segments, const Json& body) {
  if (segments.size() == 1) {
    if (method == "GET") return local_preview_state(session);
    if (method == "DELETE") {
      session.preview.reset();
      session.state_file_stamp.reset();
      return Json{{"ok", true}};
    }
    return std::unexpected(unsupported_preview_operation());
  }
  const std::string_view action = segments.size() == 2 ? std::string_view(segments[1]) : std::string_view();
  if (method != "POST" || (action != "tick" && action != "commands" && action != "presence" &&
                           action != "physics-ready" && action != "physics-update"))
    return std::unexpected(unsupported_preview_operation());
  if (action == "commands")
    if (auto command = protocol::parse_session_command_json(body); !command)
      return std::unexpected(invalid_request_error(command.error()));
  if (!session.preview) return std::unexpected(preview_closed_error());
  domain::BrowserHost& host = *session.preview;
  const std::int64_t now = now_ms();
  if (action == "tick") {
    auto changed = domain::browser_host_tick(host, now, false);
    if (!changed) return std::unexpected(api_error_from_domain(changed.error()));
    if (!*changed) return Json{{"changed", false}};
    return with_state(session, "changed", true);
  }
  if (action == "commands") {
    Json ack = TRY(submit_preview_operation(host, kLocalAuthor, body, now, false));
    return with_state(session, "ack", std::move(ack));
  }
  if (action == "presence") {
    TRY(host_report_not_available());
    auto changed = domain::browser_host_tick(host, now, false);
    if (!changed) return std::unexpected(api_error_from_domain(changed.error()));
    if (!*changed) return Json{{"ok", true}};
    return with_state(session, "ok", true);
  }
  const bool changed = TRY(host_report_not_available());
  return with_state(session, "changed", changed);
}

}  // namespace

CodeMessageError preview_closed_error() {
  return new_code_message_error("preview_closed", "先にローカル試遊を開始してください。");
}

void discard_stale_preview_session(ProjectSession& session) {
  if (!session.preview) return;
  const std::string* draft = support::json_string_member(session.preview->read_state(), "source_draft_id");
  if (draft != nullptr && session.state.drafts.contains(*draft)) return;
  session.preview.reset();
  session.state_file_stamp.reset();
}

Result<void, CodeMessageError> refresh_local_preview_sources(domain::BrowserHost& host, const ProjectSession& session) {
  Json copy = host.read_state();
  TRY(attach_avatar_set_sources_to_session(session.root, session.state, copy));
  if (copy == host.read_state()) return {};
  return replace_preview_host_state(host, std::move(copy));
}

Result<Json, CodeMessageError> local_preview_state(const ProjectSession& session) {
  Json assets = project_asset_views_with_urls(session.state.assets);
  if (!session.preview) return std::unexpected(preview_closed_error());
  Json view = TRY(preview_view_for_participant(*session.preview, kLocalAuthor));
  view["assets"] = std::move(assets);
  Json required = Json::array();
  Json unavailable = Json::array();
  for (const std::string& id : required_entry_assets(member_or_null(view, "objects"))) {
    required.push_back(id);
    if (!check_document_project_refs(session, Json{{"asset_id", id}})) unavailable.push_back(id);
  }
  view["entry_requirements"] =
      Json{{"required_asset_ids", std::move(required)}, {"unavailable_asset_ids", std::move(unavailable)}};
  return view;
}

Result<Json, CodeMessageError> start_local_preview_route(ProjectSession& session, std::string_view draft_id,
                                                         const Json& body) {
  Json state = TRY(start_local_preview_session(session, draft_id, body));
  domain::BrowserHost host = TRY(open_preview_host(state, true));
  session.preview = std::move(host);
  session.state_file_stamp.reset();
  session.state_file_stamp = TRY(require_project_index_file(session.root));
  Json projection = TRY(local_preview_state(session));
  return Json{{"identity", kLocalAuthor}, {"projection", std::move(projection)}, {"state", std::move(state)}};
}

Result<Json, CodeMessageError> handle_local_preview_request(ProjectSession& session, std::string_view method,
                                                            const std::vector<std::string>& segments, const Json& body) {
  const ProjectLock lock = TRY(lock_project_folder(session.root));
  return answer_without_exceptions([&]() -> Result<Json, CodeMessageError> {
    TRY(resync_local_preview(session));
    return dispatch_local_preview(session, method, segments, body);
  });
}

}  // namespace vornakel::local_authoring
