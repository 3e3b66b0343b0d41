#include "domain/participants/participant_upkeep.hpp"

#include <map>
#include <string>

#include "domain/participants/audience_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_same_text.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

void reset_participant_motion_target(Json& state, std::string_view participant_id, bool drop_render_ref,
                                     support::RandomSource& random) {
  Json* record = existing_entry_for_write(state, "participants", participant_id);
  if (record != nullptr && record->is_object()) {
    (*record)["motion_target_generation"] = new_prefixed_id("motion_target", random);
    (*record)["motion_intent_seq"] = std::uint64_t{0};
  }
  if (existing_entry_for_write(state, "avatar_motion_playbacks", participant_id) != nullptr)
    state["avatar_motion_playbacks"].erase(std::string(participant_id));
  if (drop_render_ref && existing_entry_for_write(state, "avatar_motion_render_refs", participant_id) != nullptr)
    state["avatar_motion_render_refs"].erase(std::string(participant_id));
}

namespace {

// The record's "voice_channel" when it is text. Looked for from the record's last key back: few
// keys sort after it, so that a walk over every record finds each in a step or two.
const std::string* stored_voice_channel(const Json& record) {
  constexpr std::string_view key = "voice_channel";
  const Json::object_t& members = record.get_ref<const Json::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    const int order = support::compare_keys(it->first, key);
    if (order < 0) break;
    if (order == 0) return support::json_string(it->second);
  }
  return nullptr;
}

}  // namespace

void refresh_voice_state(Json& state) {
  std::map<std::string, std::string> assigned;
  // No groups (the usual case): nothing to drop or retain, and the member stays as it is.
  if (const Json* stored = support::json_member(state, "voice_channels");
      stored == nullptr || !stored->is_object() || !stored->empty()) {
    // Groups are walked in key order; a participant listed twice stays in the first group only.
    Json groups = stored != nullptr ? *stored : Json();
    if (!groups.is_object()) groups = Json::object();
    (void)extract_non_group_channels(groups);  // channels of other kinds are dropped
    for (auto& [id, group] : groups.items()) {
      Json& members = group["participant_ids"];
      if (!members.is_array()) members = Json::array();
      retain_voice_group_members(state, members, assigned, id);
    }
    // Written only when it changes, so that a command that leaves the groups alone leaves the
    // member alone too.
    if (stored == nullptr || !support::json_same_text(*stored, groups)) {
      member_for_replace(state, "voice_channels");
      state["voice_channels"] = std::move(groups);
    }
  }
  if (const Json& settings = member_or_null(state, "settings"); settings.is_object() || settings.is_null()) {
    const std::string* mode = string_member(settings, "voice_mode");
    if (mode == nullptr || (*mode != "off" && *mode != "proximity" && *mode != "group"))
      (*entry_for_write(state, "settings", "voice_mode"))["voice_mode"] = "off";
  }
  if (Json* participants = support::json_member(state, "participants"); participants && participants->is_object())
    for (auto& [id, record] : participants->items())
      if (record.is_object()) {
        const auto found = assigned.find(id);
        const std::string_view channel = found == assigned.end() ? std::string_view("proximity") : found->second;
        if (const std::string* kept = stored_voice_channel(record); kept != nullptr && *kept == channel)
          continue;
        entry_for_write(state, "participants", id);
        record["voice_channel"] = std::string(channel);
      }
}

void refresh_followed_voice_state(Json& state) {
  const VoiceInputWrites* written =
      VoiceUpkeepInUse::first_answer([&](VoiceUpkeepKeeper& keeper) { return keeper.voice_writes_of(state); });
  const Json* stored = support::json_member(state, "voice_channels");
  // With groups, who is in which depends on every record: they are all walked.
  if (written == nullptr || written->all || stored == nullptr || !stored->is_object() || !stored->empty()) {
    refresh_voice_state(state);
    return;
  }
  // No groups and the mode as the last upkeep left it: each record stands in "proximity", and only
  // those written since may not.
  Json* participants = support::json_member(state, "participants");
  if (participants == nullptr || !participants->is_object()) return;
  constexpr std::string_view channel = "proximity";
  for (const std::string& id : written->participants) {
    Json* record = support::json_member(*participants, id);
    if (record == nullptr || !record->is_object()) continue;
    if (const std::string* kept = stored_voice_channel(*record); kept != nullptr && *kept == channel) continue;
    entry_for_write(state, "participants", id);
    (*record)["voice_channel"] = std::string(channel);
  }
}

}  // namespace vornakel::domain
