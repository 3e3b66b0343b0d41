#pragma once
// Percent-encoding of one URL component, and the two ways texts are percent-decoded here.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornakel::support {

// Every byte other than the unreserved ones (ASCII letters, digits, "-", ".", "_", "~") becomes
// "%" and two upper-case hex digits.
std::string percent_encode_url_component(std::string_view text);

// "%" and two hexadecimal digits become that byte; anything else, a lone "%" and "+" included,
// stays as it is.
std::string percent_decode_lenient(std::string_view text);

// Every "%" must be followed by two hexadecimal digits.
enum class PercentDecodeFault { truncated, bad_digit };
Result<std::string, PercentDecodeFault> percent_decode_strict(std::string_view text);

}  // namespace vornakel::support
