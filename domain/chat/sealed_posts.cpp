/*
 * Appends secret chat texts to the history as "sealed" messages and later turns them public.
 * Creating a post checks the text and adds one record to the state's "messages". The reveal reads
 * the owner, channel and visibility of such records to decide who may open them, then rewrites the
 * tail of the same array and adds one audit record. It settles every refusal before it writes, so
 * a bad id among good ones changes nothing. The prefix helper works on the payload alone and
 * touches no state.
 */
#include "domain/chat/sealed_posts.hpp"

#include <set>
#include <vector>

#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_channels.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/session/services/audit_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_reveal_ids = 128;

// One answer for every refusal in check_revealable, so the participant does not learn which
// condition failed.
DomainError reveal_forbidden() {
  return domain_error("FORBIDDEN", "投稿者本人またはこのタブを閲覧できるGMだけが秘密投稿を公開できます");
}

// Whether the message may be revealed (true) or counts as already revealed (false).
DomainResult<bool> check_revealable(const Json& state, const Json& participant, const Json& message,
                                    std::string_view channel_id) {
  const bool sealed = member_equals_text(message, "visibility", "sealed");
  // A public text counts only with a time in `revealed_at`, which the reveal writes. A text that
  // was public from the start has none and is refused instead of being passed over as already
  // revealed.
  const bool already_public =
      member_equals_text(message, "visibility", "public") && read_time(member_or_null(message, "revealed_at"));
  const bool author_or_gm =
      support::json_equal(member_or_null(message, "owner"), member_or_null(participant, "identity_id")) ||
      participant_is_gm(participant);
  // Being the author or a GM is not enough: the message must also lie in the channel the request
  // names, and that channel must be visible to the participant. A deleted post can no longer be
  // revealed.
  if (!member_equals_text(message, "kind", "text") || member_is_true(message, "deleted") ||
      !(sealed || already_public) || !author_or_gm || !member_equals_text(message, "channel_id", channel_id) ||
      !message_channel_visible_to_participant(state, message, participant))
    return std::unexpected(reveal_forbidden());
  return sealed;
}

}  // namespace

Json chat_speaker_name(const Json& participant, const Json& character) {
  // Null means that nobody but the participant speaks. A display name that is not a string is
  // cleaned as an empty one, and a character that is neither null nor an object gives a null name.
  if (character.is_null()) {
    const Json& name = member_or_null(participant, "display_name");
    return sanitize_display_name(name.is_string() ? name : Json(""));
  }
  if (character.is_object()) return member_or_null(character, "name");
  return Json();
}

protocol::ChatSend apply_secret_prefix(protocol::ChatSend payload) {
  // Both branches are members of the same type, so `body` refers to the member itself and the
  // assignment below changes the payload.
  std::optional<std::string>& body = payload.command ? payload.command : payload.text;
  if (body && body->size() >= 2 && (body->front() == 's' || body->front() == 'S') && (*body)[1] == ':') {
    // The trimmed view points into the old body, so it is copied into a new string before the body
    // is overwritten. Only one prefix goes: "s: s:hi" becomes "s:hi".
    body = std::string(chat_text::trim_start(std::string_view(*body).substr(2)));
    payload.secret = true;
  }
  return payload;
}

DomainResult<void> check_sealed_text(std::string_view text) {
  // The size is counted in bytes on the untrimmed text, so surrounding white space uses up the
  // limit too.
  if (text.size() > chat_text::max_text_bytes || support::trim_unicode_white_space(text).empty())
    return std::unexpected(domain_error("INVALID_COMMAND", "本文は1文字以上・8KiBまでです"));
  // Leading white space is skipped first, otherwise "  /x" would slip past the marker test.
  if (chat_text::starts_with_command_marker(chat_text::trim_start(text)))
    return std::unexpected(domain_error("SECRET_COMMAND", "操作コマンドは秘密投稿にできません"));
  return {};
}

DomainResult<Json> create_sealed_post(Json& state, const SealedPost& post, support::RandomSource& random) {
  TRY(check_sealed_text(post.body));
  // Looked up before an id is drawn: a broken history is refused without using up random numbers,
  // and is not replaced by a new list.
  Json* messages = support::json_member(state, "messages");
  if (messages == nullptr || !messages->is_array())
    return std::unexpected(domain_error("INVALID_SESSION", "チャットの履歴が不正です"));
  const std::string id = new_prefixed_id("message", random);
  // The channel's audience is stored although the post is still sealed. The reveal changes only
  // `visibility` and `revealed_at`, so this audience stays on the record.
  messages->push_back(Json{{"audience", channel_message_audience(state, post.channel_id)},
                           {"audience_policy", "channel"},
                           {"channel_id", post.channel_id},
                           {"character_id", post.character_id ? Json(*post.character_id) : Json()},
                           {"character_privacy", character_speaker_record(post.character)},
                           {"created_at", post.now},
                           {"id", id},
                           {"kind", "text"},
                           {"operation_id", post.operation_id},
                           {"owner", member_or_null(post.participant, "identity_id")},
                           {"participant_id", member_or_null(post.participant, "id")},
                           {"portrait_asset_id", member_or_null(post.character, "portrait_asset_id")},
                           {"speaker_name", chat_speaker_name(post.participant, post.character)},
                           {"text", post.body},
                           {"visibility", "sealed"}});
  return Json{{"message_id", id}};
}

DomainResult<Json> reveal_sealed_posts(Json& state, const Json& participant, const protocol::ChatReveal& payload,
                                       std::int64_t now, support::RandomSource& random) {
  if (payload.channel_id.empty())
    return std::unexpected(domain_error_with_code("invalid_command", "channel_idが必要です"));
  if (payload.message_ids.empty() || payload.message_ids.size() > max_reveal_ids)
    return std::unexpected(domain_error("INVALID_COMMAND", "公開する投稿を1〜128件指定してください"));
  // The set finds duplicates and also fixes the order of the checks below, so which error is
  // reported does not depend on the order in the request.
  std::set<std::string> ids;
  for (const std::string& id : payload.message_ids) {
    if (id.empty()) return std::unexpected(domain_error("INVALID_COMMAND", "投稿IDが不正です"));
    if (!ids.insert(id).second) return std::unexpected(domain_error("INVALID_COMMAND", "公開する投稿IDが重複しています"));
  }
  const Json& found_messages = member_or_null(state, "messages");
  if (!found_messages.is_array()) return std::unexpected(domain_error("NOT_FOUND", "公開する投稿がありません"));
  std::set<std::string> to_reveal;
  // The size stands for "none yet"; each post to reveal can only lower it.
  std::size_t first_revealed = found_messages.size();
  for (const std::string& id : ids) {
    const auto found = std::find_if(found_messages.begin(), found_messages.end(),
                                    [&](const Json& message) { return member_equals_text(message, "id", id); });
    if (found == found_messages.end()) return std::unexpected(domain_error("NOT_FOUND", "公開する投稿がありません"));
    // An already revealed post passes the checks but is not moved again, so repeating a reveal
    // succeeds with an empty id list.
    if (TRY(check_revealable(state, participant, *found, payload.channel_id))) {
      to_reveal.insert(id);
      first_revealed = std::min(first_revealed, static_cast<std::size_t>(found - found_messages.begin()));
    }
  }
  // The revealed posts move to the end in the order they stood; those before the first of them
  // stay where they are.
  Json revealed_ids = Json::array();
  if (!to_reveal.empty()) {
    Json::array_t& messages = messages_from_for_edit(state, first_revealed)->get_ref<Json::array_t&>();
    Json::array_t kept;
    Json::array_t revealed;
    // With messages a, B, c, D, e and a reveal of B and D, `first_revealed` is 1, `kept` gets c
    // and e, `revealed` gets B and D, and the array ends as a, c, e, B, D.
    for (std::size_t i = first_revealed; i < messages.size(); ++i) {
      Json& message = messages[i];
      const std::string* id = string_member(message, "id");
      if (id == nullptr || !to_reveal.contains(*id)) {
        kept.push_back(std::move(message));
        continue;
      }
      message["visibility"] = "public";
      message["revealed_at"] = now;
      // `id` points into the message, so it is copied before the message is moved away.
      revealed_ids.push_back(*id);
      revealed.push_back(std::move(message));
    }
    // Drops the moved-from tail; the two loops then put back as many messages as were taken.
    messages.resize(first_revealed);
    for (Json& message : kept) messages.push_back(std::move(message));
    for (Json& message : revealed) messages.push_back(std::move(message));
  }
  // No audit record is written when every requested post was already public.
  if (!revealed_ids.empty())
    append_audit_record(state, participant, "chat.reveal",
                        Json{{"channel_id", payload.channel_id}, {"message_ids", revealed_ids}}, now, random);
  return Json{{"message_ids", std::move(revealed_ids)}};
}

}  // namespace vornakel::domain
