// The JSON text writers (declared in json_text.hpp).
#include <algorithm>
#include <charconv>
#include <cmath>

#include "support/json_number_array.hpp"
#include "support/json_text.hpp"
#include "support/json_writer.hpp"

namespace vornakel::support {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The escape for a byte that cannot stand in a string as it is (control, quote, backslash).
std::string_view escape_of(unsigned char c, char (&buf)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default:
      buf[0] = '\\';
      buf[1] = 'u';
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = hex_digits[c >> 4];
      buf[5] = hex_digits[c & 0xF];
      return std::string_view(buf, 6);
  }
}

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t start = 0;
  char buf[6];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    out.append(escape_of(c, buf));
  }
  out.append(text.substr(start));
  out.push_back('"');
}

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == 0.0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in the form d[.ddd]e±x.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  char digit_text[24];  // at most 17 significant digits
  std::size_t length = 0;
  for (std::size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digit_text[length++] = sci[i];
  const std::string_view digits(digit_text, length);
  int exp10 = 0;  // value = d.ddd * 10^exp10
  const char* exp_begin = sci.data() + e + 1;
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exp10);
  const int point = exp10 + 1;  // digits before the decimal point
  if (point > 16 || point <= -5) {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    char exp_text[8];
    const auto exp_end = std::to_chars(exp_text, exp_text + sizeof exp_text, exp10 < 0 ? -exp10 : exp10).ptr;
    out.append(exp_text, exp_end);
  } else if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= static_cast<int>(length)) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point) - length, '0');
    out.append(".0");
  } else {
    out.append(digits.substr(0, static_cast<std::size_t>(point)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(point)));
  }
}

std::string format_json_float(double value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

void append_json_scalar(std::string& out, const Json& value) {
  char buf[32];
  switch (value.type()) {
    case Json::value_t::null: out.append("null"); break;
    case Json::value_t::boolean: out.append(*value.get_ptr<const bool*>() ? "true" : "false"); break;
    case Json::value_t::number_unsigned: {
      const auto end = std::to_chars(buf, buf + sizeof buf, *value.get_ptr<const std::uint64_t*>()).ptr;
      out.append(buf, end);
      break;
    }
    case Json::value_t::number_integer: {
      const auto end = std::to_chars(buf, buf + sizeof buf, *value.get_ptr<const std::int64_t*>()).ptr;
      out.append(buf, end);
      break;
    }
    case Json::value_t::number_float: append_json_float(out, *value.get_ptr<const double*>()); break;
    default: break;
  }
}

namespace json_writer_detail {

Result<void, OsError> ChunkedOutput::flush() {
  if (!ok_) return std::unexpected(failure_);
  if (pending_.empty()) return {};
  auto r = sink_.write(pending_);
  pending_.clear();
  if (!r) {
    ok_ = false;
    failure_ = r.error();
    return std::unexpected(failure_);
  }
  return {};
}

void ChunkedOutput::append(std::string_view bytes) {
  if (!ok_) return;
  if (pending_.size() + bytes.size() < limit_) {
    pending_.append(bytes);
    return;
  }
  if (!flush()) return;
  if (bytes.size() < limit_) {
    pending_.append(bytes);
    return;
  }
  if (auto r = sink_.write(bytes); !r) {
    ok_ = false;
    failure_ = r.error();
  }
}

void write_string(std::string_view text, ChunkedOutput& out) {
  out.put('"');
  std::size_t start = 0;
  char buf[6];
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    if (i > start) out.append(text.substr(start, i - start));
    start = i + 1;
    out.append(escape_of(c, buf));
  }
  if (text.size() > start) out.append(text.substr(start));
  out.put('"');
}

void write_number_array(const NumberArrayView& array, ChunkedOutput& out, const std::string* line_start) {
  if (array.size == 0) {
    out.append("[]");
    return;
  }
  // Elements are gathered into runs so the output sees a few large appends.
  std::string run = "[";
  for (std::size_t i = 0; i < array.size; ++i) {
    if (i > 0) run.push_back(',');
    if (line_start) run.append(*line_start);
    array.append_element(run, i);
    if (run.size() >= 4096) {
      out.append(run);
      if (out.failed()) return;
      run.clear();
    }
  }
  if (line_start) run.append(line_start->data(), line_start->size() - 2);
  run.push_back(']');
  out.append(run);
}

void write_compact(const Json& value, ChunkedOutput& out) {
  if (out.failed()) return;
  switch (value.type()) {
    case Json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const auto& element : value) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        write_compact(element, out);
      }
      out.put(']');
      break;
    }
    case Json::value_t::object: {
      out.put('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        write_string(it.key(), out);
        out.put(':');
        write_compact(it.value(), out);
      }
      out.put('}');
      break;
    }
    case Json::value_t::string:
      write_string(*value.get_ptr<const std::string*>(), out);
      break;
    case Json::value_t::binary:
      if (const auto array = json_number_array(value)) {
        write_number_array(*array, out, nullptr);
        break;
      }
      out.append("null");
      break;
    case Json::value_t::discarded:
      out.append("null");
      break;
    default: {
      std::string scalar;
      append_json_scalar(scalar, value);
      out.append(scalar);
    }
  }
}

}  // namespace json_writer_detail

namespace {

using json_writer_detail::ChunkedOutput;

// A line feed and two spaces per level, handed over in one piece rather than a piece per level.
void indent(ChunkedOutput& out, std::size_t depth) {
  static constexpr std::string_view line =
      "\n                                                                "
      "                                                                ";
  std::size_t spaces = 2 * depth;
  const std::size_t first = std::min(spaces, line.size() - 1);
  out.append(line.substr(0, first + 1));
  spaces -= first;
  while (spaces > 0) {
    const std::size_t n = std::min(spaces, line.size() - 1);
    out.append(line.substr(1, n));
    spaces -= n;
  }
}

void write_pretty(const Json& value, ChunkedOutput& out, std::size_t depth) {
  if (out.failed()) return;
  switch (value.type()) {
    case Json::value_t::array: {
      if (value.empty()) {
        out.append("[]");
        return;
      }
      out.put('[');
      bool first = true;
      for (const auto& element : value) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        indent(out, depth + 1);
        write_pretty(element, out, depth + 1);
      }
      indent(out, depth);
      out.put(']');
      return;
    }
    case Json::value_t::binary:
      if (const auto array = json_number_array(value)) {
        std::string line_start = "\n";
        for (std::size_t i = 0; i <= depth; ++i) line_start.append("  ");
        json_writer_detail::write_number_array(*array, out, &line_start);
        return;
      }
      json_writer_detail::write_compact(value, out);
      return;
    case Json::value_t::object: {
      if (value.empty()) {
        out.append("{}");
        return;
      }
      out.put('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        indent(out, depth + 1);
        json_writer_detail::write_string(it.key(), out);
        out.append(": ");
        write_pretty(it.value(), out, depth + 1);
      }
      indent(out, depth);
      out.put('}');
      return;
    }
    default:
      json_writer_detail::write_compact(value, out);
  }
}

constexpr std::size_t file_chunk = 8192;

}  // namespace

Result<void, OsError> write_pretty_json(const Json& value, ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  write_pretty(value, out, 0);
  return out.flush();
}

std::string to_pretty_json(const Json& value) {
  std::string text;
  StringByteSink sink(text);
  (void)write_pretty_json(value, sink);
  return text;
}

Result<void, OsError> write_pretty_json_object_in_order(std::span<const JsonMemberRef> members,
                                                        ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  if (members.empty()) {
    out.append("{}");
    return out.flush();
  }
  out.put('{');
  bool first = true;
  for (const auto& member : members) {
    if (!first) out.put(',');
    first = false;
    indent(out, 1);
    json_writer_detail::write_string(member.key, out);
    out.append(": ");
    if (member.value == nullptr) {
      out.append("null");
    } else {
      write_pretty(*member.value, out, 1);
    }
  }
  indent(out, 0);
  out.put('}');
  return out.flush();
}

Result<void, OsError> write_compact_json(const Json& value, ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  json_writer_detail::write_compact(value, out);
  return out.flush();
}

std::string to_compact_json(const Json& value) {
  std::string text;
  StringByteSink sink(text);
  (void)write_compact_json(value, sink);
  return text;
}

}  // namespace vornakel::support
