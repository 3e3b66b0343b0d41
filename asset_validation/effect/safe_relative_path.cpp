/*
 * Decides whether a path from an untrusted package may be used, in two passes: one over
 * characters, one over the segments between slashes.
 */
#include "asset_validation/effect/safe_relative_path.hpp"

#include "support/utf8.hpp"

namespace vornakel::asset_validation {

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.size() > 240 || path.front() == '/') return false;
  std::size_t pos = 0;
  while (pos < path.size()) {
    // Decoding moves pos to the next character, so invalid UTF-8 ends the check and forbidden
    // characters are compared as whole code points.
    const auto c = support::utf8_decode_next(path, pos);
    if (!c) return false;
    if (*c < 0x20 || (*c >= 0x7F && *c <= 0x9F)) return false;
    switch (*c) {
      case '#': case '%': case ':': case '?': case '\\': return false;
      default: break;
    }
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The empty case catches "a//b" and a trailing slash as in "a/"; names such as "..a" remain
    // allowed.
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace vornakel::asset_validation
