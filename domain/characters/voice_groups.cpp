/*
 * Creates, updates and closes the groups kept in "voice_channels" and finds the group a
 * participant talks in. The three commands check the gm role first and then the group or the
 * limit; create and update share store_group, which checks name and members before it writes.
 * Storing a group takes its members out of the others, and the lookup relies on that by returning
 * the first group that lists the participant. Each command that wrote then calls
 * refresh_voice_state.
 */
#include "domain/characters/voice_groups.hpp"

#include <set>

#include "domain/participants/audience_selections.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_groups = 64;
// The error text in checked_members states this number as well, so the two must change together.
constexpr std::size_t max_members = 64;

DomainError not_found() { return domain_error("NOT_FOUND", "通話グループがありません"); }

const Json& stored_group(const Json& state, std::string_view id) {
  return member_or_null(member_or_null(state, "voice_channels"), id);
}

DomainError gm_only() { return domain_error("FORBIDDEN", "GM権限が必要です"); }

template <class R>
DomainResult<std::string> existing_group_id(const Json& state, const PayloadReading<R>& payload) {
  TRY(payload.template check_through<&R::channel_id>());
  const std::string& id = payload.record.channel_id;
  // An entry of another kind is answered as not found, just like a missing one.
  if (!member_equals_text(stored_group(state, id), "kind", "group")) return std::unexpected(not_found());
  return id;
}

// Gives the list back unchanged, in the order received, once each entry has passed; an empty list
// passes too.
DomainResult<Json> checked_members(const Json& state, const Json& members) {
  if (!members.is_array() || members.size() > max_members)
    return std::unexpected(
        domain_error("INVALID_PARTICIPANTS", "通話グループの参加者は64人以内で指定してください"));
  std::set<std::string> seen;
  for (const Json& member : members) {
    if (!member.is_string()) return std::unexpected(domain_error("INVALID_PARTICIPANTS", "参加者IDが不正です"));
    const std::string& id = member.get_ref<const std::string&>();
    // insert reports false for an id already seen, so ["p1", "p2", "p1"] is refused at the third
    // element.
    if (!active_participant_id(state, id) || !seen.insert(id).second)
      return std::unexpected(
          domain_error("INVALID_PARTICIPANTS", "参加者が重複しているか通話を利用できない状態です"));
  }
  return members;
}

// `given_name` and `given_members` as the payload gave them; null takes the stored group's.
DomainResult<Json> store_group(const CommandContext& context, const Json* given_name, const Json* given_members,
                               const std::string& id, const Json& stored, bool created) {
  Json& state = context.state;
  // A name taken from the stored group goes through the same check as a given one.
  const Json& name_value = given_name != nullptr ? *given_name : member_or_null(stored, "name");
  std::optional<std::string> name;
  if (name_value.is_string()) name = check_voice_channel_name(name_value.get_ref<const std::string&>());
  if (!name)
    return std::unexpected(
        domain_error("INVALID_VALUE", "通話グループ名は制御文字を含まない1〜80文字で指定してください"));
  // Checked before anything is written, so a refused list leaves the other groups as they were. A
  // list taken from the stored group is checked again too.
  const Json members =
      TRY(checked_members(state, given_members != nullptr ? *given_members : member_or_null(stored, "participant_ids")));
  // The creator becomes the owner; an update keeps the stored owner, whoever sends it.
  const Json owner = created ? member_or_null(context.participant, "id") : member_or_null(stored, "owner");
  // Joining a group takes its members out of the others: the groups are kept whole first.
  member_for_replace(state, "voice_channels");
  // The loop below also thins out the group being updated, whose entry is replaced whole
  // afterwards. With g1 [a, b] and g2 [c], storing g2 as [b, c] leaves g1 with [a].
  Json* groups = object_member_for_write(state, "voice_channels");
  if (groups == nullptr) return std::unexpected(domain_error("INVALID_SESSION", "操作を読み取れませんでした"));
  // A participant talks in one group only: joining this one takes it out of the others.
  for (auto& [key, group] : groups->items())
    if (Json* listed = support::json_member(group, "participant_ids")) retain_values_not_in(*listed, members);
  (*groups)[id] = Json{{"id", id}, {"name", *name}, {"kind", "group"}, {"participant_ids", members}, {"owner", owner}};
  refresh_voice_state(state);
  return Json{{"channel_id", id}};
}

// The member's value as sent, when it was given.
template <auto Member, class R>
const Json* given_value(const PayloadReading<R>& payload) {
  // Null stands for a field that was not sent. The pointer leads into the payload, which must
  // outlive its use.
  return payload.template given<Member>() ? &(payload.record.*Member).value : nullptr;
}

}  // namespace

DomainResult<Json> create_voice_group(const CommandContext& context,
                                      const PayloadReading<protocol::VoiceGroupCreate>& payload) {
  if (!member_equals_text(context.participant, "role", "gm")) return std::unexpected(gm_only());
  const Json& groups = member_or_null(context.state, "voice_channels");
  // With 63 groups stored a new one still fits, with 64 it is refused. Updates are not counted, as
  // they add no entry.
  if (groups.is_object() && groups.size() >= max_groups)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "通話グループ数の上限です"));
  // The empty stored record makes both fields required here: one left out is read as null, which
  // neither the name check nor the member check accepts.
  return store_group(context, given_value<&protocol::VoiceGroupCreate::name>(payload),
                     given_value<&protocol::VoiceGroupCreate::participant_ids>(payload),
                     new_prefixed_id("voice", context.random), Json(), true);
}

DomainResult<Json> update_voice_group(const CommandContext& context,
                                      const PayloadReading<protocol::VoiceGroupUpdate>& payload) {
  if (!member_equals_text(context.participant, "role", "gm")) return std::unexpected(gm_only());
  const std::string id = TRY(existing_group_id(context.state, payload));
  if (!payload.given<&protocol::VoiceGroupUpdate::name>() && !payload.given<&protocol::VoiceGroupUpdate::participant_ids>())
    return std::unexpected(domain_error("INVALID_VALUE", "名前または参加者を指定してください"));
  // A copy, so that writing to the map cannot change the values store_group falls back on.
  const Json stored = stored_group(context.state, id);
  return store_group(context, given_value<&protocol::VoiceGroupUpdate::name>(payload),
                     given_value<&protocol::VoiceGroupUpdate::participant_ids>(payload), id, stored, false);
}

DomainResult<Json> close_voice_group(const CommandContext& context, const PayloadReading<protocol::ChannelRef>& payload) {
  if (!member_equals_text(context.participant, "role", "gm")) return std::unexpected(gm_only());
  Json& state = context.state;
  const std::string id = TRY(existing_group_id(state, payload));
  // Comes before the erase, while the map still holds the group.
  member_for_replace(state, "voice_channels");
  state["voice_channels"].erase(id);
  refresh_voice_state(state);
  return Json{{"closed", true}};
}

// Gives the first group that lists the participant and does not look at whether the participant is
// active; callers check that where it matters.
std::optional<std::string> participant_voice_channel(const Json& state, std::string_view participant_id) {
  const Json& groups = member_or_null(state, "voice_channels");
  if (!groups.is_object()) return std::nullopt;
  for (const auto& [id, group] : groups.items()) {
    if (!member_equals_text(group, "kind", "group")) continue;
    const Json& members = member_or_null(group, "participant_ids");
    if (!members.is_array()) continue;
    for (const Json& member : members)
      if (const std::string* text = support::json_string(member); text != nullptr && *text == participant_id) {
        // An id that is empty or reads "proximity" gives none, since as a route it could not be
        // told apart from no group or from proximity mode.
        if (id.empty() || id == "proximity") return std::nullopt;
        return id;
      }
  }
  return std::nullopt;
}

std::string participant_voice_channel_or_proximity(const Json& state, std::string_view participant_id) {
  // Outside every group (with no groups, everyone) talks nearby: the record is read only for a
  // participant some group lists.
  std::optional<std::string> channel = participant_voice_channel(state, participant_id);
  // A participant who is not active gets "proximity" even while a group still lists it.
  if (!channel || !active_participant_id(state, participant_id)) return "proximity";
  return std::move(*channel);
}

}  // namespace vornakel::domain
