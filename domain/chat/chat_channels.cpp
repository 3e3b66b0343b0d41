/*
 * Creates and edits chat tabs in the state and works out who may read what is posted in them. A
 * tab can be closed off in two places, its own stored audience and its entry in the state's access
 * table, so the audience functions look at both. Their outcome is the open audience, one of the
 * stored audiences, or a list of participant ids taken from the state at that moment. Refusals
 * come back as error values.
 */
#include "domain/chat/chat_channels.hpp"

#include <string>

#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// A scope that is a string other than "all"; a missing or non-string scope counts as open.
bool restricted(const Json& audience) {
  const std::string* scope = string_member(audience, "scope");
  return scope != nullptr && *scope != "all";
}

// The tab main is looked up under the key channel:main. A missing entry gives null, which
// restricted() counts as open.
const Json& channel_access_entry(const Json& state, std::string_view channel_id) {
  return member_or_null(member_or_null(state, "resource_acl"), "channel:" + std::string(channel_id));
}

// The ids of the participants, neither removed nor banned, that `keep` admits, in key order.
template <class Keep>
Json participant_ids_where(const Json& state, Keep keep) {
  // A participants member that is not an object leaves the list empty, which
  // require_secret_recipient reads as nobody being there to receive the roll.
  Json ids = Json::array();
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object())
    for (const auto& [key, record] : participants.items())
      if (!member_is_true(record, "removed") && !member_is_true(record, "banned") && keep(record))
        ids.push_back(member_or_null(record, "id"));
  return ids;
}

}  // namespace

bool chat_channel_visible(const Json& state, std::string_view channel_id, const Json& channel,
                          const Json& participant) {
  return !channel.is_null() && resource_visible_to_participant(state, "channel", channel_id, channel, participant);
}

DomainResult<Json> create_chat_channel(Json& state, const Json& participant, const protocol::ChannelCreate& payload,
                                       support::RandomSource& random) {
  if (!participant_is_gm(participant)) return std::unexpected(domain_error("FORBIDDEN", "GM権限が必要です"));
  const std::string id = new_prefixed_id("channel", random);
  Json audience = TRY(normalize_audience(state, payload.audience));
  if (payload.name.empty()) return std::unexpected(domain_error_with_code("invalid_command", "nameが必要です"));
  // Hands back the whole channel table, not the new entry, which is why the record is stored under
  // its id afterwards.
  Json* channels = entry_for_write(state, "channels", id);
  if (channels == nullptr) return std::unexpected(domain_error("INVALID_SESSION", "チャンネルの一覧が不正です"));
  (*channels)[id] = Json{{"archived", false},
                         {"audience", std::move(audience)},
                         {"id", id},
                         {"name", payload.name},
                         {"owner", member_or_null(participant, "identity_id")}};
  return Json{{"channel_id", id}};
}

DomainResult<Json> update_chat_channel(Json& state, const Json& participant, const protocol::ChannelUpdate& payload) {
  if (!participant_is_gm(participant)) return std::unexpected(domain_error("FORBIDDEN", "GM権限が必要です"));
  if (payload.channel_id.empty())
    return std::unexpected(domain_error_with_code("invalid_command", "channel_idが必要です"));
  // Posts that name no channel go to main and an archived channel takes no posts, so closing main
  // would leave them without a target. Renaming it still passes.
  if (payload.channel_id == "main" && payload.archived.value_or(false))
    return std::unexpected(domain_error_with_code("main_channel", "メインチャンネルは閉じられません"));
  Json* channels = support::json_member(state, "channels");
  Json* channel = channels != nullptr && channels->is_object() ? support::json_member(*channels, payload.channel_id)
                                                               : nullptr;
  // A stored entry that is not a record cannot take fields either.
  if (channel == nullptr || !channel->is_object())
    return std::unexpected(domain_error("NOT_FOUND", "チャンネルがありません"));
  // Announces the write before the first field changes. Its result is not needed, since the record
  // was found above and is changed through that pointer.
  existing_entry_for_write(state, "channels", payload.channel_id);
  if (payload.name) (*channel)["name"] = *payload.name;
  if (payload.archived) (*channel)["archived"] = *payload.archived;
  if (payload.audience) (*channel)["audience"] = TRY(normalize_audience(state, payload.audience));
  return Json{{"channel_id", payload.channel_id}};
}

Json channel_message_audience(const Json& state, std::string_view channel_id) {
  return channel_message_audience(state, channel_id, member_or_null(member_or_null(state, "channels"), channel_id));
}

// One restriction is enough, whether it stands on the tab or in the access table. A tab with scope
// gm gives scope participants and the ids collected now, so the stored list does not grow when
// someone joins later. A null channel under a restricted access entry gives an empty list.
Json channel_message_audience(const Json& state, std::string_view channel_id, const Json& channel) {
  if (!restricted(member_or_null(channel, "audience")) && !restricted(channel_access_entry(state, channel_id)))
    return default_audience_all();
  Json ids = Json::array();
  if (!channel.is_null())
    for (Json& id : collect_channel_audience_ids(state, channel)) ids.push_back(std::move(id));
  return Json{{"participant_ids", std::move(ids)}, {"scope", "participants"}};
}

// Being a game master is not enough, since a restricted tab may leave some of them out, so the
// candidates are tested against this tab.
DomainResult<void> require_secret_recipient(const Json& state, const Json& channel) {
  const std::string* id = string_member(channel, "id");
  const std::string_view channel_id = id != nullptr ? std::string_view(*id) : std::string_view();
  const Json gms = participant_ids_where(state, [&](const Json& record) {
    return participant_is_gm(record) && chat_channel_visible(state, channel_id, channel, record);
  });
  if (!gms.empty()) return {};
  return std::unexpected(domain_error_with_code(
      "no_secret_recipient", "このタブを閲覧できるGMがいないため、秘密判定を実行できません"));
}

Json label_event_audience(const Json& state, const Json& message) {
  const std::string* id = string_member(message, "channel_id");
  const std::string channel_id = id != nullptr ? *id : std::string("main");
  const Json& channel = member_or_null(member_or_null(state, "channels"), channel_id);
  const Json& channel_audience = member_or_null(channel, "audience");
  const Json& message_audience = member_or_null(message, "audience");
  // With one side open the other decides, and equal sides are the same. Otherwise, as when a tab
  // has scope gm and its message a list of ids, the actual readers are collected. A restricted
  // access entry goes straight to that step, because neither stored audience shows it.
  if (!restricted(channel_access_entry(state, channel_id))) {
    if (!restricted(channel_audience)) return message_audience;
    if (!restricted(message_audience)) return channel_audience;
    if (support::json_equal(message_audience, channel_audience)) return message_audience;
  }
  return Json{{"participant_ids", collect_message_reader_ids(state, message)}, {"scope", "participants"}};
}

}  // namespace vornakel::domain
