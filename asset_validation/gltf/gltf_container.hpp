#pragma once
// A model file as its two parts: the glTF JSON and, for a GLB, the binary chunk.
#include <optional>
#include <string>
#include <string_view>

#include "asset_validation/bytes.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// At least 4 bytes beginning with "glTF".
bool is_glb(Bytes file);

// The chunks of a GLB, viewing the file's bytes.
struct GlbChunks {
  std::string_view json;
  std::optional<std::string_view> bin;
};

// Splits a GLB: 12-byte header (magic, version 2, total length from 12 up to the file's
// length), a JSON chunk, then an optional BIN chunk; bytes past the total length are ignored,
// and so are chunks after the BIN chunk. nullopt for any other layout.
std::optional<GlbChunks> split_glb(Bytes file);

// The glTF JSON parsed as one value; nullopt when it is not exactly one JSON value.
std::optional<Json> parse_gltf_json(std::string_view text);

struct GltfContainer {
  Json document;
  std::optional<std::string> bin;  // owned copy of the BIN chunk
};

// The same without copying: the BIN chunk views `file`.
struct GltfContainerView {
  Json document;
  std::optional<std::string_view> bin;
};
Result<GltfContainerView, CodeMessageError> read_gltf_container_view(Bytes file);

// "GLBの構造が不正です。", "GLBのJSONが不正です。" or "glTFのJSONが不正です。" on refusal.
Result<GltfContainer, CodeMessageError> read_gltf_container(Bytes file);

}  // namespace vornakel::asset_validation
