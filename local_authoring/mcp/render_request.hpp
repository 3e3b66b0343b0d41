#pragma once
// What a scene picture is asked with: the camera, the arrangement, the render request that a
// capture job carries, and the checks that run before anything is drawn. The capture itself
// runs in another process; the connection holds the function that starts it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/editing/draft_arrangement.hpp"
#include "protocol/codec/codec.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/text_pieces.hpp"

namespace vornakel::local_authoring::mcp {

using local_authoring::Arrangement;
using local_authoring::ArrangeRequest;

inline constexpr std::string_view default_camera_projection = "perspective";
inline constexpr std::string_view default_camera_view = "free";

struct Camera {
  std::string projection{default_camera_projection};
  std::string view{default_camera_view};
  std::optional<std::array<double, 3>> position;
  std::optional<std::array<double, 3>> target;
  double fov = 50;
  std::optional<double> orthographic_size;
  std::optional<std::string> fit;
  std::optional<std::vector<std::string>> object_ids;
};
// Every member may be left out, in the object form and at the end of the array form.
VORNAKEL_RECORD(Camera, refuse_unknown_keys,
                VORNAKEL_FIELD(projection, defaulted_not_null),
                VORNAKEL_FIELD(view, defaulted_not_null),
                VORNAKEL_FIELD(position, defaulted),
                VORNAKEL_FIELD(target, defaulted),
                VORNAKEL_FIELD(fov, defaulted_not_null),
                VORNAKEL_FIELD(orthographic_size, defaulted),
                VORNAKEL_FIELD(fit, defaulted),
                VORNAKEL_FIELD(object_ids, defaulted))

// One capture: the draft, its revision, the size and the snapshot the capture page draws.
struct RenderSceneRequest {
  std::string draft_id;
  std::uint64_t draft_revision = 0;
  std::optional<std::string> scene_id;
  std::optional<Camera> camera;
  std::optional<Arrangement> arrangement;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  Json snapshot;
  // The snapshot as compact text in pieces, when the request carries it so (`snapshot` then
  // stays null): a job is written with this text in place of the tree's, so a large draft is
  // held once.
  support::TextPieces snapshot_text;
};
VORNAKEL_RECORD(RenderSceneRequest, ignore_unknown_keys,
                VORNAKEL_FIELD(draft_id),
                VORNAKEL_FIELD(draft_revision),
                VORNAKEL_FIELD(scene_id, optional, write_null_when_absent),
                VORNAKEL_FIELD(camera, optional, write_null_when_absent),
                VORNAKEL_FIELD(arrangement, optional),
                VORNAKEL_FIELD(width),
                VORNAKEL_FIELD(height),
                VORNAKEL_FIELD(snapshot))

// A finished capture: the PNG and the capture page's metadata (null when it gave none).
struct CaptureOutput {
  std::vector<std::uint8_t> png;
  Json metadata;
};

// Runs one capture job for the project folder; blocks until it has ended. It may let go of the
// request's snapshot (tree and text) once the job holds it; the other members stay as they are.
using SceneCaptureRunner =
    std::function<Result<CaptureOutput, CodeMessageError>(const std::filesystem::path& project, RenderSceneRequest&)>;
// The runner of a program that cannot start capture jobs: it refuses, naming the capability.
Result<CaptureOutput, CodeMessageError> no_scene_capture(const std::filesystem::path& project,
                                                         RenderSceneRequest& request);

// ---- checks

Result<Camera, CodeMessageError> read_camera_json(const Json& value);
Json camera_to_json(const Camera& camera);
Result<void, CodeMessageError> validate_render_camera(const Camera& camera);
// 1 to 128 distinct ids, each non-blank and at most 200 characters.
Result<void, CodeMessageError> check_object_id_list(const std::vector<std::string>& ids);
// The key's pixel count, `fallback` when the key is missing.
Result<std::uint64_t, CodeMessageError> read_render_image_dimension(const Json& arguments, std::string_view key,
                                                                   std::uint64_t fallback);
// The first id that the draft document's `objects` lack (every id when `objects` is no object).
std::optional<std::string> first_missing_render_object(const std::vector<std::string>& ids, const Json& draft);
// The arguments of render_scene checked against the snapshot of the draft, in the tool's order;
// the request takes the snapshot over (a large draft's tree is held once).
Result<RenderSceneRequest, CodeMessageError> validate_render_request(const Json& arguments, Json snapshot);
// What the checks read of a snapshot, from its compact text: the top-level members other than
// containers, and the document's `objects` and `scene_presets` with each entry's value emptied;
// everything else is left out. The checks answer on it as on the whole tree. Given
// `object_ids`, the ids the checks will look for, `objects` keeps only those entries (the
// checks answer the same for them), so a large draft's outline stays small.
using RenderObjectIds = std::set<std::string, std::less<>>;
Json render_snapshot_outline(std::string_view snapshot_text, const RenderObjectIds* object_ids = nullptr);
// The same of a text in pieces.
Json render_snapshot_outline(const support::TextPieces& snapshot_text, const RenderObjectIds* object_ids = nullptr);
// The object ids the checks of `validate_render_request` may look for in the render arguments
// (every text of `camera.object_ids`, whatever else the camera holds), with `more` besides.
RenderObjectIds render_object_ids_asked(const Json& arguments, const std::optional<std::vector<std::string>>& more);
// The same checks against the snapshot's outline; the request takes the snapshot's text over.
Result<RenderSceneRequest, CodeMessageError> validate_render_request(const Json& arguments, const Json& outline,
                                                                     support::TextPieces snapshot_text);
// The PNG a capture gave back, against the tool's byte, memory and size bounds.
Result<void, CodeMessageError> check_rendered_png(const CaptureOutput& output, const RenderSceneRequest& request);

}  // namespace vornakel::local_authoring::mcp
