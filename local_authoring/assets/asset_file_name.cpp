/*
 * Decides whether a file name keeps to a fixed ASCII set, byte by byte, so that every byte of a
 * multi-byte UTF-8 character counts as unsafe.
 */
#include "local_authoring/assets/asset_file_name.hpp"

#include <algorithm>

#include "local_authoring/core/api_error.hpp"

namespace vornakel::local_authoring {

bool first_unsafe_file_name_char(std::string_view name) {
  return std::ranges::any_of(name, [](char c) {
    const bool safe = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                      c == '.' || c == '_';
    return !safe;
  });
}

CodeMessageError invalid_glb_error(std::string_view) { return invalid_request_error("GLBが不正です。"); }

}  // namespace vornakel::local_authoring
