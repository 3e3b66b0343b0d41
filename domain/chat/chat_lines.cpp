/*
 * Carries out a prepared chat line. The first character decides: a colon changes a character's
 * status, a slash starts a scene through the hook, and other lines become a dice job or a text
 * message. Until the session is open, rolls and marked lines are refused while plain text still
 * passes. A text message is appended to the history first, and a usable label then sends an event
 * through the same hook.
 */
#include "domain/chat/chat_lines.hpp"

#include <re2/re2.h>

#include <charconv>
#include <cmath>

#include "domain/characters/character_status.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/dice_jobs.hpp"
#include "domain/chat/sealed_posts.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// A longer label is passed over without an error: the message is still posted, but no label event
// is sent.
constexpr std::size_t max_label_bytes = 128;
constexpr std::string_view scene_command = "/scene ";

// Any Unicode decimal digit matches (full-width ones too); the number is then read as ASCII.
const RE2& status_line_pattern() {
  // The name is matched lazily and cannot hold a plus, an equals sign or a hyphen, so in
  // :HP.max=30 the name is HP and .max falls into its own group. The pattern is built once, on
  // first use.
  static const RE2 pattern(R"(^:([^+=\-]+?)(\.max)?([+=\-])(-?\p{Nd}+(?:\.\p{Nd}+)?)$)");
  return pattern;
}

// The amount as a finite double, none when it does not fit one; an error for non-ASCII digits.
DomainResult<std::optional<double>> read_amount(std::string_view number) {
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A full-width digit passes the pattern but stops from_chars, so the end of the number is not
  // reached and the amount is refused instead of being read in part.
  if (end != number.data() + number.size())
    return std::unexpected(domain_error("INVALID_VALUE", "数値が不正です"));
  if (ec == std::errc::result_out_of_range) {
    // Too small reads as zero; too large is no finite number.
    const std::size_t first_nonzero = number.find_first_of("123456789");
    // Out of range covers both directions, and the first nonzero digit tells them apart. A 1
    // followed by 400 zeros has it before any point and gives no amount; 0. with 400 zeros and
    // then a 1 has it after the point and gives zero.
    const std::size_t point = number.find('.');
    if (first_nonzero != std::string_view::npos && (point == std::string_view::npos || first_nonzero < point))
      return std::optional<double>();
    return std::optional<double>(number.starts_with('-') ? -0.0 : 0.0);
  }
  if (ec != std::errc() || !std::isfinite(value)) return std::optional<double>();
  return std::optional<double>(value);
}

}  // namespace

// For example, :HP-5 gives mode add with value -5, :HP=10 gives set with 10, and :HP.max=30 gives
// max with 30. An amount too large for a double is passed on as a null value.
DomainResult<Json> parse_status_line(std::string_view line, const std::optional<std::string>& character_id) {
  const re2::StringPiece text(line.data(), line.size());
  re2::StringPiece status, max, op, number;
  // The match alone runs on RE2's automaton; only a line that matches is taken apart.
  if (!RE2::PartialMatch(text, status_line_pattern()) ||
      !RE2::PartialMatch(text, status_line_pattern(), &status, &max, &op, &number))
    return std::unexpected(domain_error_with_code("invalid_command", "ステータス操作の書式が不正です"));
  if (!max.empty() && op != "=") return std::unexpected(domain_error("INVALID_COMMAND", "最大値は代入してください"));
  std::optional<double> amount = TRY(read_amount(std::string_view(number.data(), number.size())));
  // Subtraction is stored as adding the negated amount, so :HP--3 adds 3.
  if (amount && op == "-") *amount = -*amount;
  return Json{{"character_id", character_id ? Json(*character_id) : Json()},
              {"mode", !max.empty() ? "max" : (op == "=" ? "set" : "add")},
              {"status_id", std::string(status.data(), status.size())},
              {"value", amount ? Json(*amount) : Json()}};
}

DomainResult<Json> run_chat_line(Json& state, ChatLine& line, const ChatHook& hook,
                                 support::RandomSource& random) {
  // Looks at the first character as it stands; a line with a space before the slash is ordinary
  // text.
  const bool marked = !line.line.empty() && (line.line.front() == '/' || line.line.front() == ':');
  if (!member_equals_text(state, "status", "open") && (line.is_dice_roll() || marked))
    return std::unexpected(domain_error("SESSION_PAUSED", "入室準備が完了するとゲームコマンドを実行できます"));
  if (line.line.starts_with(':')) {
    const Json request = TRY(parse_status_line(line.line, line.character_id));
    return change_character_status(state, line.participant, request, line.now, random);
  }
  if (line.line.starts_with('/')) {
    // The constant includes the space, so /scene alone is an unknown command. The text after it is
    // handed on as it is, and the hook's result becomes the command's result.
    if (line.line.size() >= scene_command.size() && line.line.starts_with(scene_command))
      return hook(state, SceneActivationStep{std::string(line.line.substr(scene_command.size()))});
    return std::unexpected(domain_error_with_code("unknown_command", "未対応のチャットコマンドです"));
  }
  Json speaker_name = chat_speaker_name(line.participant, line.character);
  if (line.is_dice_roll()) return create_dice_job(state, line, std::move(speaker_name), random);

  Json* messages = support::json_member(state, "messages");
  if (messages == nullptr || !messages->is_array())
    return std::unexpected(domain_error("INVALID_SESSION", "チャットの履歴が不正です"));
  std::string id = new_prefixed_id("message", random);
  support::JsonObjectBuilder built;
  // The moved fields of the line are spent after this, so later steps must not read its audience,
  // channel id, portrait or used values.
  built.add("audience", std::move(line.audience))
      .add("audience_policy", "channel")
      .add("channel_id", std::move(line.channel_id))
      .add("character_id", line.character_id ? Json(*line.character_id) : Json())
      .add("character_privacy", character_speaker_record(line.character))
      .add("created_at", line.now)
      .add("expression_id", member_or_null(line.expression, "id"))
      .add("id", id)
      .add("kind", "text")
      .add("operation_id", line.operation_id)
      .add("owner", member_or_null(line.participant, "identity_id"))
      .add("participant_id", member_or_null(line.participant, "id"))
      .add("portrait_asset_id", std::move(line.portrait))
      .add("speaker_name", std::move(speaker_name))
      .add("text", line.line)
      .add("used_values", std::move(line.used_values));
  messages->push_back(std::move(built).take());
  const std::optional<std::string>& label = line.payload.label;
  if (label && !label->empty() && label->size() <= max_label_bytes) {
    // Reads the audience and channel from the stored message, because the line has already given
    // them up.
    Json event{{"audience", label_event_audience(state, messages->back())},
               {"owner", member_or_null(line.participant, "identity_id")},
               {"payload", Json{{"character_id", line.character_id ? Json(*line.character_id) : Json()},
                                {"label", *label},
                                {"message_id", id},
                                {"participant_id", member_or_null(line.participant, "id")}}},
               {"type", "chat.label_matched"}};
    // An error from the hook fails the whole command although the message is already in the
    // history; the caller has to discard the changed state.
    TRY(hook(state, std::move(event)));
  }
  return support::JsonObjectBuilder().add("message_id", std::move(id)).take();
}

}  // namespace vornakel::domain
