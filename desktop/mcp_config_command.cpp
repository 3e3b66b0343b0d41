// The native command that writes this program's MCP server entry into an AI application's
// configuration: the shell's part (arguments, window, executable, the desktop state's lock);
// the configuration service does the rest.
#include <filesystem>
#include <memory>
#include <system_error>

#include "desktop/mcp_config/mcp_config_request.hpp"
#include "desktop/native_commands.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

// The file that was started, looked up once and kept for the life of the process.
const Result<fs::path, std::string>& running_executable() {
  static const Result<fs::path, std::string> path = []() -> Result<fs::path, std::string> {
    std::error_code error;
    fs::path found = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    return found;
  }();
  return path;
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_mcp_config(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  const Json argument = TRY(value_argument(call, "request"));
  auto request = protocol::codec::read_value<mcp_config::McpConfigRequest>(argument);
  if (!request) return std::unexpected(invalid_argument(call, "request", request.error().message));
  if (call.invocation.window_label != "main") return std::unexpected(text_failure("プロジェクト画面から操作してください。"));

  auto executable = std::make_shared<fs::path>();
  auto find_executable = [executable]() -> Result<void, CommandFailure> {
    const auto& found = running_executable();
    if (!found) return std::unexpected(text_failure(found.error()));
    *executable = *found;
    return {};
  };
  return PreparedCommand{
      [state, executable, window = call.invocation.window_label, request = std::move(*request)]() -> CommandResult {
        auto locked = state->lock();
        if (!locked) return std::unexpected(text_failure(locked.error()));
        std::optional<mcp_config::OpenProjectView> open;
        if (const auto& project = (*locked)->open_project)
          open = mcp_config::OpenProjectView{project->root, local_authoring::open_project_world_summary(*project)};
        auto reply = mcp_config::desktop_mcp_config(window, open, *executable, request);
        if (!reply) return std::unexpected(text_failure(reply.error()));
        auto value = support::parse_json_text(*reply);
        if (!value) return std::unexpected(text_failure(value.error().message));
        return std::move(*value);
      },
      find_executable};
}

}  // namespace vornakel::desktop
