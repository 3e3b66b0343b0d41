#include "support/byte_range.hpp"

#include <algorithm>
#include <charconv>

namespace vornakel::support {

namespace {

bool visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view value, std::uint64_t total) {
  if (value.empty() || !visible_ascii_or_tab(value) || total == 0) return std::nullopt;
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit)) return std::nullopt;
  const std::string_view rest = value.substr(unit.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first_part = rest.substr(0, dash);
  const std::string_view last_part = rest.substr(dash + 1);
  if (last_part.find(',') != std::string_view::npos) return std::nullopt;
  if (first_part.empty()) {
    const auto suffix = range_number(last_part);
    if (!suffix || *suffix == 0) return std::nullopt;
    return ByteRange{*suffix >= total ? 0 : total - *suffix, total - 1};
  }
  const auto first = range_number(first_part);
  if (!first) return std::nullopt;
  std::uint64_t last = total - 1;
  if (!last_part.empty()) {
    const auto given = range_number(last_part);
    if (!given) return std::nullopt;
    last = std::min(*given, total - 1);
  }
  if (*first >= total || *first > last) return std::nullopt;
  return ByteRange{*first, last};
}

RangedRead ranged_read(const std::string* range, std::uint64_t total) {
  RangedRead read;
  if (range == nullptr) {
    read.length = total;
    return read;
  }
  const auto served = parse_byte_range(*range, total);
  if (!served) {
    read.status = 416;
    read.content_range = "bytes */" + std::to_string(total);
    return read;
  }
  read.status = 206;
  read.first = served->first;
  read.length = served->last - served->first + 1;
  read.content_range =
      "bytes " + std::to_string(served->first) + "-" + std::to_string(served->last) + "/" + std::to_string(total);
  return read;
}

}  // namespace vornakel::support
