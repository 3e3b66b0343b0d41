#pragma once
// render_scene and arrange_objects: a picture of a draft's scene from a capture job, and objects
// placed from what the capture page measured, answered with a picture of the result.
#include <optional>
#include <string_view>

#include "local_authoring/mcp/connection.hpp"
#include "local_authoring/mcp/render_request.hpp"
#include "local_authoring/mcp/tool_result.hpp"

namespace vornakel::local_authoring::mcp {

Result<McpToolResult, CodeMessageError> render_scene_for_mcp(McpConnection& connection, const Json& arguments);
Result<McpToolResult, CodeMessageError> arrange_objects_for_mcp(McpConnection& connection, const Json& arguments);

Result<ArrangeRequest, CodeMessageError> read_arrange_arguments(const Json& arguments);
Json build_render_summary(const RenderSceneRequest& request, const CaptureOutput& output);
McpToolResult build_render_tool_result(const CaptureOutput& output, const Json& summary);

}  // namespace vornakel::local_authoring::mcp
