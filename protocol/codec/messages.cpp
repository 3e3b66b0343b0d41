/*
 * Builds the wording of read errors in two layers: describers turn a found value or a list of
 * allowed names into a phrase, and the error builders set such phrases into fixed sentences. Every
 * builder ends in one helper that leaves the position empty, so a text reader can add its own
 * afterwards. Nothing here keeps state between calls. A string value is quoted and escaped on its
 * way into a description, while field and variant names are put between backticks as they are.
 */
#include "protocol/codec/messages.hpp"

#include <cmath>
#include <cstdio>

#include "support/json_kept_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::protocol::codec {
namespace {

// Characters written as \u{...} inside a quoted text besides the C0/C1 controls: format
// characters, separators that break lines, private use and non-characters.
bool is_non_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0x00AD: case 0x061C: case 0x06DD: case 0x070F: case 0x180E: case 0xFEFF:
    case 0xFFFE: case 0xFFFF: case 0xE0001:
      return true;
    default:
      break;
  }
  // The ranges include both ends, and everything from U+F0000 up counts. U+200B is therefore
  // escaped, while U+3042 matches nothing and stays readable.
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xE0020 && c <= 0xE007F) || c >= 0xF0000;
}

ReadError message(std::string text) { return ReadError{std::move(text), 0, 0, false}; }

std::string describe_float(double value) {
  // NaN and the infinities are worded by hand because JSON has no spelling for them.
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
  return "floating point `" + support::format_json_float(value) + "`";
}

}  // namespace

// Works on decoded scalars rather than bytes, so a multi-byte character is either copied whole or
// escaped as one code.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto scalar = support::utf8_decode_next(text, pos);
    if (!scalar) {
      ++pos;  // a stray byte shows as the replacement character
      out += "\xEF\xBF\xBD";
      continue;
    }
    char32_t c = *scalar;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (is_non_printable(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      support::utf8_append(out, c);
    }
  }
  out += '"';
  return out;
}

// Scalars are shown with their value, but arrays and objects only by kind, which keeps the message
// short however large the value is.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean:
      return value.get_ref<const Json::boolean_t&>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get_ref<const Json::number_unsigned_t&>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get_ref<const Json::number_integer_t&>()) + "`";
    case Json::value_t::number_float:
      return describe_float(value.get_ref<const Json::number_float_t&>());
    case Json::value_t::string:
      return "string " + quote_text(value.get_ref<const Json::string_t&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
      // A kept text is the object or array it was written from.
      if (const auto kept = support::json_kept_text(value); kept && !kept->text.empty())
        return kept->text.front() == '[' ? "sequence" : kept->text.front() == '{' ? "map" : "byte array";
      return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unit value";
}

// An empty list gives an empty string, so a caller that writes "expected" before it has to test
// for that case first.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  auto quoted = [&](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else if (names.size() > 2) {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out += ", ";
      quoted(names[i]);
    }
  }
  return out;
}

std::string elements_in_sequence(std::uint64_t count) {
  return count == 1 ? std::string("1 element in sequence")
                    : std::to_string(count) + " elements in sequence";
}

// For a value of the wrong kind; invalid_value is for the right kind outside its range. Read as
// u64, the text "7" is an invalid type and the number -7 an invalid value.
ReadError invalid_type(std::string_view found, std::string_view expected) {
  return message("invalid type: " + std::string(found) + ", expected " + std::string(expected));
}

ReadError invalid_type_of(const Json& found, std::string_view expected) {
  return invalid_type(describe_found(found), expected);
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
  return message("invalid value: " + std::string(found) + ", expected " + std::string(expected));
}

// `length` is the number of elements that were present: two numbers where three are needed give
// "invalid length 2, expected an array of length 3".
ReadError invalid_length(std::uint64_t length, std::string_view expected) {
  return message("invalid length " + std::to_string(length) + ", expected " +
                 std::string(expected));
}

ReadError missing_field(std::string_view name) {
  return message("missing field `" + std::string(name) + "`");
}

ReadError duplicate_field(std::string_view name) {
  return message("duplicate field `" + std::string(name) + "`");
}

ReadError unknown_field(std::string_view key, std::span<const std::string_view> names) {
  if (names.empty()) return message("unknown field `" + std::string(key) + "`, there are no fields");
  return message("unknown field `" + std::string(key) + "`, expected " + name_list(names));
}

ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty()) {
    return message("unknown variant `" + std::string(name) + "`, there are no variants");
  }
  return message("unknown variant `" + std::string(name) + "`, expected " + name_list(names));
}

ReadError plain_error(std::string_view text) { return message(std::string(text)); }

}  // namespace vornakel::protocol::codec
