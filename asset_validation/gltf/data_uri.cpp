/*
 * Splits an embedded data URI at its first comma, checks the header and the payload's length, and
 * decodes the payload as strict Base64. The length limit is applied before decoding, so an
 * oversized payload is refused without being decoded.
 */
#include "asset_validation/gltf/data_uri.hpp"

#include "support/base64.hpp"

namespace vornakel::asset_validation {

Result<std::string_view, CodeMessageError> parse_base64_data_uri(std::string_view uri,
                                                                 std::uint64_t max_payload_bytes) {
  const auto comma = uri.find(',');
  if (comma == std::string_view::npos)
    return std::unexpected(new_code_message_error("invalid_request", "data URIが不正です。"));
  const std::string_view header = uri.substr(0, comma);
  const std::string_view payload = uri.substr(comma + 1);
  // The shortest accepted header is data:;base64 with no media type, 5 + 7 = 12 characters. The
  // limit counts encoded characters: 8 of them hold at most 6 decoded bytes.
  if (!header.starts_with("data:") || !header.ends_with(";base64") || header.size() < 12 ||
      payload.size() > max_payload_bytes)
    return std::unexpected(new_code_message_error("invalid_request", "glTF埋込素材はbase64形式にしてください。"));
  // Still a view into uri, so it is valid only as long as the caller's text.
  return payload;
}

Result<std::string, CodeMessageError> decode_embedded_uri(std::string_view uri, std::uint64_t max_payload_bytes) {
  const std::string_view payload = TRY(parse_base64_data_uri(uri, max_payload_bytes));
  auto decoded = support::base64_decode_strict(payload);
  if (!decoded) return std::unexpected(new_code_message_error("invalid_request", "埋込素材のbase64が不正です。"));
  return std::move(*decoded);
}

}  // namespace vornakel::asset_validation
