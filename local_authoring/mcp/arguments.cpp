/*
 * Reads single members out of a tool call's JSON arguments and turns a fault found here into an
 * `invalid_request` error whose message starts with the member's name. The readers keep no state
 * and stop at the first fault, so a caller gets either a usable value or one error. The remaining
 * functions copy, move or filter object members while a tool builds a request or trims a record.
 */
#include "local_authoring/mcp/arguments.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"

namespace vornakel::local_authoring::mcp {

namespace {

// The tail follows the name with no separator, so it has to begin with the particle that joins
// them.
CodeMessageError named_error(std::string_view name, std::string_view tail) {
  std::string message(name);
  message += tail;
  return invalid_request_error(std::move(message));
}

// Plain byte ranges, independent of the locale; the bytes of a non-ASCII UTF-8 character fall
// outside them whether `char` is signed or not.
bool id_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

// The JSON Schema type words of the catalog, as the messages name them.
std::optional<std::string_view> type_word(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> words{{
      {"object", "オブジェクト"},
      {"array", "配列"},
      {"string", "文字列"},
      {"integer", "整数"},
      {"number", "数値"},
      {"boolean", "真偽値"},
  }};
  for (const auto& [schema_type, word] : words)
    if (schema_type == type) return word;
  return std::nullopt;
}

// A value 5 satisfies both "integer" and "number", while 5.0 satisfies only "number".
bool has_schema_type(const Json& value, std::string_view type) {
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "integer") return value.is_number_integer();
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  return true;
}

}  // namespace

Result<void, CodeMessageError> require_declared_argument_type(const Json& tool, const Json& arguments,
                                                              std::string_view name) {
  const Json* schema = support::json_member(tool, "inputSchema");
  // The tool must be a catalog entry whose `inputSchema` holds `properties`, because both are
  // dereferenced at once; `name` itself may be undeclared.
  const Json* property = support::json_member(*support::json_member(*schema, "properties"), name);
  const std::string* type = property != nullptr ? support::json_string_member(*property, "type") : nullptr;
  const std::optional<std::string_view> word = type != nullptr ? type_word(*type) : std::nullopt;
  // Without a declared type that has a word there is nothing to hold the value against, so the
  // member passes, even if required.
  if (!word) return {};
  const Json* value = support::json_member(arguments, name);
  bool required = false;
  if (const Json* names = support::json_member(*schema, "required"); names != nullptr && names->is_array())
    required = std::find(names->begin(), names->end(), Json(std::string(name))) != names->end();
  // Absence is judged by `required` alone. A null that was sent counts as a value, so it fails a
  // "string" schema even when the member is optional.
  if (value == nullptr ? !required : has_schema_type(*value, *type)) return {};
  return std::unexpected(named_error(name, std::string("を") + std::string(*word) + "で指定してください。"));
}

// Length is settled before the bytes are looked at. As "/" is not accepted, an id stays one
// segment when the draft tools append it to a path.
Result<std::string, CodeMessageError> require_id_argument(const Json& arguments, std::string_view name) {
  std::string id = TRY(require_text_field(arguments, name, 200));
  for (const char c : id)
    if (!id_byte(c)) return std::unexpected(named_error(name, "の形式が不正です。"));
  return id;
}

Result<std::uint64_t, CodeMessageError> require_unsigned_integer_argument(const Json& arguments,
                                                                          std::string_view name) {
  const Json* value = support::json_member(arguments, name);
  // A value of -1 passes the integer test but gives no unsigned number, so it ends in the same
  // error as a missing member.
  if (value != nullptr && value->is_number_integer())
    if (auto number = support::json_u64(*value)) return *number;
  return std::unexpected(named_error(name, "を0以上の整数で指定してください。"));
}

bool argument_given(const Json& arguments, std::string_view name) {
  const Json* value = support::json_member(arguments, name);
  return value != nullptr && !value->is_null();
}

void copy_json_members(const Json& source, std::initializer_list<std::string_view> names, Json& target) {
  // A target of another type is replaced, so its former value is lost.
  if (!target.is_object()) target = Json::object();
  for (const std::string_view name : names)
    if (const Json* value = support::json_member(source, name)) target[std::string(name)] = *value;
}

// A source that is no object leaves the target untouched, whatever its type. For a key held by
// both, the source's value wins.
void merge_json_members(Json& target, Json&& source) {
  if (!source.is_object()) return;
  if (!target.is_object()) target = Json::object();
  for (auto it = source.begin(); it != source.end(); ++it) target[it.key()] = std::move(it.value());
}

Json reduce_draft_record(Json record) {
  if (!record.is_object()) return record;
  // `erase` already gives the next position, so the iterator is advanced only past a member that
  // is kept.
  for (auto it = record.begin(); it != record.end();) {
    const std::string_view key = it.key();
    if (std::find(reduced_draft_members.begin(), reduced_draft_members.end(), key) == reduced_draft_members.end()) {
      it = record.erase(it);
    } else {
      ++it;
    }
  }
  return record;
}

std::optional<std::string> response_asset_id(std::optional<std::string> explicit_id, const Json& response) {
  // An explicit id wins without a look at the response, even when it is an empty string.
  if (explicit_id) return explicit_id;
  if (const std::string* id = support::json_string_member(response, "id")) return *id;
  return std::nullopt;
}

}  // namespace vornakel::local_authoring::mcp
