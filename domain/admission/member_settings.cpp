/*
 * Writes the settings of the session and of its members straight into the state document. Session
 * settings and server mute demand a game master, while preferences and the avatar go to the
 * sender's own entry, found from the participant record and not from the payload. Writes go
 * through the state's for-write accessors, and a refusal comes back as a domain error. Changes
 * that bear on voice end with a refresh of the voice state.
 */
#include "domain/admission/member_settings.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Null both for a missing participant and for an entry that is no object, so callers can set
// members on what it returns.
Json* participant_for_write(Json& state, const std::string& id) {
  Json* record = existing_entry_for_write(state, "participants", id);
  return record != nullptr && record->is_object() ? record : nullptr;
}

}  // namespace

DomainResult<Json> update_session_settings(Json& state, const Json& participant,
                                           const PayloadReading<protocol::SessionSettings>& payload) {
  TRY(require_gm(participant));
  const protocol::SessionSettings& read = *TRY(payload.checked());
  Json* settings = object_member_for_write(state, "settings");
  if (settings == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッション設定が不正です"));
  // Each setting is an entry of its own.
  const auto set = [&](const char* key, Json value) { (*entry_for_write(state, "settings", key))[key] = std::move(value); };
  // Goes by whether the payload named the member, while the two below go by whether their optional
  // holds a value; settings left out keep what they had.
  if (payload.given<&protocol::SessionSettings::dice_system>()) set("dice_system", read.dice_system.value);
  if (read.voice_mode) set("voice_mode", protocol::codec::name_of(*read.voice_mode));
  if (read.show_nameplates) set("show_nameplates", *read.show_nameplates);
  // Comes after the writes, so that the refresh sees the new settings together.
  refresh_voice_state(state);
  return member_or_null(state, "settings");
}

DomainResult<Json> update_preferences(Json& state, const Json& participant,
                                      const PayloadReading<protocol::PreferencesUpdate>& payload) {
  const std::string identity = *TRY(require_string_field(participant, "identity_id"));
  Json* preferences = entry_for_write(state, "preferences", identity);
  Json* own = preferences == nullptr ? nullptr : object_member_for_write(*preferences, identity);
  if (own == nullptr) return std::unexpected(domain_error("INVALID_STATE", "設定の状態が不正です"));
  const protocol::PreferencesUpdate& read = payload.record;
  const std::pair<const char*, const Json*> groups[] = {{"audio", &read.audio.value},
                                                        {"locomotion", &read.locomotion.value},
                                                        {"ui", &read.ui.value},
                                                        {"chat", &read.chat.value},
                                                        {"accessibility", &read.accessibility.value}};
  // A given group replaces the stored one whole, with no merge: stored audio {"a": 1} and a given
  // {"b": 2} leave {"b": 2}. Groups not given stay as they were.
  for (const auto& [group, value] : groups)
    if (payload.given(group)) (*own)[group] = *value;
  return participant_preferences_view(state, identity);
}

DomainResult<Json> mute_participant_voice(Json& state, const Json& participant,
                                          const PayloadReading<protocol::VoiceMute>& payload) {
  TRY(require_gm(participant));
  // Judges the payload only as far as the target, so an unknown participant is answered with
  // NOT_FOUND before a bad `muted` is refused by the full check below.
  TRY(payload.check_through<&protocol::VoiceMute::participant_id>());
  const std::string& target = payload.record.participant_id;
  Json* record = participant_for_write(state, target);
  if (member_or_null(member_or_null(state, "participants"), target).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  // A command without `muted` mutes; only an explicit false lifts the mute.
  const bool muted = TRY(payload.checked())->muted.value_or(true);
  if (record == nullptr) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  (*record)["server_muted"] = muted;
  refresh_voice_state(state);
  return Json{{"participant_id", target}};
}

// Settles the whole avatar before touching the record, so a refused choice writes nothing. A set
// and a single avatar exclude each other, and an empty set_id counts as no set.
DomainResult<Json> set_participant_avatar(Json& state, const Json& participant,
                                          const PayloadReading<protocol::AvatarSet>& payload) {
  const protocol::AvatarSet& read = payload.record;
  const std::string preset = read.preset.value_or("standard");
  const Json& asset_id = read.asset_id.value;
  const std::string set_id = read.set_id.value_or("");
  if (preset == "none" && !asset_id.is_null())
    return std::unexpected(domain_error("INVALID_AVATAR", "アバターなしの場合は素材を指定できません"));
  Json avatar;
  if (!set_id.empty()) {
    if (preset == "none" || !asset_id.is_null())
      return std::unexpected(domain_error("FORBIDDEN", "アバター単体とセットは同時に選択できません"));
    const std::string* identity = string_member(participant, "identity_id");
    // The set is checked against the sender's identity, or against none when the record has no
    // identity_id text.
    avatar = TRY(check_avatar_set_use(state, set_id,
                                       identity != nullptr ? std::optional<std::string>(*identity) : std::nullopt));
  } else {
    if (!read.motions.value.is_null())
      return std::unexpected(domain_error("FORBIDDEN", "モーション設定にはアバターセットを使用してください"));
    // Height falls back to 1.7 and is held within 0.5 to 3.0, so 5 is stored as 3.0 without a
    // refusal.
    avatar = Json{{"asset_id", asset_id}, {"preset", preset}, {"height", std::clamp(read.height.value_or(1.7), 0.5, 3.0)}};
  }
  const std::string id = *TRY(require_string_field(participant, "id"));
  Json* record = participant_for_write(state, id);
  if (record == nullptr) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  (*record)["avatar"] = avatar;
  // The record keeps its choice in `avatar` alone; an asset id left beside it could disagree with
  // the new one.
  record->erase("avatar_asset_id");
  return avatar;
}

}  // namespace vornakel::domain
