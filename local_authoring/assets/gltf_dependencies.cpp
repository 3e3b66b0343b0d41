/*
 * Makes a glTF or GLB model self-contained by writing the bytes of the project assets it names
 * into its JSON. check_gltf_dependencies parses the JSON and hands each external `uri` to
 * embed_uri, which checks the name, the map entry and the asset before overwriting the value in
 * the parsed document. Map entries that no element used are then refused. A changed document is
 * returned as glTF text or, for a GLB, packed by rebuilt_glb with the binary chunk carried over.
 */
#include "local_authoring/assets/gltf_dependencies.hpp"

#include <cstdint>
#include <set>

#include "asset_validation/gltf/gltf_container.hpp"
#include "asset_validation/image/image_check.hpp"
#include "asset_validation/packaged/packaged_asset_file.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/assets/asset_file_path.hpp"
#include "local_authoring/assets/asset_file_name.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {

namespace {

using asset_validation::bytes_of;

// `at + 3` must lie inside `bytes`. Each char goes through uint8_t first, since a signed 0xFF
// would widen to 0xFFFFFFFF and swamp the higher bytes. 2C 01 00 00 reads as 300.
std::uint32_t read_u32_le(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

void append_u32_le(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

CodeMessageError external_reference(std::string message) {
  return new_code_message_error("external_gltf_uri", std::move(message));
}

// Whether the bytes can be glTF JSON text at all: its first byte past white space opens an object.
bool may_be_gltf_text(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

// The glTF JSON of the model: a GLB's first chunk, else the whole file.
Result<Json, CodeMessageError> model_json(std::string_view model) {
  std::string_view text = model;
  if (asset_validation::is_glb(bytes_of(model))) {
    // The first test makes the chunk length in bytes 12 to 15 readable. The sum is taken in 64
    // bits because 0xFFFFFFFF plus 20 would wrap to 19 in 32 bits and pass; the 20 is the file
    // header and the chunk header.
    if (model.size() <= 15 || std::uint64_t{read_u32_le(model, 12)} + 20 > model.size())
      return std::unexpected(invalid_request_error("GLBが破損しています。"));
    text = model.substr(20, read_u32_le(model, 12));
  } else if (!may_be_gltf_text(text)) {
    // An image or any other file chosen as a model: the JSON reader's complaint would name
    // nothing the user can act on.
    return std::unexpected(new_code_message_error("invalid_json", "モデル素材がGLB/glTFファイルではありません。"));
  }
  auto parsed = support::parse_json_text(text);
  if (!parsed) return std::unexpected(api_error_from_json(parsed.error()));
  return std::move(*parsed);
}

// A relative name inside the model's own folder: no backslash, no empty, "." or ".." segment.
bool stays_inside(std::string_view uri) {
  if (uri.find('\\') != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (pos <= uri.size()) {
    const std::size_t end = std::min(uri.find('/', pos), uri.size());
    const std::string_view segment = uri.substr(pos, end - pos);
    if (segment.empty() || segment == "." || segment == "..") return false;
    pos = end + 1;
  }
  return true;
}

std::string data_uri(const AssetBytes& dependency) {
  return "data:" + dependency.mime_type + ";base64," + support::base64_encode(dependency.bytes);
}

// One element's `uri` replaced by the data URI of the asset the map names for it.
Result<void, CodeMessageError> embed_uri(const std::filesystem::path& root, const Json& assets, const Json& dependencies,
                                         bool is_buffer, Json& uri) {
  const std::string written = *support::json_string(uri);
  TRY(asset_validation::check_gltf_dependency_name(written));
  if (!stays_inside(written))
    return std::unexpected(external_reference("モデルの外部URLやプロジェクト外参照は使用できません。"));
  const std::string* id = support::json_string_member(dependencies, written);
  if (id == nullptr) return std::unexpected(external_reference("依存素材「" + written + "」を指定してください。"));
  const Json* record = support::json_member(assets, *id);
  const std::string* status = record != nullptr ? support::json_string_member(*record, "status") : nullptr;
  if (status == nullptr || *status != "ready") return std::unexpected(not_found_error());
  const AssetBytes dependency = TRY(read_usable_asset_bytes(root, assets, *id));
  // For a buffer the record's kind decides; an image is judged by its content, and its kind is not
  // looked at.
  if (is_buffer) {
    const std::string* kind = support::json_string_member(*record, "kind");
    if (kind == nullptr || *kind != "gltf_dependency")
      return std::unexpected(invalid_request_error("bufferの依存素材の種類が不正です。"));
  } else {
    TRY(asset_validation::validate_image_asset(bytes_of(dependency.bytes)));
  }
  uri = data_uri(dependency);
  return {};
}

// GLB chunks are a multiple of four bytes long. The outer `% 4` turns a full 4 into no padding: 5
// bytes gain 3, and 8 bytes gain (4 - 0) % 4 = 0.
std::string padded(std::string_view data, char fill) {
  std::string out(data);
  out.append((4 - out.size() % 4) % 4, fill);
  return out;
}

Result<std::string, CodeMessageError> rebuilt_glb(std::string_view model, const std::string& json) {
  const auto chunks = asset_validation::split_glb(bytes_of(model));
  if (!chunks) return std::unexpected(invalid_glb_error("GLB layout"));
  const std::string json_chunk = padded(json, ' ');
  const std::optional<std::string> bin_chunk =
      chunks->bin ? std::optional<std::string>(padded(*chunks->bin, '\0')) : std::nullopt;
  // 12 bytes of file header and 8 for each chunk header. JSON of 5 bytes is padded to 8, giving
  // 28, and a 4-byte binary chunk brings that to 40.
  std::uint64_t total = 12 + 8 + json_chunk.size();
  if (bin_chunk) total += 8 + bin_chunk->size();
  if (total > kMaxAssetBytes)
    return std::unexpected(invalid_request_error("依存素材を含めたモデルが96MiBを超えています。"));
  std::string out;
  out.reserve(static_cast<std::size_t>(total));
  out += "glTF";
  append_u32_le(out, 2);
  append_u32_le(out, total);
  append_u32_le(out, json_chunk.size());
  out += "JSON";
  out += json_chunk;
  if (bin_chunk) {
    append_u32_le(out, bin_chunk->size());
    // The explicit length keeps the NUL that is the chunk type's fourth byte; the bare literal
    // would stop before it.
    out.append("BIN\0", 4);
    out += *bin_chunk;
  }
  return out;
}

}  // namespace

Result<std::optional<std::string>, CodeMessageError> check_gltf_dependencies(const std::filesystem::path& root,
                                                                             const Json& assets, std::string_view model,
                                                                             const Json& dependencies) {
  Json document = TRY(model_json(model));
  std::set<std::string> used;
  bool changed = false;
  for (const char* list : {"buffers", "images"}) {
    Json* elements = support::json_member(document, list);
    if (elements == nullptr || !elements->is_array()) continue;
    for (Json& element : *elements) {
      Json* uri = support::json_member(element, "uri");
      const std::string* text = uri != nullptr ? support::json_string(*uri) : nullptr;
      // Elements without a text `uri`, such as a buffer held in the GLB's binary chunk, stay as
      // they are.
      if (text == nullptr || text->starts_with("data:")) continue;
      // Copied because embed_uri overwrites the string `text` points to. Two images that share a
      // name are each embedded, and the set holds the name once.
      std::string written = *text;
      TRY(embed_uri(root, assets, dependencies, std::string_view(list) == "buffers", *uri));
      used.insert(std::move(written));
      changed = true;
    }
  }
  // Runs even when nothing was replaced, so a map given to a model without external names is
  // refused.
  for (const auto& [name, id] : dependencies.items())
    if (!used.contains(name)) return std::unexpected(invalid_request_error("使用されていない依存素材が指定されています。"));
  if (!changed) return std::nullopt;
  std::string json = support::to_compact_json(document);
  if (!asset_validation::is_glb(bytes_of(model))) {
    if (json.size() > kMaxAssetBytes)
      return std::unexpected(invalid_request_error("依存素材を含めたモデルが96MiBを超えています。"));
    return json;
  }
  return rebuilt_glb(model, json);
}

}  // namespace vornakel::local_authoring
