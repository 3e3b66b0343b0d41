#pragma once
// Percent-encoding of one URL component: every byte other than the unreserved ones (ASCII
// letters, digits, "-", ".", "_", "~") becomes "%" and two upper-case hex digits.
#include <string>
#include <string_view>

namespace vornakel::support {

std::string percent_encode_url_component(std::string_view text);

}  // namespace vornakel::support
