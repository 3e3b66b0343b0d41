/*
 * Decides whether a scene picture may be asked for and whether the PNG that comes back is
 * accepted. A draft's snapshot text is streamed into a small outline, the arguments are checked
 * against that outline or against a whole snapshot tree by the same code, and the accepted request
 * then takes over the text or the tree. The outline has to be read before that handover, and the
 * ids given to it must cover those looked up later, or an object that exists would be reported
 * missing. After the capture the PNG is compared with the same request.
 */
#include "local_authoring/mcp/render_request.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "asset_validation/image/image_check.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/mcp/arguments.hpp"
#include "local_authoring/mcp/local_api_seam.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

constexpr std::string_view camera_message = "カメラの投影・向き・位置・表示範囲を確認してください。";
constexpr std::string_view id_list_message = "重複のないObject IDを1〜128件で指定してください。";
constexpr std::string_view image_size_message = "画像サイズは256〜2048ピクセルです。";
constexpr std::string_view stale_draft_message = "下書きが更新されています。読み直してから撮影してください。";

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Both ends are allowed, so -1'000'000 and 1'000'000 pass; a NaN or infinite coordinate fails.
bool point_in_range(const std::array<double, 3>& point) {
  return std::all_of(point.begin(), point.end(), [](double c) { return std::isfinite(c) && std::fabs(c) <= 1'000'000; });
}

// Judges a camera by itself, without the draft. A camera left entirely at its defaults
// (perspective, free, fov 50, no position) passes.
bool camera_rules_hold(const Camera& camera) {
  if (!one_of(camera.projection, {"orthographic", "perspective"})) return false;
  if (!one_of(camera.view, {"top", "free", "front", "right"})) return false;
  // A position without a target, or a target without a position, is refused; both absent is fine.
  if (camera.position.has_value() != camera.target.has_value()) return false;
  if (camera.position && (!point_in_range(*camera.position) || !point_in_range(*camera.target))) return false;
  if (camera.position) {
    double squared = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const double d = (*camera.position)[i] - (*camera.target)[i];
      squared += d * d;
    }
    // The limit is on the squared distance, so the points must be at least about 0.001 apart: a
    // gap of 0.0005 gives 0.00000025 and is refused. Nearly equal points would leave the camera
    // without a usable direction.
    if (squared < 1e-6) return false;
  }
  // Applies to an orthographic camera too, although its extent may be given by
  // `orthographic_size`.
  if (!std::isfinite(camera.fov) || camera.fov < 10 || camera.fov > 120) return false;
  // A size given with a perspective camera is refused, not ignored.
  if (camera.orthographic_size) {
    const double size = *camera.orthographic_size;
    if (camera.projection != "orthographic" || !std::isfinite(size) || size < 0.1 || size > 1'000'000) return false;
  }
  if (camera.fit && !one_of(*camera.fit, {"scene", "selection"})) return false;
  const bool selection = camera.fit && *camera.fit == "selection";
  // Ids and `fit` "selection" need each other: ids with "scene" or with no fit fail, and so does
  // "selection" without ids.
  return camera.object_ids.has_value() == selection;
}

bool blank(std::string_view text) { return support::trim_unicode_white_space(text).empty(); }

// Null when either the document or the member is missing. The pointer reaches into `snapshot`, so
// it is good only while that tree stays unchanged.
const Json* document_member(const Json& snapshot, std::string_view name) {
  const Json* document = support::json_member(snapshot, "document");
  return document != nullptr ? support::json_member(*document, name) : nullptr;
}

}  // namespace

Result<CaptureOutput, CodeMessageError> no_scene_capture(const std::filesystem::path&, RenderSceneRequest&) {
  return std::unexpected(missing_capability_error("シーンの画像確認 (render_scene)"));
}

// Checks the form alone, and the record refuses unknown keys. Ranges and combinations are left to
// `validate_render_camera`, which has to run on the result.
Result<Camera, CodeMessageError> read_camera_json(const Json& value) {
  auto camera = protocol::codec::read_value<Camera>(value);
  if (!camera) return std::unexpected(api_error_from_json(camera.error()));
  return std::move(*camera);
}

Json camera_to_json(const Camera& camera) { return protocol::codec::write_value(camera); }

// The id list is checked after the camera's other rules and has its own message. Whether the
// objects exist in the draft is a separate question, answered by `first_missing_render_object`.
Result<void, CodeMessageError> validate_render_camera(const Camera& camera) {
  if (!camera_rules_hold(camera)) return std::unexpected(invalid_request_error(std::string(camera_message)));
  if (camera.object_ids) TRY(check_object_id_list(*camera.object_ids));
  return {};
}

Result<void, CodeMessageError> check_object_id_list(const std::vector<std::string>& ids) {
  // The count is tested first, so a list of 129 ids is refused without looking at its entries.
  bool valid = !ids.empty() && ids.size() <= 128;
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    if (!valid) break;
    // The insertion fails on a repeated id. Length is counted in Unicode scalars and not bytes:
    // 200 kana of three bytes each, 600 bytes in all, still pass.
    valid = seen.insert(id).second && !blank(id) && support::utf8_scalar_count(id) <= 200;
  }
  if (!valid) return std::unexpected(invalid_request_error(std::string(id_list_message)));
  return {};
}

Result<std::uint64_t, CodeMessageError> read_render_image_dimension(const Json& arguments, std::string_view key,
                                                                   std::uint64_t fallback) {
  const Json* value = support::json_member(arguments, key);
  if (value == nullptr) return fallback;
  // Integers alone reach the range test, so 960.0 and "960" are refused without rounding or
  // conversion. Both 256 and 2048 are allowed.
  if (value->is_number_unsigned() || value->is_number_integer()) {
    if (auto pixels = support::json_u64(*value); pixels && *pixels >= 256 && *pixels <= 2048) return *pixels;
  }
  return std::unexpected(invalid_request_error(std::string(image_size_message)));
}

// Looks at the keys of `objects` and never at their values, which is why an outline with emptied
// entries gives the same answer as the full tree.
std::optional<std::string> first_missing_render_object(const std::vector<std::string>& ids, const Json& draft) {
  const Json* objects = document_member(draft, "objects");
  for (const auto& id : ids) {
    if (objects == nullptr || !objects->is_object() || !objects->contains(id)) return id;
  }
  return std::nullopt;
}

namespace {

// Reads a snapshot's text into its outline, event by event: no part of the text that the
// outline leaves out becomes a value.
class SnapshotOutlineReader {
 public:
  using Number = Json::number_float_t;
  // The set is kept by pointer and must outlive the reader; null keeps all entries.
  explicit SnapshotOutlineReader(const RenderObjectIds* object_ids) : object_ids_(object_ids) {}
  Json outline;

  bool null() { return scalar(Json()); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(Json::number_integer_t value) { return scalar(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
  bool number_float(Number value, const std::string&) { return scalar(value); }
  bool string(std::string& value) { return scalar(std::move(value)); }
  bool binary(Json::binary_t&) { return scalar(Json()); }
  // A value's event does not carry its name, so the name waits here until `place` uses it for the
  // value that follows.
  bool key(std::string& name) {
    key_ = std::move(name);
    return true;
  }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Drops what was built so far, so a half-read text does not leave a partial outline.
  bool parse_error(std::size_t, const std::string&, const Json::exception&) {
    outline = Json();
    return false;
  }

 private:
  // Where a value read now goes, null when the outline leaves it out: anything in the record
  // (an object) but containers other than the document; in the document (an object) only its
  // collections; in a collection every entry, of which containers stay empty.
  Json* place(bool container) {
    if (open_.empty()) return container ? &outline : nullptr;
    Json* parent = open_.back();
    if (parent == nullptr) return nullptr;
    // The depth is the number of containers open around the value: 1 for a member of the record, 2
    // for a member of the document, 3 for an entry of a collection. Thus
    // {"draft_revision":7,"document":{"name":"a","objects":{"o1":{"size":2}}}} becomes
    // {"draft_revision":7,"document":{"objects":{"o1":{}}}}.
    const std::size_t depth = open_.size();
    if (depth == 1 && container && key_ != "document") return nullptr;
    if (depth == 2 && (!parent->is_object() || (key_ != "objects" && key_ != "scene_presets"))) return nullptr;
    // An entry of `objects` that no check looks for (an array's elements are never looked at).
    if (depth == 3 && object_ids_ != nullptr && in_objects_ && (!parent->is_object() || !object_ids_->contains(key_)))
      return nullptr;
    if (parent->is_object()) return &(*parent)[key_];
    parent->push_back(Json());
    return &parent->back();
  }
  bool scalar(Json value) {
    if (Json* slot = place(false)) *slot = std::move(value);
    return true;
  }
  bool open(Json empty) {
    const bool outer = open_.empty();
    // Set before the entries arrive, and set anew for each container opened at this depth, so
    // `scene_presets` after `objects` is not filtered by the object ids.
    if (open_.size() == 2) in_objects_ = key_ == "objects";
    Json* slot = place(true);
    if (slot != nullptr) *slot = std::move(empty);
    // Only a record that is an object has members to keep; an entry of a collection keeps none.
    if (outer && slot != nullptr && !slot->is_object()) slot = nullptr, outline = Json();
    // Something is pushed even for a container that is left out, because its end event pops one
    // element; otherwise the depth would be wrong for everything after it.
    open_.push_back(open_.size() < 3 ? slot : nullptr);
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // Where each open container lives in the outline, outermost first, null when its contents are
  // dropped. Only the innermost one gains members, so adding one can't move a value another
  // pointer here refers to.
  std::vector<Json*> open_;
  std::string key_;
  const RenderObjectIds* object_ids_;
  // The collection open at the entries' depth is the document's `objects`.
  bool in_objects_ = false;
};

}  // namespace

// A text that does not parse gives null. The checks then find no stored revision and answer
// `conflict`.
Json render_snapshot_outline(std::string_view snapshot_text, const RenderObjectIds* object_ids) {
  SnapshotOutlineReader reader(object_ids);
  if (!Json::sax_parse(snapshot_text.begin(), snapshot_text.end(), &reader)) return Json();
  return std::move(reader.outline);
}

Json render_snapshot_outline(const support::TextPieces& snapshot_text, const RenderObjectIds* object_ids) {
  SnapshotOutlineReader reader(object_ids);
  if (!Json::sax_parse(support::TextPiecesIterator(snapshot_text, 0),
                       support::TextPiecesIterator(snapshot_text, snapshot_text.size()), &reader))
    return Json();
  return std::move(reader.outline);
}

// Runs before the camera is validated, so it skips whatever has the wrong type; `read_camera_json`
// judges the form later. An id too many merely keeps one more entry in the outline.
RenderObjectIds render_object_ids_asked(const Json& arguments, const std::optional<std::vector<std::string>>& more) {
  RenderObjectIds ids;
  const Json* camera = support::json_member(arguments, "camera");
  const Json* asked = camera != nullptr ? support::json_member(*camera, "object_ids") : nullptr;
  if (asked != nullptr && asked->is_array())
    for (const Json& id : *asked)
      if (const std::string* text = support::json_string(id)) ids.insert(*text);
  if (more) ids.insert(more->begin(), more->end());
  return ids;
}

namespace {

// The checks of `validate_render_request` on a snapshot or its outline; the request comes back
// without a snapshot.
Result<RenderSceneRequest, CodeMessageError> checked_render_request(const Json& arguments, const Json& snapshot) {
  RenderSceneRequest request;
  // The revision is compared before anything is looked up, so a caller who read revision 7 of a
  // draft now at 8 gets `conflict`, not `not_found` for something removed since. A snapshot
  // without an integer revision counts as changed.
  request.draft_revision = TRY(require_unsigned_integer_argument(arguments, "draft_revision"));
  const Json* stored = support::json_member(snapshot, "draft_revision");
  const auto stored_revision = stored != nullptr && stored->is_number_integer() ? support::json_u64(*stored) : std::nullopt;
  if (!stored_revision || *stored_revision != request.draft_revision) {
    return std::unexpected(new_code_message_error("conflict", std::string(stale_draft_message)));
  }
  if (support::json_member(arguments, "scene_id") != nullptr) {
    std::string scene_id = TRY(require_id_argument(arguments, "scene_id"));
    const Json* presets = document_member(snapshot, "scene_presets");
    if (presets == nullptr || !presets->is_object() || !presets->contains(scene_id))
      return std::unexpected(not_found_error(scene_id));
    request.scene_id = std::move(scene_id);
  }
  if (argument_given(arguments, "camera")) {
    Camera camera = TRY(read_camera_json(*support::json_member(arguments, "camera")));
    TRY(validate_render_camera(camera));
    if (camera.object_ids) {
      if (auto missing = first_missing_render_object(*camera.object_ids, snapshot))
        return std::unexpected(not_found_error(*missing));
    }
    request.camera = std::move(camera);
  }
  request.draft_id = TRY(require_id_argument(arguments, "draft_id"));
  // Each side has its own default: a width of 1920 alone gives 1920 by 540, with no regard to the
  // proportions.
  request.width = TRY(read_render_image_dimension(arguments, "width", 960));
  request.height = TRY(read_render_image_dimension(arguments, "height", 540));
  return request;
}

}  // namespace

Result<RenderSceneRequest, CodeMessageError> validate_render_request(const Json& arguments, Json snapshot) {
  RenderSceneRequest request = TRY(checked_render_request(arguments, snapshot));
  request.snapshot = std::move(snapshot);
  return request;
}

// The outline must have been read from this very text: the checks see the outline, while the
// request carries the text.
Result<RenderSceneRequest, CodeMessageError> validate_render_request(const Json& arguments, const Json& outline,
                                                                     support::TextPieces snapshot_text) {
  RenderSceneRequest request = TRY(checked_render_request(arguments, outline));
  request.snapshot_text = std::move(snapshot_text);
  return request;
}

Result<void, CodeMessageError> check_rendered_png(const CaptureOutput& output, const RenderSceneRequest& request) {
  // The byte count is tested before decoding, so an oversized file is not decoded at all.
  if (output.png.size() > 7'340'032) {
    return std::unexpected(new_code_message_error("render_failed", "画像の容量が大きすぎます。width/heightを小さくして撮影してください。"));
  }
  // The casts lose nothing for a validated request, whose sides are at most 2048.
  const auto size = asset_validation::decode_png_within(
      output.png, {static_cast<std::uint32_t>(request.width), static_cast<std::uint32_t>(request.height), 33'554'432});
  if (!size) return std::unexpected(new_code_message_error("render_failed", "描画結果が有効なPNG画像ではありません。"));
  // The size must match exactly: a valid picture of 640 by 360 is refused when 960 by 540 was
  // asked.
  if (size->first != request.width || size->second != request.height) {
    return std::unexpected(new_code_message_error("render_failed", "描画画像のサイズが一致しません。"));
  }
  return {};
}

}  // namespace vornakel::local_authoring::mcp
