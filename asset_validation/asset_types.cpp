/*
 * Compares kinds, MIME types and paths with fixed text. One lookup picks the list of MIME types
 * that belongs to a kind and searches it; another maps a MIME type to an extension, using the kind
 * where one type serves several. The two are independent, so a pair that the first refuses can
 * still get an extension from the second. The archive entry check accepts two fixed names and
 * leaves the rest to the asset path check.
 */
#include "asset_validation/asset_types.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace vornakel::asset_validation {
namespace {

using namespace std::string_view_literals;

constexpr std::array kAudioTypes = {"audio/ogg"sv,  "audio/mpeg"sv,      "audio/mp3"sv,
                                    "audio/wav"sv,  "audio/wave"sv,      "audio/x-wav"sv,
                                    "application/ogg"sv, "application/octet-stream"sv};
constexpr std::array kImageTypes = {"image/png"sv, "image/jpeg"sv, "image/webp"sv,
                                    "application/octet-stream"sv};
constexpr std::array kModelTypes = {"model/gltf-binary"sv, "model/gltf+json"sv, "application/vrm"sv,
                                    "application/json"sv, "application/octet-stream"sv};
constexpr std::array kMotionTypes = {"application/vrma"sv, "model/gltf-binary"sv,
                                     "application/octet-stream"sv};
// Unlike the other lists, this one has no "application/octet-stream", so an effect must carry its
// exact type.
constexpr std::array kEffectTypes = {"application/vnd.vornakel.effect+zip"sv};
constexpr std::array kDependencyTypes = {"image/png"sv, "image/jpeg"sv, "image/webp"sv,
                                         "application/gltf-buffer"sv, "application/octet-stream"sv};

// The length is a template parameter because the lists above differ in size.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Explicit ASCII ranges keep the answer independent of the locale. Neither slash nor backslash is
// in the set, which is what keeps an accepted name inside one folder.
bool is_file_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

bool mime_type_allowed_for_asset_kind(std::string_view kind, std::string_view mime_type) {
  if (kind == "audio") return listed(kAudioTypes, mime_type);
  if (kind == "image" || kind == "texture" || kind == "character_image") return listed(kImageTypes, mime_type);
  if (kind == "model" || kind == "avatar_model") return listed(kModelTypes, mime_type);
  if (kind == "avatar_motion") return listed(kMotionTypes, mime_type);
  if (kind == "effect") return listed(kEffectTypes, mime_type);
  if (kind == "gltf_dependency") return listed(kDependencyTypes, mime_type);
  return false;
}

std::string_view file_extension_for_mime_type(std::string_view kind, std::string_view mime_type) {
  if (mime_type == "image/png") return "png";
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/webp") return "webp";
  if (one_of(mime_type, {"audio/ogg", "application/ogg"})) return "ogg";
  if (one_of(mime_type, {"audio/wav", "audio/wave", "audio/x-wav"})) return "wav";
  if (one_of(mime_type, {"audio/mpeg", "audio/mp3"})) return "mp3";
  if (one_of(mime_type, {"model/gltf+json", "application/json"})) return "gltf";
  // One binary type serves three kinds, so the kind decides: "avatar_motion" gives "vrma", while
  // "model" gives "glb".
  if (mime_type == "model/gltf-binary") {
    if (kind == "avatar_model") return "vrm";
    if (kind == "avatar_motion") return "vrma";
    return "glb";
  }
  // A plain model may also carry this type, and is then named as an ordinary "glb".
  if (mime_type == "application/vrm") return kind == "avatar_model" ? "vrm" : "glb";
  // With another kind, this type falls through to "bin".
  if (mime_type == "application/vrma" && kind == "avatar_motion") return "vrma";
  if (mime_type == "application/vnd.vornakel.effect+zip") return "vkeffect";
  return "bin";
}

bool is_asset_file_path(std::string_view path) {
  constexpr std::string_view prefix = "assets/";
  if (!path.starts_with(prefix)) return false;
  const std::string_view name = path.substr(prefix.size());
  // The limit counts the name without its prefix, so the longest accepted path is 207 bytes.
  if (name.empty() || name.size() > 200) return false;
  // Both names consist of permitted bytes and would pass the test below, yet they stand for
  // directories. Longer names with dots, such as "a..b", remain valid.
  if (name == "." || name == "..") return false;
  // A second slash fails here, so "assets/a/b.png" is refused.
  return std::all_of(name.begin(), name.end(), is_file_name_byte);
}

bool is_world_archive_entry_path(std::string_view path) {
  return path == "manifest.json" || path == "world.json" || is_asset_file_path(path);
}

}  // namespace vornakel::asset_validation
