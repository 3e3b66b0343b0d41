#pragma once
// Byte limits and white-space trimming that the chat rules share.
#include <cstddef>
#include <string_view>

#include "support/utf8.hpp"

namespace vornakel::domain::chat_text {

// 8 KiB of UTF-8; a text of exactly this many bytes passes.
inline constexpr std::size_t max_text_bytes = 8192;

inline std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

inline std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = support::trim_unicode_white_space(text);
  if (trimmed.empty()) return text.substr(text.size());
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The first character is "/" or ":" (a multi-byte first character never is).
inline bool starts_with_command_marker(std::string_view text) {
  return !text.empty() && (text.front() == '/' || text.front() == ':');
}

}  // namespace vornakel::domain::chat_text
