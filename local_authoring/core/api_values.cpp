/*
 * Checks values taken from request bodies and stored JSON records, and looks up parts of them. The
 * functions share no state and don't call each other. Bad user input comes back as an
 * `invalid_request` error, while a record or object that doesn't qualify comes back as nullptr.
 * The pointers returned lead into the caller's JSON, so they last only as long as it does.
 */
#include "local_authoring/core/api_values.hpp"

#include <cmath>

#include "support/saturating.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

Result<std::string, CodeMessageError> require_text_field(const Json& body, std::string_view field,
                                                         std::size_t limit) {
  const auto refused = [&] {
    std::string message(field);
    message += "は1〜";
    message += std::to_string(limit);
    message += "文字で指定してください。";
    return std::unexpected(new_code_message_error("invalid_request", std::move(message)));
  };
  const std::string* text = support::json_string_member(body, field);
  if (!text) return refused();
  const std::string_view trimmed = support::trim_unicode_white_space(*text);
  // Length is judged after trimming and in scalar values, not bytes: "  あい " counts as 2 although
  // its trimmed text takes 6 bytes.
  if (trimmed.empty() || support::utf8_scalar_count(trimmed) > limit ||
      support::contains_control_character(trimmed))
    return refused();
  return std::string(trimmed);
}

std::string new_local_record_id(std::string_view prefix, support::RandomSource& random) {
  return support::new_prefixed_id(prefix, random);
}

std::uint64_t next_record_revision(const Json& record) {
  const auto revision = support::json_u64_member(record, "revision");
  return revision ? support::next_revision(*revision) : 1;
}

const Json* usable_motion_asset(const Json* record) {
  if (!record || !record->is_object()) return nullptr;
  const std::string* kind = support::json_string_member(*record, "kind");
  const std::string* status = support::json_string_member(*record, "status");
  if (!kind || *kind != "avatar_motion" || !status || *status != "ready") return nullptr;
  // Only a `revoked` that reads as true refuses the asset; a record without the member stays
  // usable.
  if (support::json_bool_member(*record, "revoked") == true) return nullptr;
  return record;
}

const Json* license_object_fallback(const Json* given, const Json& body) {
  if (given && given->is_object()) return given;
  const Json* license = support::json_member(body, "license");
  return license && license->is_object() ? license : nullptr;
}

const Json* find_object_with_index(std::span<const Json> values, std::uint64_t index) {
  for (const Json& value : values) {
    if (!value.is_object()) continue;
    const Json* member = support::json_member(value, "index");
    // A member that doesn't convert gives an empty optional, which equals no number, so a negative
    // index can't match 0.
    if (member && support::json_u64(*member) == index) return &value;
  }
  return nullptr;
}

Result<double, CodeMessageError> read_bounded_integer_field(const Json& object, std::string_view name,
                                                            double fallback, double minimum, double maximum) {
  const Json* value = support::json_member(object, name);
  // The fallback is returned as it is, without the range test below.
  if (value == nullptr) return fallback;
  // Both bounds are inclusive, and a fraction passes too: 2.5 is accepted for 1 to 4.
  if (auto number = support::json_number(*value); number && std::isfinite(*number) && *number >= minimum &&
                                                   *number <= maximum)
    return *number;
  return std::unexpected(new_code_message_error("invalid_request", std::string(name) + "の値が範囲外です。"));
}

}  // namespace vornakel::local_authoring
