#pragma once
// Embedded glTF data: "data:" + media type + ";base64," + strict Base64.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation {

// The undecoded payload after the first comma. "data URIが不正です。" without a comma;
// "glTF埋込素材はbase64形式にしてください。" for another header or a payload longer than
// `max_payload_bytes`.
Result<std::string_view, CodeMessageError> parse_base64_data_uri(std::string_view uri,
                                                                 std::uint64_t max_payload_bytes);

// The decoded payload; "埋込素材のbase64が不正です。" when it is not canonical Base64.
Result<std::string, CodeMessageError> decode_embedded_uri(std::string_view uri, std::uint64_t max_payload_bytes);

}  // namespace vornakel::asset_validation
