// desktop_status, desktop_request and desktop_upload: the front end's main road to the open
// project. Each body holds the desktop data's lock for its whole run, so the local API
// requests of one application run one at a time.
#include <system_error>

#include "authoring/config/config_file.hpp"
#include "desktop/native_commands.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view no_project_message = "制作フォルダを開いてください。";
constexpr std::string_view upload_path_header = "x-vornakel-upload-path";
constexpr std::size_t upload_path_limit = 1023;

// Answered as the reply's compact text: a read of a stored record (a draft, a version, a job)
// is written straight from the project's state instead of being copied into a value first. The
// body is handed over: a saved document goes into its draft without a copy.
Result<std::string, CommandFailure> local_request(DesktopState& state, std::string_view method, std::string_view path,
                                                  Json&& body, std::optional<std::span<const std::uint8_t>> bytes) {
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  if (!(*locked)->open_project) return std::unexpected(text_failure(no_project_message));
  auto reply = local_authoring::local_api_request_text(*(*locked)->open_project, method, path, std::move(body), bytes);
  if (!reply) return std::unexpected(text_failure(reply.error().to_string()));
  return std::move(*reply);
}

bool upload_path_usable(const std::string& value) {
  if (value.size() > upload_path_limit) return false;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

}  // namespace

CommandResult on_open_project(
    DesktopState& state,
    const std::function<Result<Json, CodeMessageError>(local_authoring::ProjectSession&)>& step) {
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  if (!(*locked)->open_project) return std::unexpected(text_failure(no_project_message));
  auto reply = step(*(*locked)->open_project);
  if (!reply) return std::unexpected(text_failure(reply.error().to_string()));
  return std::move(*reply);
}

Result<Json, std::string> desktop_status_reply(DesktopData& data) {
  TRY(reload_recent_projects(data));
  Json reply = Json::object();
  reply["project"] = data.open_project ? local_authoring::open_project_world_summary(*data.open_project) : Json(nullptr);
  reply["recent_projects"] = recent_projects_to_json(data.recent_projects);
  std::error_code error;
  reply["web_configured"] = fs::is_regular_file(authoring::authoring_config_path(), error);
  return reply;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_status(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  return PreparedCommand{[state]() -> CommandResult {
                           auto locked = state->lock();
                           if (!locked) return std::unexpected(text_failure(locked.error()));
                           auto reply = desktop_status_reply(**locked);
                           if (!reply) return std::unexpected(text_failure(reply.error()));
                           return std::move(*reply);
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_request(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  std::string method = TRY(text_argument(call, "method"));
  std::string path = TRY(text_argument(call, "path"));
  std::optional<Json> body = TRY(optional_value_argument(call, "body"));
  auto bytes = optional_bytes_argument(call, "bytes");
  if (!bytes) return std::unexpected(std::move(bytes).error());
  PreparedCommand prepared;
  prepared.text_body = [state, method = std::move(method), path = std::move(path),
                        body = body ? std::move(*body) : Json(nullptr),
                        bytes = std::move(*bytes)]() mutable -> Result<std::string, CommandFailure> {
    std::optional<std::span<const std::uint8_t>> raw;
    if (bytes) raw.emplace(*bytes);
    // The command runs once: its body goes to the request.
    return local_request(*state, method, path, std::move(body), raw);
  };
  return prepared;
}

Result<PreparedCommand, CommandFailure> prepare_desktop_upload(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  // The invocation outlives its frame's steps, so the body reads the bytes where they are:
  // an upload is never copied.
  const platform::CommandInvocation* invocation = &call.invocation;
  // The header and payload checks come after counting.
  auto after_counting = [invocation]() -> Result<void, CommandFailure> {
    const std::string* path = platform::find_header(invocation->headers, upload_path_header);
    if (path == nullptr || !upload_path_usable(*path)) return std::unexpected(text_failure("素材の保存先を取得できません。"));
    const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&invocation->payload);
    if (bytes == nullptr || bytes->size() > upload_payload_limit)
      return std::unexpected(text_failure("素材が大きすぎるか、内容を読み込めません。"));
    return {};
  };
  PreparedCommand prepared;
  prepared.after_counting = std::move(after_counting);
  prepared.text_body = [state, invocation]() -> Result<std::string, CommandFailure> {
    const std::string& path = *platform::find_header(invocation->headers, upload_path_header);
    const auto& bytes = std::get<std::vector<std::uint8_t>>(invocation->payload);
    return local_request(*state, "PUT", path, Json(nullptr), std::span<const std::uint8_t>(bytes));
  };
  return prepared;
}

}  // namespace vornakel::desktop
