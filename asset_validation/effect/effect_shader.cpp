/*
 * Screens a fragment shader's text without parsing its grammar. It checks encoding and size,
 * copies the source with comments removed, then splits the copy into words to look for reserved
 * names and the required entry point. The findings of the scan are judged together at its end.
 */
#include "asset_validation/effect/effect_shader.hpp"

#include <string>

#include "asset_validation/effect/effect_package_error.hpp"
#include "support/utf8.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::size_t max_shader_bytes = 65536;

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Result<void, CodeMessageError> validate_effect_shader(std::string_view source) {
  if (!support::is_valid_utf8(source)) return std::unexpected(effect_package_error("シェーダーはUTF-8にしてください。"));
  if (source.empty() || source.size() > max_shader_bytes)
    return std::unexpected(effect_package_error("シェーダーは64KiB以内にしてください。"));

  // Comments go first so that a "#" or a word inside one neither breaks nor satisfies a rule.
  std::string code;
  // Each comment shrinks to a single byte, so the copy never outgrows the source.
  code.reserve(source.size());
  std::size_t i = 0;
  while (i < source.size()) {
    if (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      const std::size_t newline = source.find('\n', i + 2);
      i = newline == std::string_view::npos ? source.size() : newline + 1;
      code += '\n';
    } else if (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '*') {
      const std::size_t close = source.find("*/", i + 2);
      if (close == std::string_view::npos)
        return std::unexpected(effect_package_error("シェーダーのコメントが閉じられていません。"));
      i = close + 2;
      code += ' ';
    } else {
      code += source[i++];
    }
  }

  bool has_effect_function = false;
  bool forbidden = code.find('#') != std::string::npos;
  for (std::size_t pos = 0; pos < code.size() && !forbidden;) {
    if (!is_word_byte(code[pos])) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < code.size() && is_word_byte(code[pos])) ++pos;
    // Words are taken at full length, so "domain" and "main2" do not count as main.
    const std::string_view word(code.data() + start, pos - start);
    if (word == "main" || word == "uniform" || word == "precision") forbidden = true;
    if (word == "vornakelEffect") has_effect_function = true;
  }
  if (forbidden || !has_effect_function)
    return std::unexpected(effect_package_error(
        "vec4 vornakelEffect(vec2 uv)を定義してください。main・uniform・precision・プリプロセッサはヴォルナケルが設定します。"));
  return {};
}

}  // namespace vornakel::asset_validation
