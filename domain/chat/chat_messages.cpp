/*
 * Changes a posted message where it lies in the session state: new text, a deletion mark with
 * emptied text, or a new audience for a dice result. Each command finds the message by id, checks
 * what the participant may do with it, and only then writes to it, so a refusal leaves its content
 * as it was. Edits and reveals also append an audit record, which is what they need the time and
 * the random source for; a deletion appends none.
 */
#include "domain/chat/chat_messages.hpp"

#include "domain/participants/audiences.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/chat_expressions.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/chat/sealed_posts.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// The message for changing it in place: found first, then named to the work under way alone.
DomainResult<Json*> find_message(Json& state, const std::string& message_id) {
  // An empty id is answered as a malformed command, apart from an id that matches nothing, which
  // ends in NOT_FOUND below.
  if (message_id.empty()) return std::unexpected(domain_error_with_code("invalid_command", "message_idが必要です"));
  const Json& messages = member_or_null(state, "messages");
  if (messages.is_array())
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (member_equals_text(messages[i], "id", message_id)) return message_for_edit(state, i);
  return std::unexpected(domain_error("NOT_FOUND", "メッセージがありません"));
}

// Authorship goes by the participant's "identity_id", not by its "id", which is what audience
// lists hold.
bool is_author(const Json& message, const Json& participant) {
  return support::json_equal(member_or_null(message, "owner"), member_or_null(participant, "identity_id"));
}

// Four conditions share one refusal, so the answer does not tell which of them failed. A deleted
// message fails too: deleting it a second time, or editing it afterwards, is FORBIDDEN.
DomainResult<void> require_own_text(const Json& state, const Json& message, const Json& participant) {
  if (is_author(message, participant) && member_equals_text(message, "kind", "text") &&
      !member_is_true(message, "deleted") && message_visible_to_participant(state, message, participant))
    return {};
  return std::unexpected(domain_error("FORBIDDEN", "自分の通常文章だけを変更できます"));
}

// A list of participants that leaves out the one who reveals would hide the result from its author.
void include_revealer_in_audience(Json& audience, const Json& participant) {
  if (!member_equals_text(audience, "scope", "participants")) return;
  Json* ids = support::json_member(audience, "participant_ids");
  if (ids == nullptr || !ids->is_array()) return;
  const Json& id = member_or_null(participant, "id");
  // The revealer is added at most once: for p2, ["p1"] becomes ["p1", "p2"], while ["p2"] stays as
  // it is.
  for (const Json& listed : *ids)
    if (support::json_equal(listed, id)) return;
  ids->push_back(id);
}

}  // namespace

DomainResult<Json> edit_chat_message(Json& state, const Json& participant, const protocol::ChatEdit& payload,
                                     std::int64_t now, support::RandomSource& random) {
  Json* message = TRY(find_message(state, payload.message_id));
  TRY(require_own_text(state, *message, participant));
  if (payload.text.empty()) return std::unexpected(domain_error_with_code("invalid_command", "textが必要です"));
  // size() counts bytes, as the limit does, so a character outside ASCII uses up more than one.
  if (payload.text.size() > chat_text::max_text_bytes)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "文章が長すぎます"));
  if (member_equals_text(*message, "visibility", "sealed")) TRY(check_sealed_text(payload.text));
  const std::string* old_text = string_member(*message, "text");
  // This has to come before the new text is written: old_text points into the message and would
  // then give the new length. Going from "abc" to "hello" records 3. Only the length is kept, not
  // the old words, and null stands for a text that was no string.
  append_audit_record(state, participant, "chat.edit",
                      Json{{"message_id", payload.message_id},
                           {"previous_length", old_text != nullptr ? Json(old_text->size()) : Json()}},
                      now, random);
  // The audit list grew, but "messages" is another member: the pointer still holds.
  (*message)["text"] = payload.text;
  (*message)["edited_at"] = now;
  // The call gets the message alone, so it must follow the write of the new text.
  drop_stale_used_values(*message);
  return Json{{"message_id", payload.message_id}};
}

// The message keeps its place and id in "messages"; only its text goes. That way it can still be
// found, and require_own_text can refuse further changes to it.
DomainResult<Json> delete_chat_message(Json& state, const Json& participant, const protocol::MessageRef& payload) {
  Json* message = TRY(find_message(state, payload.message_id));
  TRY(require_own_text(state, *message, participant));
  (*message)["deleted"] = true;
  (*message)["text"] = "";
  drop_stale_used_values(*message);
  return Json{{"message_id", payload.message_id}};
}

DomainResult<Json> reveal_dice_result(Json& state, const Json& participant, const protocol::DiceReveal& payload,
                                      std::int64_t now, support::RandomSource& random) {
  Json* message = TRY(find_message(state, payload.message_id));
  if (!member_equals_text(*message, "kind", "dice"))
    return std::unexpected(domain_error("FORBIDDEN", "ダイス結果だけを公開できます"));
  // Judged while the message still has its old audience, since both branches below replace it.
  const bool visible = message_visible_to_participant(state, *message, participant);
  Json audience;
  // The policy decides who may reveal: a GM for a result bound to its channel, the author for any
  // other.
  if (member_equals_text(*message, "audience_policy", "channel")) {
    if (!member_equals_text(*message, "secret_visibility", "gm"))
      return std::unexpected(domain_error("FORBIDDEN", "このメッセージはタブの公開範囲に従います"));
    // Being a GM is not enough; the result must also be visible to this one.
    if (!participant_is_gm(participant) || !visible)
      return std::unexpected(domain_error("FORBIDDEN", "このタブを閲覧できるGMだけが秘密判定を公開できます"));
    const std::string* channel = string_member(*message, "channel_id");
    const std::string channel_id = channel != nullptr ? *channel : std::string("main");
    // The audience comes from the channel alone; the one named in the payload is not read in this
    // branch.
    audience = channel_message_audience(state, channel_id);
    (*message)["audience"] = audience;
    (*message)["secret"] = false;
    (*message)["revealed_at"] = now;
    const std::string* expression_id = string_member(*message, "expression_id");
    const Json* access = support::json_member(member_or_null(state, "resource_acl"), "message:" + payload.message_id);
    // The expression's portrait is applied only if the message has no access entry of its own or
    // one open to all. For message "m7" that entry is "message:m7" in "resource_acl".
    if (expression_id != nullptr && !expression_id->empty() && (access == nullptr || audience_is_all(*access))) {
      const std::string* character_id = string_member(*message, "character_id");
      apply_expression_portrait(
          state, character_id != nullptr ? std::optional<std::string>(*character_id) : std::nullopt,
          Json{{"id", *expression_id}, {"portrait_asset_id", member_or_null(*message, "portrait_asset_id")}},
          channel_id, audience, false);
    }
  } else {
    if (!is_author(*message, participant) || !visible)
      return std::unexpected(domain_error("FORBIDDEN", "投稿者本人だけが明示公開できます"));
    // This can fail, so it runs before the message is touched.
    audience = TRY(normalize_audience(state, payload.audience));
    include_revealer_in_audience(audience, participant);
    (*message)["audience"] = audience;
    (*message)["revealed_at"] = now;
  }
  // The audience recorded is the final one, with the revealer already added.
  append_audit_record(state, participant, "dice.reveal",
                      Json{{"audience", audience}, {"message_id", payload.message_id}}, now, random);
  return Json{{"message_id", payload.message_id}};
}

}  // namespace vornakel::domain
