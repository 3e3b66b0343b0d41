#pragma once
// Setting up AI applications to start the local MCP server: which file to change for each
// application and scope, what the preview reports, and the revision that ties an install to the
// exact preview it follows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/mcp_config/mcp_config_file.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::desktop::mcp_config {

VORNAKEL_UNIT_ENUM(McpClient, "codex", "claude_code", "claude_desktop", "antigravity", "other")

enum class McpConfigAction { preview, install, replace };
VORNAKEL_UNIT_ENUM(McpConfigAction, "preview", "install", "replace")

enum class McpConfigScope { project, registered };
VORNAKEL_UNIT_ENUM(McpConfigScope, "project", "registered")

enum class McpConfigState { ready, configured, replace, manual, blocked };
VORNAKEL_UNIT_ENUM(McpConfigState, "ready", "configured", "replace", "manual", "blocked")

struct McpConfigRequest {
  McpClient client{};
  McpConfigAction action{};
  McpConfigScope scope{};
  std::optional<std::string> project_id;
  std::optional<std::string> project_path;
  std::optional<std::string> revision;
};
VORNAKEL_RECORD(McpConfigRequest, refuse_unknown_keys,
                VORNAKEL_FIELD(client),
                VORNAKEL_FIELD(action),
                VORNAKEL_FIELD(scope),
                VORNAKEL_FIELD_AS("projectId", project_id, optional),
                VORNAKEL_FIELD_AS("projectPath", project_path, optional),
                VORNAKEL_FIELD(revision, optional))

struct McpConfigReply {
  McpConfigState state{};
  std::string config;
  std::optional<std::string> path;
  std::optional<std::string> message;
  std::optional<std::string> revision;
};
VORNAKEL_RECORD(McpConfigReply, refuse_unknown_keys,
                VORNAKEL_FIELD(state),
                VORNAKEL_FIELD(config),
                VORNAKEL_FIELD(path, optional),
                VORNAKEL_FIELD(message, optional),
                VORNAKEL_FIELD(revision, optional))

// The reply as compact JSON with its members in declared order; absent members are left out.
Result<std::string, std::string> write_mcp_config_reply(const McpConfigReply& reply);

// The application's own file in the user's folders, or none (also for "other").
std::optional<std::filesystem::path> mcp_client_user_config_path(McpClient client);
// The application's file inside a project folder, or none.
std::optional<std::filesystem::path> mcp_client_project_config_path(McpClient client,
                                                                    const std::filesystem::path& project);

Result<McpConfigReply, std::string> apply_mcp_config_request(const McpConfigRequest& request,
                                                            const std::optional<std::filesystem::path>& project,
                                                            const std::filesystem::path& executable,
                                                            const std::optional<std::filesystem::path>& user_path);

// The project open in the window, as the command sees it under the desktop state's lock.
struct OpenProjectView {
  std::filesystem::path folder;
  Json world_summary;  // the world summary of the project; its "id" is the world id
};

// The body of the native command `desktop_mcp_config`, run on the blocking pool while the caller
// holds the activity count and the desktop state's lock: checks the calling window and the
// project the front end means, carries the request out, and returns the reply as JSON text or
// the one message the command fails with.
Result<std::string, std::string> desktop_mcp_config(std::string_view window_label,
                                                    const std::optional<OpenProjectView>& open_project,
                                                    const std::filesystem::path& executable,
                                                    const McpConfigRequest& request);

}  // namespace vornakel::desktop::mcp_config
