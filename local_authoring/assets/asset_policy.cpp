/*
 * Builds the table of limits reported to the front end and checks library folder paths. Neither
 * function keeps state, and the path check stops at the first broken rule, with the same error for
 * all of them.
 */
#include "local_authoring/assets/asset_policy.hpp"

#include <cstdint>

#include "local_authoring/core/api_error.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

Json asset_policy_json() {
  Json policy = Json::object();
  // Equal to kMaxAssetBytes, which the file reader enforces but this line does not use; changing
  // one means changing the other.
  policy["max_file_bytes"] = std::uint64_t{100663296};
  policy["max_motion_bytes"] = std::uint64_t{16777216};
  policy["max_motion_seconds"] = std::uint64_t{300};
  policy["max_import_bytes"] = std::uint64_t{100663296};
  policy["max_normalized_bytes"] = std::uint64_t{100663296};
  policy["max_image_dimension"] = std::uint64_t{8192};
  policy["max_decoded_texture_bytes"] = std::uint64_t{268435456};
  policy["max_model_nodes"] = std::uint64_t{10000};
  policy["max_model_triangles"] = std::uint64_t{1000000};
  policy["max_model_vertices"] = std::uint64_t{3000000};
  policy["max_bones"] = std::uint64_t{256};
  policy["max_animations"] = std::uint64_t{256};
  policy["max_audio_seconds"] = std::uint64_t{14400};
  policy["max_audio_channels"] = std::uint64_t{8};
  policy["account_bytes"] = std::uint64_t{1073741824};
  policy["local"] = true;
  return policy;
}

Result<void, CodeMessageError> validate_library_folder_path(std::string_view path, bool allow_empty) {
  const auto refused = [] { return std::unexpected(invalid_request_error("フォルダ名が不正です。")); };
  if (path.empty()) {
    if (allow_empty) return {};
    return refused();
  }
  // Validity is tested first so that the count works on well-formed text. The limit counts
  // characters, not bytes: 160 characters of three bytes each pass at 480 bytes.
  if (!support::is_valid_utf8(path) || support::utf8_scalar_count(path) > 160 || support::contains_control_character(path))
    return refused();
  std::size_t pos = 0;
  // With `<=`, a trailing "/" yields one more, empty segment. For "a/" pos goes 0, 2, and the
  // second segment is "", so the path is refused; a leading or doubled "/" fails likewise.
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view segment = path.substr(pos, end - pos);
    pos = end + 1;
    if (support::trim_unicode_white_space(segment).empty() || segment == "." || segment == "..") return refused();
  }
  return {};
}

}  // namespace vornakel::local_authoring
