/*
 * Routes a chat, dice or channel command by the type of its payload, and prepares posts and rolls
 * before they are carried out. A post passes the role, channel, character and size checks first;
 * then its secrecy and audience are settled, its variables expanded, its expression chosen and its
 * marker cut off. What remains goes to run_chat_line, while a secret plain text leaves early as a
 * sealed post. The order matters, as later steps take what earlier ones decided, and the first
 * failing step ends the command.
 */
#include "domain/chat/chat_commands.hpp"

#include <variant>

#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/chat_expressions.hpp"
#include "domain/chat/chat_messages.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/chat/dice_jobs.hpp"
#include "domain/chat/sealed_posts.hpp"
#include "domain/chat/variable_expansion.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

using protocol::CommandType;

// Joins several lambdas into one callable for std::visit. An overload for the exact payload type
// wins over the generic one, so the const auto& arm below catches just the types without an arm of
// their own.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

DomainError spectator_refused() { return domain_error("FORBIDDEN", "観戦者は状態変更できません"); }

Json gm_audience() { return Json{{"scope", "gm"}}; }

// Holds references and views into the arguments of one handle_chat_command call and must not
// outlive it. It is filled by position there, so a change of field order has to be made in both
// places.
struct PostContext {
  Json& state;
  const Json& participant;
  std::string_view operation_id;
  std::int64_t now;
  const ChatHook& hook;
  support::RandomSource& random;
  bool result_for_receipt;
};

// A chat.send or dice.request, through the checks every post shares.
DomainResult<Json> post_chat_line(const PostContext& c, const protocol::ChatSend& sent, bool dice_request) {
  // A separate copy with the secret prefix taken off. The body and the ChatLine below refer into
  // it, so it has to live until the line has run.
  const protocol::ChatSend payload = apply_secret_prefix(sent);
  const bool dice_roll = dice_request || payload.kind == std::optional<std::string>("dice");
  const bool can_act = participant_can_act(c.participant);
  // Those who cannot act may still post plain text; a roll, a label or a character's name is
  // refused to them.
  if (dice_roll && !can_act) return std::unexpected(spectator_refused());
  if (payload.label && !payload.label->empty() && !can_act) return std::unexpected(spectator_refused());

  const std::string channel_id = payload.channel_id.value_or("main");
  // Read where it stands: nothing below writes the state before the line is posted.
  const Json& channel = member_or_null(member_or_null(c.state, "channels"), channel_id);
  // Missing, archived and hidden channels share one error, so the reply does not tell the sender
  // that a hidden one exists.
  if (channel.is_null() || member_is_true(channel, "archived") ||
      !chat_channel_visible(c.state, channel_id, channel, c.participant))
    return std::unexpected(domain_error("NOT_FOUND", "送信先チャンネルがありません"));

  Json character;
  if (payload.character_id) {
    // The folded record is a local copy, so the access entry merged into it does not reach the
    // stored character. Without a character id it stays null.
    character = fold_character_acl_into_privacy(
        c.state, member_or_null(member_or_null(c.state, "characters"), *payload.character_id));
    if (!can_act) return std::unexpected(spectator_refused());
    if (!character_viewer_access(character, c.participant).sees_private)
      return std::unexpected(domain_error("FORBIDDEN", "この名義で発言できません"));
  }

  // The command field wins whenever it is present, even if empty: with command 2d6 and text
  // attack, the body is 2d6.
  const std::optional<std::string>& given = payload.command ? payload.command : payload.text;
  if (!given) return std::unexpected(domain_error_with_code("invalid_command", "本文が必要です"));
  const std::string& body = *given;
  // Counts bytes, not characters: Japanese text at three bytes a character reaches the limit after
  // about 2700 characters. A body of exactly the limit passes.
  if (body.size() > chat_text::max_text_bytes) return std::unexpected(domain_error("LIMIT_EXCEEDED", "本文は8KiBまでです"));

  // Leaves before variables are expanded or an expression is looked up, so the sealed post is
  // given the body as it was sent. From here on, secret concerns rolls alone.
  if (!dice_roll && payload.secret == std::optional<bool>(true))
    return create_sealed_post(c.state,
                              SealedPost{c.participant, character, payload.character_id, channel_id, body,
                                         c.operation_id, c.now},
                              c.random);
  // Only a roll is read under a dice system.
  std::string system_id = dice_roll ? choose_dice_system(c.state, payload, character) : std::string();
  bool secret = dice_roll && (payload.secret == std::optional<bool>(true) || dice_line_asks_secret(system_id, body));
  Json audience;
  if (secret) {
    TRY(require_secret_recipient(c.state, channel));
    audience = gm_audience();
  } else {
    audience = channel_message_audience(c.state, channel_id, channel);
  }

  // Needs the audience and secrecy already settled, since both are passed in.
  ExpandedText expanded = TRY(expand_message_variables(c.state, c.participant, character, body, audience, secret));
  // Matched on the expanded text while the marker is still there. With an expression named smile,
  // Hello@smile picks it here and the cut below leaves Hello; cutting first would lose the name.
  const Json expression = TRY(resolve_chat_expression(character, expanded.text, payload.expression_id));
  Json portrait = expression.is_null() ? member_or_null(character, "portrait_asset_id")
                                       : member_or_null(expression, "portrait_asset_id");
  // A view into expanded.text, so expanded must stay alive until the line has run; later just its
  // used values are moved out.
  const std::string_view line_text = strip_expression_marker(expanded.text);

  // A line read unchanged from its body was judged above already.
  if (dice_roll && !secret && line_text != body && dice_line_asks_secret(system_id, line_text)) {
    // Expansion can bring in the text that makes a roll secret. The recipient check was skipped
    // for what looked like an open roll, so it is made now, and the audience is replaced.
    TRY(require_secret_recipient(c.state, channel));
    secret = true;
    audience = gm_audience();
  }
  // run_chat_line acts on a leading slash or colon before it asks whether the line is a roll, so a
  // secret one has to be stopped here.
  if (dice_roll && secret && chat_text::starts_with_command_marker(chat_text::trim_start(line_text)))
    return std::unexpected(domain_error("SECRET_COMMAND", "操作コマンドは秘密投稿にできません"));

  // A body such as @smile has nothing left to post. It can change the portrait, but no message or
  // dice job is made.
  if (support::trim_unicode_white_space(line_text).empty()) {
    apply_expression_portrait(c.state, payload.character_id, expression, channel_id, audience, secret);
    return Json{{"expression_only", true}};
  }
  // The line takes the records made for it; the portrait step below reads the audience a text
  // message took only for a character's line with an expression, which keeps a copy.
  const bool portrait_follows = payload.character_id && !secret && !expression.is_null();
  Json portrait_audience = portrait_follows ? audience : Json();
  ChatLine line{.is_dice_request = dice_request,
                .payload = payload,
                .line = line_text,
                .participant = c.participant,
                .character_id = payload.character_id,
                .character = character,
                .now = c.now,
                .operation_id = c.operation_id,
                .original_body = body,
                .used_values = std::move(expanded.used_values),
                .channel_id = channel_id,
                .audience = std::move(audience),
                .secret = secret,
                .portrait = std::move(portrait),
                .expression = expression,
                .system_id = std::move(system_id),
                .result_for_receipt = c.result_for_receipt};
  Json result = TRY(run_chat_line(c.state, line, c.hook, c.random));
  // Runs after the line has succeeded, so a refused line leaves the portrait alone. A result that
  // carries a dice job does not change it here either.
  if (portrait_follows && !result.contains("dice_job"))
    apply_expression_portrait(c.state, payload.character_id, expression, channel_id, portrait_audience, secret);
  return result;
}

}  // namespace

DomainError unknown_chat_command_error() {
  return domain_error_with_code("unknown_command", "未対応チャット操作です");
}

DomainResult<Json> handle_chat_command(Json& state, const Json& participant, const protocol::Command& command,
                                       std::string_view operation_id, std::int64_t now, const ChatHook& hook,
                                       support::RandomSource& random, bool result_for_receipt) {
  return handle_chat_command(state, participant, command.type, command.payload, operation_id, now, hook, random,
                             result_for_receipt);
}

DomainResult<Json> handle_chat_command(Json& state, const Json& participant, protocol::CommandType type,
                                       const protocol::CommandPayload& record, std::string_view operation_id,
                                       std::int64_t now, const ChatHook& hook, support::RandomSource& random,
                                       bool result_for_receipt) {
  const PostContext context{state, participant, operation_id, now, hook, random, result_for_receipt};
  // The payload type picks the arm. The command type is compared as well where one payload serves
  // several commands or the arm accepts just one of them, as with ChatSend and MessageRef.
  return std::visit(
      Overloaded{
          [&](const protocol::ChatSend& payload) -> DomainResult<Json> {
            if (type != CommandType::chat_send && type != CommandType::dice_request)
              return std::unexpected(unknown_chat_command_error());
            return post_chat_line(context, payload, type == CommandType::dice_request);
          },
          [&](const protocol::ChatEdit& payload) -> DomainResult<Json> {
            return edit_chat_message(state, participant, payload, now, random);
          },
          [&](const protocol::MessageRef& payload) -> DomainResult<Json> {
            if (type == CommandType::chat_delete) return delete_chat_message(state, participant, payload);
            return std::unexpected(unknown_chat_command_error());
          },
          [&](const protocol::DiceReveal& payload) -> DomainResult<Json> {
            return reveal_dice_result(state, participant, payload, now, random);
          },
          [&](const protocol::ChatReveal& payload) -> DomainResult<Json> {
            return reveal_sealed_posts(state, participant, payload, now, random);
          },
          [&](const protocol::ChannelCreate& payload) -> DomainResult<Json> {
            return create_chat_channel(state, participant, payload, random);
          },
          [&](const protocol::ChannelUpdate& payload) -> DomainResult<Json> {
            return update_chat_channel(state, participant, payload);
          },
          [&](const auto&) -> DomainResult<Json> { return std::unexpected(unknown_chat_command_error()); },
      },
      record);
}

}  // namespace vornakel::domain
