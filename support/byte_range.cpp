/*
 * Turns a range request value and a file size into the status, offset, length and content range of
 * the answer. The value is first parsed into one of three outcomes (a byte range, the whole file,
 * or nothing that can be served), and ranged_read then maps that outcome to 206, 200 or 416. A
 * single range and a comma-separated list take separate paths but share the parser for one spec.
 */
#include "support/byte_range.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>
#include <variant>

namespace vornakel::support {

namespace {

// First and last byte, both included.
struct ByteRange {
  std::uint64_t first = 0, last = 0;
};
struct WholeFile {};
struct Unsatisfiable {};
using RangeAnswer = std::variant<ByteRange, WholeFile, Unsatisfiable>;

bool visible_ascii_or_tab(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
  });
}

// ASCII digits with at most one leading "+". A number beyond 64 bits is a position past any
// file, so it is taken as the largest one.
std::optional<std::uint64_t> range_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked before the conversion, so a second sign or trailing letters refuse the text, as does a
  // lone "+".
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The difference matters to lists: one malformed spec refuses the whole list, while one past the
// file is merely passed over.
enum class SpecFault { malformed, past_the_file };

// One range spec on `total` bytes (at least one): the bytes it covers, its end clamped to the
// file's last byte.
std::variant<ByteRange, SpecFault> read_range_spec(std::string_view spec, std::uint64_t total) {
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return SpecFault::malformed;
  const std::string_view first_part = spec.substr(0, dash);
  const std::string_view last_part = spec.substr(dash + 1);
  if (first_part.empty()) {
    const auto suffix = range_number(last_part);
    if (!suffix) return SpecFault::malformed;
    // "-0" is well formed but covers no byte.
    if (*suffix == 0) return SpecFault::past_the_file;
    // With 1000 bytes, "-200" gives 800 to 999; "-5000" is cut to the file's size and gives 0 to
    // 999.
    return ByteRange{total - std::min(*suffix, total), total - 1};
  }
  const auto first = range_number(first_part);
  if (!first) return SpecFault::malformed;
  std::uint64_t last = total - 1;
  if (!last_part.empty()) {
    const auto given = range_number(last_part);
    // Compares the end as given, before clamping: with 1000 bytes, "1200-1500" is past the file
    // and not malformed, though its clamped end, 999, lies below its start.
    if (!given || *given < *first) return SpecFault::malformed;
    last = std::min(*given, total - 1);
  }
  if (*first >= total) return SpecFault::past_the_file;
  return ByteRange{*first, last};
}

// A list of range specs ("a, b"): the space around each comma is allowed, an empty or malformed
// spec makes the whole list one that can't be served.
RangeAnswer read_range_list(std::string_view list, std::uint64_t total) {
  constexpr std::string_view space = " \t";
  bool satisfiable = false;
  for (std::size_t start = 0;;) {
    const std::size_t comma = list.find(',', start);
    std::string_view spec = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // For a spec of nothing but spaces the search gives npos, and the minimum then removes all of
    // it. The first spec is left alone: only space next to a comma is dropped, so "bytes= 0-1,2-3"
    // is refused.
    if (start > 0) spec.remove_prefix(std::min(spec.find_first_not_of(space), spec.size()));
    // With nothing but spaces, npos + 1 wraps to 0 and the whole spec goes.
    if (comma != std::string_view::npos) spec.remove_suffix(spec.size() - (spec.find_last_not_of(space) + 1));
    const auto read = read_range_spec(spec, total);
    if (std::holds_alternative<SpecFault>(read) && std::get<SpecFault>(read) == SpecFault::malformed)
      return Unsatisfiable{};
    satisfiable = satisfiable || std::holds_alternative<ByteRange>(read);
    if (comma == std::string_view::npos) break;
    // After a trailing comma this equals the list's length; the next spec is then empty, and so
    // malformed.
    start = comma + 1;
  }
  if (satisfiable) return WholeFile{};
  return Unsatisfiable{};
}

RangeAnswer answer_range(std::string_view value, std::uint64_t total) {
  // An empty file is turned away here because read_range_spec computes total - 1, which would wrap
  // at zero.
  if (value.empty() || !visible_ascii_or_tab(value) || total == 0) return Unsatisfiable{};
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit)) return Unsatisfiable{};
  const std::string_view rest = value.substr(unit.size());
  if (rest.find(',') != std::string_view::npos) return read_range_list(rest, total);
  const auto read = read_range_spec(rest, total);
  if (const ByteRange* range = std::get_if<ByteRange>(&read)) return *range;
  return Unsatisfiable{};
}

}  // namespace

RangedRead ranged_read(const std::string* range, std::uint64_t total) {
  RangedRead read;
  read.length = total;
  if (range == nullptr) return read;
  const RangeAnswer answer = answer_range(*range, total);
  if (std::holds_alternative<WholeFile>(answer)) return read;
  if (std::holds_alternative<Unsatisfiable>(answer)) {
    read.status = 416;
    read.length = 0;
    read.content_range = "bytes */" + std::to_string(total);
    return read;
  }
  const ByteRange served = std::get<ByteRange>(answer);
  read.status = 206;
  read.first = served.first;
  // Both ends are included: 0 to 499 is 500 bytes.
  read.length = served.last - served.first + 1;
  read.content_range =
      "bytes " + std::to_string(served.first) + "-" + std::to_string(served.last) + "/" + std::to_string(total);
  return read;
}

}  // namespace vornakel::support
