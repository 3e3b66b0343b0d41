/*
 * Answers two tools that draw a draft: one returns the picture, the other also takes the object
 * changes the capture worked out and applies them to the draft. Both read the draft's text through
 * the local API, check the arguments on its outline, run the connection's capture function and
 * check the PNG. Arranging first looks for a stored answer to the same operation, so a repeat
 * costs no capture, and it changes the draft only after the picture has been accepted. The capture
 * may empty the request's snapshot, so summaries use its other members.
 */
#include "local_authoring/mcp/scene_tools.hpp"

#include <algorithm>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/draft_tools.hpp"
#include "local_authoring/mcp/project_selection.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

// These go through the same checks as a caller's width and height, so they must stay within 256 to
// 2048.
constexpr std::uint64_t arrange_width = 640;
constexpr std::uint64_t arrange_height = 360;

CodeMessageError arrange_rules_error() { return invalid_request_error("配置の対象数・軸・揃え方を確認してください。"); }

// An absent value is never allowed, so a missing axis or anchor fails just like a wrong one.
bool one_of(const std::optional<std::string>& value, std::initializer_list<std::string_view> allowed) {
  return value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end();
}

// A field that the mode has no use for is refused, not ignored: "distribute" with three objects
// and axis "x" passes, but adding anchor "min" fails. The last branch takes any other mode as
// "ground", so the mode's name must have been checked before.
Result<void, CodeMessageError> check_mode_rules(const ArrangeRequest& request) {
  const std::size_t count = request.object_ids.size();
  if (request.mode == "align") {
    if (count < 2 || !one_of(request.axis, {"x", "y", "z"}) || !one_of(request.anchor, {"min", "center", "max"}) ||
        request.surface_object_ids)
      return std::unexpected(arrange_rules_error());
  } else if (request.mode == "distribute") {
    if (count < 3 || !one_of(request.axis, {"x", "y", "z"}) || request.anchor || request.surface_object_ids)
      return std::unexpected(arrange_rules_error());
  } else {
    if (count < 1 || request.axis || request.anchor) return std::unexpected(arrange_rules_error());
    if (request.surface_object_ids) {
      TRY(check_object_id_list(*request.surface_object_ids));
      // An object can't stand on itself: its own top is never beneath it.
      for (const auto& id : *request.surface_object_ids) {
        // A plain search is enough here: both lists hold at most 128 ids, which makes 16,384
        // comparisons at worst.
        if (std::find(request.object_ids.begin(), request.object_ids.end(), id) != request.object_ids.end())
          return std::unexpected(invalid_request_error("床合わせする物体自身を床面に指定できません。対象: " + id));
      }
    }
  }
  return {};
}

// The render request for the draft as the capture page receives it: the reduced record's text,
// written from the state in pieces (never copied whole as it grows), checked with
// `render_arguments` through its outline. No tree of the draft is made; `surface_object_ids`,
// when given, must name objects of the draft as well.
Result<RenderSceneRequest, CodeMessageError> snapshot_render_request(
    McpConnection& connection, const Json& arguments, bool writes, const Json& render_arguments,
    const std::optional<std::vector<std::string>>& surface_object_ids = std::nullopt) {
  const std::string path = TRY(require_writable_draft(connection, arguments, writes));
  auto draft = selected_project_api_text_pieces(connection, "GET", path, Json::object(), reduced_draft_members);
  // The API's `not_found` is replaced by one that names the draft id the caller gave. Other errors
  // pass on unchanged below.
  if (!draft && draft.error().code == "not_found") {
    if (const std::string* id = support::json_string_member(arguments, "draft_id"))
      return std::unexpected(not_found_error(*id));
  }
  support::TextPieces text = TRY(std::move(draft));
  // The surface ids must be included: the outline drops objects that are not in this set, and the
  // check further down would then report an existing surface as missing.
  const RenderObjectIds asked = render_object_ids_asked(render_arguments, surface_object_ids);
  const Json outline = render_snapshot_outline(text, &asked);
  RenderSceneRequest request = TRY(validate_render_request(render_arguments, outline, std::move(text)));
  // The text has moved into the request by now, but the outline is a tree of its own and can still
  // be searched.
  if (surface_object_ids) {
    if (auto missing = first_missing_render_object(*surface_object_ids, outline))
      return std::unexpected(not_found_error(*missing));
  }
  return request;
}

// The capture of the request, which gives up its snapshot to the job.
Result<CaptureOutput, CodeMessageError> capture(McpConnection& connection, RenderSceneRequest& request) {
  ProjectSession* session = TRY(selected_project_session(connection));
  CaptureOutput output = TRY(connection.capture(session->root, request));
  // Checked here so that neither tool goes on with an unfit picture; for an arrangement this means
  // the draft is left unchanged.
  TRY(check_rendered_png(output, request));
  return output;
}

}  // namespace

Result<ArrangeRequest, CodeMessageError> read_arrange_arguments(const Json& arguments) {
  auto read = protocol::codec::read_value<ArrangeRequest>(arguments);
  if (!read) return std::unexpected(api_error_from_json(read.error()));
  ArrangeRequest request = std::move(*read);
  // The codec has read the form; these two are read again from the arguments to apply the id and
  // length rules.
  request.draft_id = TRY(require_id_argument(arguments, "draft_id"));
  request.operation_id = TRY(require_text_field(arguments, "operation_id", 160));
  if (request.scene_id) {
    // `require_id_argument` reads a member of an object, so the scene id is wrapped in one to pass
    // the same check as the draft id.
    Json named = Json::object();
    named["id"] = *request.scene_id;
    request.scene_id = TRY(require_id_argument(named, "id"));
  }
  TRY(check_object_id_list(request.object_ids));
  // Must come before `check_mode_rules`, which would treat a misspelt mode as "ground".
  if (request.mode != "align" && request.mode != "distribute" && request.mode != "ground") {
    return std::unexpected(invalid_request_error("align・distribute・groundのいずれかを指定してください。"));
  }
  TRY(check_mode_rules(request));
  return request;
}

// What the capture reports as drawn comes first, with the requested value as the fallback. If no
// scene was asked for and the metadata names "s1", `scene_id` is "s1" and `requested_scene_id` is
// null, so a caller can tell a choice from a default.
Json build_render_summary(const RenderSceneRequest& request, const CaptureOutput& output) {
  const Json* drawn_scene = support::json_member(output.metadata, "scene_id");
  const Json* drawn_camera = support::json_member(output.metadata, "camera");
  const Json requested_scene = request.scene_id ? Json(*request.scene_id) : Json();
  const Json requested_camera = request.camera ? camera_to_json(*request.camera) : Json();
  Json summary = Json::object();
  summary["draft_id"] = request.draft_id;
  summary["draft_revision"] = request.draft_revision;
  summary["scene_id"] = drawn_scene != nullptr ? *drawn_scene : requested_scene;
  summary["requested_scene_id"] = requested_scene;
  summary["width"] = request.width;
  summary["height"] = request.height;
  summary["camera"] = drawn_camera != nullptr ? *drawn_camera : requested_camera;
  summary["requested_camera"] = requested_camera;
  summary["render"] = output.metadata;
  return summary;
}

// The summary goes out twice, as compact text beside the image and as structured content, so both
// carry the same values.
McpToolResult build_render_tool_result(const CaptureOutput& output, const Json& summary) {
  Json image = Json::object();
  image["type"] = "image";
  // The view borrows the PNG's bytes for this call. Base64 makes four characters of three bytes,
  // so the largest accepted PNG of 7,340,032 bytes becomes 9,786,712 characters.
  image["data"] = support::base64_encode(
      std::string_view(reinterpret_cast<const char*>(output.png.data()), output.png.size()));
  image["mimeType"] = "image/png";
  Json text = Json::object();
  text["type"] = "text";
  text["text"] = support::to_compact_json(summary);
  Json structured = Json::object();
  structured["ok"] = true;
  structured["result"] = summary;
  McpToolResult result = Json::object();
  result["content"] = Json::array({std::move(image), std::move(text)});
  result["structuredContent"] = std::move(structured);
  return result;
}

// The same arguments serve twice: to find the draft, and as the render arguments checked against
// it.
Result<McpToolResult, CodeMessageError> render_scene_for_mcp(McpConnection& connection, const Json& arguments) {
  RenderSceneRequest request = TRY(snapshot_render_request(connection, arguments, false, arguments));
  const CaptureOutput output = TRY(capture(connection, request));
  return build_render_tool_result(output, build_render_summary(request, output));
}

Result<McpToolResult, CodeMessageError> arrange_objects_for_mcp(McpConnection& connection, const Json& arguments) {
  // Comes before the replay lookup, so a refusal here also withholds an answer stored earlier.
  TRY(require_writable_draft(connection, arguments, true));
  const ArrangeRequest request = TRY(read_arrange_arguments(arguments));
  ProjectSession* session = TRY(selected_project_session(connection));
  // A stored answer is returned as it is, without a picture.
  if (auto stored = TRY(check_arrange_replay_locked(*session, request))) return mcp_tool_success_result(*stored);

  Json render_arguments = Json::object();
  render_arguments["draft_id"] = request.draft_id;
  render_arguments["draft_revision"] = request.draft_revision;
  if (request.scene_id) render_arguments["scene_id"] = *request.scene_id;
  render_arguments["width"] = arrange_width;
  render_arguments["height"] = arrange_height;
  Json ids = Json::array();
  for (const auto& id : request.object_ids) ids.push_back(id);
  // "selection" together with the ids satisfies the camera rules; the other members keep their
  // defaults, a perspective, free view with fov 50.
  render_arguments["camera"] = Json{{"fit", "selection"}, {"object_ids", std::move(ids)}};
  RenderSceneRequest render =
      TRY(snapshot_render_request(connection, arguments, true, render_arguments, request.surface_object_ids));
  // The render checks do not fill in the arrangement, so it is added afterwards for the capture to
  // work from. It is a clone because `request` is needed again when the changes are applied.
  render.arrangement = clone_arrange_request(request);

  const CaptureOutput output = TRY(capture(connection, render));
  const Json* operations = support::json_member(output.metadata, "arrangement_operations");
  // An empty array passes; a missing one or another type means there is nothing to apply, and the
  // draft is not touched.
  if (operations == nullptr || !operations->is_array()) {
    return std::unexpected(new_code_message_error("render_failed", "描画結果に配置の更新内容がありません。"));
  }
  // Looked up again, not carried over from before the capture, which blocks for as long as its job
  // runs.
  session = TRY(selected_project_session(connection));
  Json answer = TRY(arrange_objects_in_draft(*session, request, std::vector<Json>(operations->begin(), operations->end())));
  // An answer marked as replayed goes back without the new picture, in the same form as a replay
  // found before the capture.
  if (support::json_bool_member(answer, "replayed").value_or(false)) return mcp_tool_success_result(answer);
  Json summary = build_render_summary(render, output);
  merge_json_members(summary, std::move(answer));
  return build_render_tool_result(output, summary);
}

}  // namespace vornakel::local_authoring::mcp
