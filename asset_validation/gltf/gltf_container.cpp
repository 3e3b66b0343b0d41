/*
 * Tells a GLB from plain glTF JSON by its first four bytes, cuts a GLB into its JSON text and
 * optional BIN data, and parses the JSON. Up to the parser the work is done on views into the
 * file, with each length checked against the bytes left before it is used. read_gltf_container
 * builds on the view form and gives the BIN data a place in its own result.
 */
#include "asset_validation/gltf/gltf_container.hpp"

#include <cstdint>
#include <cstring>

#include "support/json_text.hpp"

namespace vornakel::asset_validation {

namespace {

// Assembles the value byte by byte, so alignment does not matter. It does no range check: offset +
// 4 must lie within bytes.
std::uint32_t read_u32_le(Bytes bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The array of 5 is four tag characters and the terminator, which is not compared. In "BIN\0" the
// written zero is the fourth character and does count.
bool has_tag(Bytes bytes, std::size_t offset, const char (&tag)[5]) {
  return std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

std::string_view text_of(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Only the tag decides, so a file with this tag and a broken rest is refused as a GLB and not
// tried as JSON.
bool is_glb(Bytes file) { return file.size() >= 4 && has_tag(file, 0, "glTF"); }

std::optional<GlbChunks> split_glb(Bytes file) {
  if (file.size() < 12 || !has_tag(file, 0, "glTF") || read_u32_le(file, 4) != 2) return std::nullopt;
  const std::uint64_t total = read_u32_le(file, 8);
  if (total < 12 || total > file.size()) return std::nullopt;
  // From here on the declared total is the limit, and bytes of the file beyond it are ignored.
  const Bytes body = file.first(total);

  std::size_t offset = 12;
  if (body.size() - offset < 8) return std::nullopt;
  const std::uint64_t json_length = read_u32_le(body, offset);
  if (!has_tag(body, offset + 4, "JSON")) return std::nullopt;
  offset += 8;
  // Compares with the remaining size instead of adding to offset, so a huge length cannot wrap.
  // offset never exceeds body.size(), which keeps the subtraction from wrapping too.
  if (json_length > body.size() - offset) return std::nullopt;
  GlbChunks chunks{text_of(body.subspan(offset, json_length)), std::nullopt};
  offset += json_length;

  // The JSON chunk ends the file: a total of 40 with 20 bytes of JSON gives 12 + 8 + 20 = 40, and
  // bin stays empty.
  if (offset == body.size()) return chunks;
  // Whatever follows the JSON chunk must be a whole chunk header; only BIN is taken.
  if (body.size() - offset < 8) return std::nullopt;
  const std::uint64_t bin_length = read_u32_le(body, offset);
  const bool is_bin = has_tag(body, offset + 4, "BIN\0");
  offset += 8;
  if (bin_length > body.size() - offset) return std::nullopt;
  // The length was checked for any tag, but another kind of chunk leaves bin unset. A BIN chunk of
  // length 0 gives a present, empty view. What follows this second chunk is not looked at.
  if (is_bin) chunks.bin = text_of(body.subspan(offset, bin_length));
  return chunks;
}

std::optional<Json> parse_gltf_json(std::string_view text) {
  auto parsed = support::parse_json_text(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The returned bin points into file, so the file's bytes must outlive the result.
Result<GltfContainerView, CodeMessageError> read_gltf_container_view(Bytes file) {
  if (is_glb(file)) {
    const auto chunks = split_glb(file);
    if (!chunks) return std::unexpected(new_code_message_error("invalid_request", "GLBの構造が不正です。"));
    auto document = parse_gltf_json(chunks->json);
    if (!document) return std::unexpected(new_code_message_error("invalid_request", "GLBのJSONが不正です。"));
    return GltfContainerView{std::move(*document), chunks->bin};
  }
  auto document = parse_gltf_json(text_of(file));
  if (!document) return std::unexpected(new_code_message_error("invalid_request", "glTFのJSONが不正です。"));
  return GltfContainerView{std::move(*document), std::nullopt};
}

Result<GltfContainer, CodeMessageError> read_gltf_container(Bytes file) {
  GltfContainerView view = TRY(read_gltf_container_view(file));
  GltfContainer out{std::move(view.document), std::nullopt};
  // Keeps the difference between no BIN chunk and one of length 0.
  if (view.bin) out.bin.emplace(*view.bin);
  return out;
}

}  // namespace vornakel::asset_validation
