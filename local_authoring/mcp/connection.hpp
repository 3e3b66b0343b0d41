#pragma once
// The one connection the server keeps for the life of the process: its mode, the selected
// project, the draft write access and the initialized flag. Nothing of it is stored on disk.
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "local_authoring/mcp/draft_write_access.hpp"
#include "local_authoring/mcp/local_api_seam.hpp"
#include "local_authoring/mcp/render_request.hpp"
#include "local_authoring/mcp/registry/project_registry.hpp"
#include "local_authoring/project/project_folder.hpp"

namespace vornakel::local_authoring::mcp {

// `--project`: the folder opened at start is selected for good.
struct ProjectModeScope {};
// `--workspace`: projects are opened and created inside this canonical folder.
struct WorkspaceModeScope {
  std::filesystem::path allowed_folder;
};
// `--registered`: the authoring tool's registered projects.
struct RegisteredModeScope {
  std::shared_ptr<ProjectRegistry> registry;
};
using ConnectionMode = std::variant<ProjectModeScope, WorkspaceModeScope, RegisteredModeScope>;

struct McpConnection {
  ConnectionMode mode;
  std::optional<ProjectSession> selected;
  DraftWriteAccess write_access;
  bool initialized = false;
  LocalApiRequest local_api = unrouted_local_api_request;
  SceneCaptureRunner capture = no_scene_capture;

  bool registered() const { return std::holds_alternative<RegisteredModeScope>(mode); }
  // "project", "workspace" or "registered".
  std::string_view mode_name() const;
  // Closes the selected project and forgets every draft permission.
  void drop_selection();
};

// Project mode with its start folder opened; workspace and registered modes with nothing open.
McpConnection new_project_mode_connection(ProjectSession project, DraftEditMode default_mode);
McpConnection new_workspace_mode_connection(std::filesystem::path allowed_folder, DraftEditMode default_mode);
McpConnection new_registered_mode_connection(std::shared_ptr<ProjectRegistry> registry, DraftEditMode default_mode);

}  // namespace vornakel::local_authoring::mcp
