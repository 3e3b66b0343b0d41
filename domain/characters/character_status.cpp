/*
 * Changes one numeric status of a character on request and writes the chat messages that report
 * status changes. A request goes through permission, payload and lookup checks, and the number is
 * altered only after the numeric operation has succeeded; revision and audit record follow. When a
 * whole status list is replaced, the new record is compared with the stored one instead, so that
 * logging has to run before the record is stored. Both routes share the same message builder and
 * number formatter.
 */
#include "domain/characters/character_status.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>
#include <string>

#include "domain/characters/numeric_status.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

DomainError cannot_control() { return domain_error("FORBIDDEN", "このキャラクターを操作できません"); }

DomainError numeric_refusal(NumericStatusRefusal refusal) {
  switch (refusal) {
    case NumericStatusRefusal::invalid_value: return domain_error("INVALID_VALUE", "数値を指定してください");
    case NumericStatusRefusal::invalid_mode: return domain_error("INVALID_MODE", "不正な数値操作です");
    case NumericStatusRefusal::overflow: return domain_error("INVALID_VALUE", "計算結果が数値の上限を超えています");
    case NumericStatusRefusal::out_of_range: return domain_error("VALUE_RANGE", "設定された値域を超えています");
  }
  // Reached only by a value outside the listed enumerators. With no default case in the switch,
  // compilers can warn when a new refusal is not handled.
  return domain_error("INVALID_VALUE", "数値を指定してください");
}

std::optional<double> number_member(const Json& value, std::string_view key) {
  return support::json_number(member_or_null(value, key));
}

// The first status whose id, else whose name, is the text.
std::optional<std::size_t> find_status_position(const Json& character, std::string_view status_id) {
  const Json& statuses = member_or_null(character, "statuses");
  if (!statuses.is_array()) return std::nullopt;
  // The id pass covers the whole list before names are tried. With {"id": "a", "name": "b"}
  // followed by {"id": "b"}, the text "b" finds position 1, not 0.
  for (const char* key : {"id", "name"})
    for (std::size_t i = 0; i < statuses.size(); ++i)
      if (member_equals_text(statuses[i], key, status_id)) return i;
  return std::nullopt;
}

// The shortest digits that read back to the same double, with the exponent written out:
// 1e20 is a 1 and twenty zeros, 1e-7 is 0.0000001.
std::string status_number_text(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // A plus sign is stepped over because from_chars does not accept one; a minus sign is left for
  // it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // digits = d1 d2 ... with the decimal point after the (exponent + 1)-th digit.
  const long point = static_cast<long>(exponent) + 1;
  std::string out;
  if (point <= 0) {
    // The value is below 1, and -point is the number of zeros between the decimal point and the
    // first digit.
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // A whole number: the digits are padded with zeros up to the point. For 1500 the digits are 15
    // and the point is 4, so two zeros are added.
    out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  if (out == "0") sign.clear();  // minus zero reads as 0
  return sign + out;
}

void append_messages(Json& state, std::vector<Json> built) {
  // Returning early keeps an absent history absent when there is nothing to add.
  if (built.empty()) return;
  Json* messages = support::json_member(state, "messages");
  if (messages == nullptr || messages->is_null()) {
    state["messages"] = Json::array();
    messages = support::json_member(state, "messages");
  }
  if (!messages->is_array()) return;  // a history of another kind is not ours to replace
  for (Json& message : built) messages->push_back(std::move(message));
}

}  // namespace

// Compares the given record with the stored one of the same id, so it must run before the new
// record is stored; afterwards both sides would be equal and nothing would be logged. Statuses are
// paired by id, which means that added and removed ones, and every status of a character not yet
// stored, produce no message. A renamed status is reported under its new name.
void log_status_list_changes(Json& state, const Json& record, std::int64_t now, support::RandomSource& random) {
  const std::string* id = string_member(record, "id");
  if (id == nullptr) return;
  const Json& previous = member_or_null(member_or_null(state, "characters"), *id);
  const std::vector<std::pair<std::string, Json>> before =
      collect_status_entries_by_id(member_or_null(previous, "statuses"));
  std::vector<Json> built;
  const Json& statuses = member_or_null(record, "statuses");
  if (!statuses.is_array()) return;
  for (const Json& entry : statuses) {
    const std::string* status_id = string_member(entry, "id");
    if (status_id == nullptr) continue;
    const auto old = std::ranges::find_if(before, [&](const auto& pair) { return pair.first == *status_id; });
    if (old == before.end()) continue;
    // Value and maximum are compared separately, so one status can give two messages, the value
    // first.
    for (const char* key : {"value", "max"}) {
      std::optional<Json> message =
          build_status_log_message(record, entry, std::string_view(key) == "max", number_member(old->second, key),
                                   number_member(entry, key), now, random);
      if (!message) continue;
      // A status that was private before the edit keeps its message private, even if the same edit
      // made it public; the text would otherwise reveal the old number. The builder has already
      // set the flag when the new entry is private.
      if (status_entry_is_private(previous, old->second)) (*message)["character_privacy"]["private_status"] = true;
      built.push_back(*std::move(message));
    }
  }
  append_messages(state, std::move(built));
}

// Gives nothing when the number is unchanged or the status has no string name. A fall from 10 to 7
// reads "HP 10 → 7（-3）", and an absent number is shown as 未設定.
std::optional<Json> build_status_log_message(const Json& character, const Json& status, bool max_changed,
                                             std::optional<double> previous, std::optional<double> next,
                                             std::int64_t now, support::RandomSource& random) {
  if (previous == next) return std::nullopt;  // both absent, or the same number
  const std::string* name = string_member(status, "name");
  if (name == nullptr) return std::nullopt;
  const auto text_of = [](std::optional<double> number) {
    return number ? status_number_text(*number) : std::string("未設定");
  };
  std::string text = *name + (max_changed ? "の最大値" : "") + " " + text_of(previous) + " → " + text_of(next);
  // The difference is added only when both numbers are whole, since fractions can bring rounding
  // digits: 0.3 - 0.1 gives 0.19999999999999998.
  if (previous && next && std::trunc(*previous) == *previous && std::trunc(*next) == *next) {
    const double difference = *next - *previous;
    // Two finite numbers far apart can overflow on subtraction, as with 1.5e308 and -1.5e308; the
    // message then goes without a difference.
    if (std::isfinite(difference))
      text += "（" + std::string(difference > 0 ? "+" : "") + status_number_text(difference) + "）";
  }
  Json privacy = character_speaker_record(character);
  privacy["status_id"] = member_or_null(status, "id");
  privacy["private_status"] = status_entry_is_private(character, status);
  return Json{{"audience_policy", "channel"},
              {"channel_id", "main"},
              {"character_id", member_or_null(character, "id")},
              {"character_privacy", std::move(privacy)},
              {"created_at", now},
              {"id", new_prefixed_id("message", random)},
              {"kind", "system"},
              {"speaker_name", member_or_null(character, "name")},
              {"text", std::move(text)}};
}

DomainResult<Json> change_character_status(Json& state, const Json& participant, const Json& request, std::int64_t now,
                                           support::RandomSource& random) {
  return change_character_status(state, participant, read_payload<protocol::CharacterStatus>(request), now, random);
}

// Participants who see the private side may use any mode the numeric operation accepts on any
// status; others may only add to a status that is shown publicly. The status_id in the reply and
// the audit record is the text from the request, which can be a name instead of an id.
DomainResult<Json> change_character_status(Json& state, const Json& participant,
                                           const PayloadReading<protocol::CharacterStatus>& payload, std::int64_t now,
                                           support::RandomSource& random) {
  if (!participant_can_act(participant))
    return std::unexpected(domain_error("FORBIDDEN", "観戦者は状態変更できません"));
  const protocol::CharacterStatus& read = *TRY(payload.checked());
  const std::string& character_id = read.character_id;
  Json* character = existing_entry_for_write(state, "characters", character_id);
  // A stored entry that is not a record has no statuses to change.
  if (character == nullptr || !character->is_object())
    return std::unexpected(domain_error("NOT_FOUND", "キャラクターがありません"));

  // An empty optional keeps a request without a value apart from one that holds a number, and
  // leaves the refusal to the numeric operation.
  const std::optional<double> operand = payload.holds<&protocol::CharacterStatus::value>() ? std::optional(read.value) : std::nullopt;
  const std::string* mode = support::json_string(read.mode.value);
  const std::string* named_status = payload.holds<&protocol::CharacterStatus::status_id>() ? &read.status_id : nullptr;
  std::size_t position = 0;
  std::string status_id;
  if (character_viewer_access(*character, participant).sees_private) {
    status_id = *TRY(require_text(named_status, "status_id"));
    const std::optional<std::size_t> found = find_status_position(*character, status_id);
    if (!found) return std::unexpected(domain_error("NOT_FOUND", "ステータスがありません"));
    position = *found;
  } else {
    // A wrong mode, a missing status id and a status not shown publicly all get the same refusal,
    // so the reply does not tell which one applied.
    if (mode == nullptr || *mode != "add") return std::unexpected(cannot_control());
    const std::string* given = named_status;
    const std::optional<std::size_t> shown = given != nullptr ? status_shown_publicly(*character, *given) : std::nullopt;
    if (!shown) return std::unexpected(cannot_control());
    status_id = *given;
    // Used below as an index into the stored "statuses" array, just like the position found by id
    // or name.
    position = *shown;
  }
  Json& status = (*character)["statuses"][position];
  const Json& constraints = member_or_null(status, "constraints");
  auto change = apply_numeric_status_op(operand, mode != nullptr ? std::optional<std::string_view>(*mode) : std::nullopt,
                                        number_member(status, "value"), number_member(constraints, "min"),
                                        number_member(constraints, "max"));
  if (!change) return std::unexpected(numeric_refusal(change.error()));

  // The operation itself decides whether the maximum or the current value is the target.
  const char* key = change->is_max ? "max" : "value";
  // Must be a copy: the member is overwritten below, and the audit record still needs the old
  // value after that.
  const Json before = member_or_null(status, key);
  if (std::optional<Json> message = build_status_log_message(*character, status, change->is_max,
                                                             support::json_number(before), change->number, now, random))
    append_messages(state, {*std::move(message)});
  status[key] = change->number;
  // Revision and audit record are written even when the number stays the same and no message was
  // built.
  bump_entity_revision(state, "character", character_id);
  append_audit_record(state, participant, "character.status",
                      Json{{"after", change->number},
                           {"before", before},
                           {"character_id", character_id},
                           {"status_id", status_id}},
                      now, random);
  // "value" holds the new number even when the maximum was what changed.
  return Json{{"character_id", character_id}, {"status_id", status_id}, {"value", change->number}};
}

}  // namespace vornakel::domain
