#include "desktop/diagnostics/diagnostic_records.hpp"

namespace vornakel::desktop::diagnostics {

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
