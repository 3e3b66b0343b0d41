#pragma once
// The fixed list of tools the server offers: name, Japanese description, input schema and the
// four behaviour hints. Registered mode has 27 tools; project and workspace modes have 26 (no
// list_projects, and open_project / create_project take a relative path).
#include "support/json.hpp"

namespace vornakel::local_authoring::mcp {

// The tool definitions in catalog order, as tools/list sends them.
Json mcp_tool_catalog(bool registered);

// The same, built once for the life of the process.
const Json& mcp_tool_catalog_of_mode(bool registered);

// The schema of render_scene's `camera`.
Json render_camera_json_schema();

// The definition of `name` in `mcp_tool_catalog_of_mode(registered)`, or nullptr, looked up by
// name in an index built with it (every tool call looks its tool up).
const Json* find_mode_catalog_tool(bool registered, std::string_view name);

}  // namespace vornakel::local_authoring::mcp
