#pragma once
// Percent-decoding as the webview shell reads request paths: "%" and two hexadecimal digits
// (either case) become that byte; anything else, a lone "%" and "+" included, stays as it is.
#include <string>
#include <string_view>

namespace vornakel::platform {

std::string percent_decode_lenient(std::string_view text);

}  // namespace vornakel::platform
