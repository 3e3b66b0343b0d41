/*
 * Checks an asset travelling in an archive against the description that comes with it. Models are
 * first tested for being self-contained, then the file goes through the general asset check, whose
 * summary supplies the MIME type and licence found in the bytes. The declared values are compared
 * with those, and a licence that forbids redistribution stops the export under its own error code.
 * Two small checks for dependency names and kind/MIME pairs stand apart and answer with
 * invalid_request.
 */
#include "asset_validation/packaged/packaged_asset_file.hpp"

#include <cstring>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/asset_types.hpp"
#include "asset_validation/bytes.hpp"
#include "asset_validation/gltf/gltf_container.hpp"

namespace vornakel::asset_validation {

namespace {

constexpr std::uint64_t kMaxPackagedBytes = 100'663'296;

std::unexpected<CodeMessageError> refuse(std::string_view code, std::string_view message) {
  return std::unexpected(new_code_message_error(code, message));
}
std::unexpected<CodeMessageError> bad_size() { return refuse("invalid_archive", "素材の容量が不正です。"); }

// Each char passes through unsigned char, or a byte of 0x80 and above would be sign-extended and
// spoil the higher bits. The caller must make sure that four bytes exist at this position.
std::uint32_t u32_le(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

struct Portability {
  bool vrm0_redistribution_prohibited = false;
};

// A model must carry all its data inside itself to travel in an archive.
Result<Portability, CodeMessageError> check_portable_model(std::string_view file) {
  std::string_view json_text = file;
  if (file.starts_with("glTF")) {
    // The size test has to come first, as the later reads reach byte 19 and the subtraction of 20
    // would wrap on a shorter file. In a file of 1000 bytes the JSON chunk may claim at most 980.
    if (file.size() < 20 || u32_le(file, 4) != 2 || u32_le(file, 8) != file.size() ||
        u32_le(file, 12) > file.size() - 20 || file.compare(16, 4, "JSON") != 0)
      return refuse("invalid_archive", "GLBのヘッダーが不正です。");
    json_text = file.substr(20, u32_le(file, 12));
  }
  const auto document = parse_gltf_json(json_text);
  if (!document) return refuse("invalid_archive", "glTFのJSONが不正です。");
  const Json* asset = support::json_member(*document, "asset");
  const std::string* version = asset ? support::json_string_member(*asset, "version") : nullptr;
  if (!version || *version != "2.0") return refuse("invalid_archive", "glTF 2.0素材が必要です。");
  // A missing list is fine, and so is an entry without a uri, which does not point outside the
  // file. An entry with "data:" passes; "tex.png" or a uri that is not a string is refused.
  for (const char* key : {"buffers", "images"}) {
    const Json* list = support::json_member(*document, key);
    if (!list) continue;
    if (!list->is_array()) return refuse("invalid_archive", "glTFのbuffersとimagesは配列にしてください。");
    for (const Json& entry : *list) {
      const Json* uri = support::json_member(entry, "uri");
      if (!uri) continue;
      const std::string* text = support::json_string(*uri);
      if (!text || !text->starts_with("data:"))
        return refuse("invalid_archive", "外部URIや相対ファイルを参照するglTFは同梱できません。");
    }
  }
  // An avatar of the older VRM format keeps its licence in extensions.VRM.meta; the model
  // check does not read it, so an explicit prohibition is honoured here.
  Portability out;
  const Json* extensions = support::json_member(*document, "extensions");
  const Json* vrm0 = extensions ? support::json_member(*extensions, "VRM") : nullptr;
  const Json* meta = vrm0 ? support::json_member(*vrm0, "meta") : nullptr;
  const std::string* licence = meta ? support::json_string_member(*meta, "licenseName") : nullptr;
  // A missing link anywhere in the chain leaves a null pointer and so false; only this exact text
  // counts as a prohibition.
  out.vrm0_redistribution_prohibited = licence && *licence == "Redistribution_Prohibited";
  return out;
}

}  // namespace

std::string declared_asset_mime_type(const Json& description) {
  // The top-level value wins over the one in metadata; with neither, the result is empty.
  if (const std::string* s = support::json_string_member(description, "mime_type")) return *s;
  const Json* metadata = support::json_member(description, "metadata");
  if (const std::string* s = metadata ? support::json_string_member(*metadata, "mime_type") : nullptr) return *s;
  return {};
}

const Json* declared_asset_license(const Json& description) {
  const Json* metadata = support::json_member(description, "metadata");
  const Json* license = metadata ? support::json_member(*metadata, "license") : nullptr;
  // Here metadata comes first, and a null there falls through to the top level, where only an
  // object is accepted. The returned pointer refers into the description and must not outlive it.
  if (license && !license->is_null()) return license;
  license = support::json_member(description, "license");
  return license && license->is_object() ? license : nullptr;
}

// Maps aliases to one spelling so that two types can be compared: audio/x-wav and audio/wave both
// become audio/wav. An unlisted type comes back unchanged, as a view of the caller's text.
std::string_view canonical_asset_mime_type(std::string_view mime_type) {
  if (mime_type == "audio/mp3") return "audio/mpeg";
  if (mime_type == "audio/wave" || mime_type == "audio/x-wav") return "audio/wav";
  if (mime_type == "application/ogg") return "audio/ogg";
  if (mime_type == "application/vrm" || mime_type == "application/vrma") return "model/gltf-binary";
  if (mime_type == "application/json") return "model/gltf+json";
  return mime_type;
}

Result<Json, CodeMessageError> check_packaged_asset_bytes(std::string_view bytes, const Json& description) {
  if (bytes.size() > kMaxPackagedBytes) return bad_size();
  const std::string* kind = support::json_string_member(description, "kind");
  Portability portability;
  // Runs before the general check, so a model that refers to outside files is refused here as
  // invalid_archive. A description without a kind skips this step.
  if (kind && (*kind == "model" || *kind == "avatar_model" || *kind == "avatar_motion"))
    portability = TRY(check_portable_model(bytes));

  Json summary = TRY(validate_asset_file(description, bytes_of(bytes)));

  const std::string declared = declared_asset_mime_type(description);
  // A missing kind is looked up as empty text, so the table decides that case too.
  if (!mime_type_allowed_for_asset_kind(kind ? std::string_view(*kind) : std::string_view(), declared))
    return refuse("invalid_archive", "素材の種別とMIME型が未対応です。");
  // The comparison needs a type in the summary. It is skipped for application/octet-stream, which
  // names no particular format, and for a glTF dependency declared as a buffer.
  if (const std::string* found = support::json_string_member(summary, "mime_type");
      found && declared != "application/octet-stream" &&
      canonical_asset_mime_type(declared) != canonical_asset_mime_type(*found) &&
      !(kind && *kind == "gltf_dependency" && declared == "application/gltf-buffer"))
    return refuse("invalid_archive", "素材のMIME型が実ファイルの内容と一致しません。");

  const Json* license = support::json_member(summary, "license");
  const Json* redistribution = license ? support::json_member(*license, "allowRedistribution") : nullptr;
  // Only an explicit boolean false or the older VRM prohibition blocks the export; an absent or
  // non-boolean member does not.
  if ((redistribution && redistribution->is_boolean() && !redistribution->get<bool>()) ||
      portability.vrm0_redistribution_prohibited)
    return refuse("export_forbidden", "素材内のライセンスが再配布を許可していません。");

  const Json* declared_license = declared_asset_license(description);
  // Compared only when both sides have a licence, so one declared for a file that carries none is
  // accepted.
  if (declared_license && license && !support::json_equal(*declared_license, *license))
    return refuse("invalid_archive", "素材ライセンスが実ファイルの内容と一致しません。");
  return summary;
}

Result<void, CodeMessageError> check_gltf_dependency_name(std::string_view name) {
  // The colon rules out URI schemes and drive letters, and ? and # rule out queries and fragments.
  // The explicit length of 4 brings the NUL into the set, where a plain literal would stop before
  // it. "tex/a.png" passes; "/a.png" and "C:a.png" do not.
  const bool plain = !name.empty() && name.size() <= 1024 && name.front() != '/' && name.front() != '\\' &&
                     name.find_first_of(std::string_view(":?#\0", 4)) == std::string_view::npos;
  if (!plain)
    return refuse("invalid_request", "glTF依存ファイルには相対ファイル名だけを使用してください。");
  return {};
}

Result<void, CodeMessageError> check_asset_kind_mime(std::string_view kind, std::string_view mime_type) {
  // Uses the same table as the archive check but answers invalid_request, since no archive is
  // involved here.
  if (!mime_type_allowed_for_asset_kind(kind, mime_type))
    return refuse("invalid_request", "素材の種類とファイル形式が対応していません。");
  return {};
}

}  // namespace vornakel::asset_validation
