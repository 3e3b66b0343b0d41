#include "desktop/diagnostics/diagnostic_records.hpp"

#include <limits>

namespace vornakel::protocol::codec {

namespace {

using Millis = desktop::diagnostics::Millis128::Value;

// The integer at the reader, digits only: a minus sign, a fraction, an exponent or a leading
// zero before further digits is refused, and so is a value beyond 128 bits.
ReadResult<Millis> read_millis_text(Input& in, support::JsonTextReader& reader) {
  const int first = TRY(reader.parse_whitespace());
  // Not a digit: the 64-bit road gives the same refusals (a sign, a text, null).
  if (first < '0' || first > '9') return static_cast<Millis>(TRY(in.read_u64()));
  Millis value = 0;
  bool fits = true;
  std::size_t count = 0;
  for (;;) {
    const int c = TRY(reader.peek());
    if (c < '0' || c > '9') break;
    if (count == 1 && first == '0') return std::unexpected(reader.peek_error(support::json_read_text::invalid_number));
    const auto digit = static_cast<Millis>(c - '0');
    if (value > (~Millis{0} - digit) / 10) fits = false;
    if (fits) value = value * 10 + digit;
    reader.discard();
    ++count;
  }
  const int after = TRY(reader.peek());
  if (after == '.' || after == 'e' || after == 'E') {
    return std::unexpected(reader.fix_position(invalid_type("floating point", "u128")));
  }
  if (!fits) return std::unexpected(reader.error(support::json_read_text::number_out_of_range));
  return value;
}

}  // namespace

ReadResult<void> Codec<desktop::diagnostics::Millis128>::read(Input& in, desktop::diagnostics::Millis128& out) {
  if (auto* text = dynamic_cast<TextInput*>(&in)) {
    out.value = TRY(read_millis_text(in, text->reader()));
  } else {
    out.value = TRY(in.read_u64());
  }
  return {};
}

Json Codec<desktop::diagnostics::Millis128>::write(const desktop::diagnostics::Millis128& value) {
  if (value.value <= std::numeric_limits<std::uint64_t>::max()) return static_cast<std::uint64_t>(value.value);
  return static_cast<double>(value.value);
}

}  // namespace vornakel::protocol::codec

namespace vornakel::desktop::diagnostics {

std::string to_decimal(Millis128::Value value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return digits;
}

Result<Diagnostic, std::string> read_diagnostic(const Json& value) {
  auto read = protocol::codec::read_value<Diagnostic>(value, protocol::codec::TreeMode::direct);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

Result<Entry, std::string> parse_diagnostic_log_entry(std::string_view line) {
  auto read = protocol::codec::read_text<Entry>(line);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

namespace {

// A record as compact JSON with its members in declared order (the value tree would sort
// them); `nested` writes the members that are records themselves, and answers false for the
// others.
template <class Record, class Nested>
void append_in_declared_order(std::string& out, const Record& record, Nested nested) {
  out += '{';
  bool first = true;
  for (const auto& [name, value] : protocol::codec::write_in_declared_order(record)) {
    if (!first) out += ',';
    first = false;
    support::append_json_string(out, name);
    out += ':';
    if (!nested(name, out)) out += support::to_compact_json(value);
  }
  out += '}';
}

bool no_nested(const std::string&, std::string&) { return false; }

}  // namespace

std::string diagnostic_log_line(const Entry& entry) {
  std::string line;
  append_in_declared_order(line, entry, [&](const std::string& name, std::string& out) {
    if (name == "timestamp_ms") {
      out += to_decimal(entry.timestamp_ms.value);
      return true;
    }
    if (name != "entry") return false;
    append_in_declared_order(out, entry.entry, [&](const std::string& member, std::string& inner) {
      if (member != "look" || !entry.entry.look) return false;
      append_in_declared_order(inner, *entry.entry.look, no_nested);
      return true;
    });
    return true;
  });
  line += '\n';
  return line;
}

}  // namespace vornakel::desktop::diagnostics
