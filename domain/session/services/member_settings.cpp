/*
 * Applies a member's command to the session state: the session's settings, the member's own
 * preferences, a server mute or an avatar. Payloads are checked before the fields they name are
 * written, and a refusal comes back as a domain error. The settings and mute changes need a game
 * master and refresh the voice state after their write.
 */
#include "domain/session/services/member_settings.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "domain/characters/audiences.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// A payload that is no object has no keys. Asking first also matters because reading a missing key
// of a const object with [] is undefined.
bool has_key(const Json& payload, const char* key) { return payload.is_object() && payload.contains(key); }

// Points into the state, so writes through it land there. Gives nullptr for an unknown id or a
// record that is no object, and never creates a participant.
Json* participant_for_write(Json& state, const std::string& id) {
  Json* participants = support::json_member(state, "participants");
  if (participants == nullptr || !participants->is_object()) return nullptr;
  Json* record = support::json_member(*participants, id);
  return record != nullptr && record->is_object() ? record : nullptr;
}

}  // namespace

DomainResult<Json> update_session_settings(Json& state, const Json& participant, const Json& payload) {
  TRY(require_gm(participant));
  // The key alone is refused, whatever its value.
  if (has_key(payload, "spectator_chat") || has_key(payload, "spectator_voice"))
    return std::unexpected(domain_error("INVALID_COMMAND", "観戦者のチャット・通話は常に利用できます"));
  if (has_key(payload, "show_nameplates") && !payload["show_nameplates"].is_boolean())
    return std::unexpected(domain_error("INVALID_VALUE", "頭上の名前の表示はON・OFFで指定してください"));
  if (has_key(payload, "voice_mode")) {
    // The voice mode must come alone: with "dice_system" beside it the size is 2 and neither is
    // written.
    if (payload.size() != 1)
      return std::unexpected(domain_error("INVALID_COMMAND", "通話設定とゲーム設定は別々に変更してください"));
    if (auto error = invalid_voice_mode_error(payload["voice_mode"])) return std::unexpected(*error);
  }
  Json* settings = object_member_for_write(state, "settings");
  if (settings == nullptr) return std::unexpected(domain_error("INVALID_STATE", "セッション設定が不正です"));
  // Keys left out keep their stored value, and other keys of the payload are ignored.
  for (const char* key : {"dice_system", "voice_mode", "show_nameplates"})
    if (has_key(payload, key)) (*settings)[key] = payload[key];
  refresh_voice_state(state);
  // Read again after the refresh, so the answer is the settings as they now stand.
  return member_or_null(state, "settings");
}

DomainResult<Json> update_preferences(Json& state, const Json& participant, const Json& payload) {
  // Preferences are kept by identity, not by participant id, so records of one identity share
  // them.
  const std::string identity = *TRY(require_string_field(participant, "identity_id"));
  Json* preferences = object_member_for_write(state, "preferences");
  Json* own = preferences == nullptr ? nullptr : object_member_for_write(*preferences, identity);
  if (own == nullptr) return std::unexpected(domain_error("INVALID_STATE", "設定の状態が不正です"));
  // A group is replaced whole, not merged: {"a":1} sent over a stored {"a":0,"b":2} leaves
  // {"a":1}.
  for (const char* group : {"audio", "locomotion", "ui", "chat", "accessibility"})
    if (has_key(payload, group)) (*own)[group] = payload[group];
  return participant_preferences_view(state, identity);
}

DomainResult<Json> mute_participant_voice(Json& state, const Json& participant, const Json& payload) {
  TRY(require_gm(participant));
  const std::string target = *TRY(require_string_field(payload, "participant_id"));
  Json* record = participant_for_write(state, target);
  // A missing or null record is refused before "muted" is looked at. A record of another kind is
  // refused only after that check.
  if (member_or_null(member_or_null(state, "participants"), target).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  // Without "muted" the command mutes; lifting the mute takes an explicit false.
  bool muted = true;
  if (has_key(payload, "muted")) {
    if (!payload["muted"].is_boolean())
      return std::unexpected(domain_error("INVALID_VALUE", "音声停止はtrue/falseで指定してください"));
    muted = payload["muted"].get<bool>();
  }
  if (record == nullptr) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  (*record)["server_muted"] = muted;
  refresh_voice_state(state);
  return Json{{"participant_id", target}};
}

DomainResult<Json> set_participant_avatar(Json& state, const Json& participant, const Json& payload) {
  const std::string* preset_text = string_member(payload, "preset");
  const std::string preset = preset_text != nullptr ? *preset_text : "standard";
  const Json& asset_id = member_or_null(payload, "asset_id");
  if (preset == "none" && !asset_id.is_null())
    return std::unexpected(domain_error("INVALID_AVATAR", "アバターなしの場合は素材を指定できません"));
  Json avatar;
  const std::string* set_id = string_member(payload, "set_id");
  // An empty set id counts as no set and takes the single-avatar branch.
  if (set_id != nullptr && !set_id->empty()) {
    if (preset == "none" || !asset_id.is_null())
      return std::unexpected(domain_error("FORBIDDEN", "アバター単体とセットは同時に選択できません"));
    const std::string* identity = string_member(participant, "identity_id");
    avatar = TRY(check_avatar_set_use(state, *set_id,
                                       identity != nullptr ? std::optional<std::string>(*identity) : std::nullopt));
  } else {
    if (!member_or_null(payload, "motions").is_null())
      return std::unexpected(domain_error("FORBIDDEN", "モーション設定にはアバターセットを使用してください"));
    const std::optional<double> height = support::json_number(member_or_null(payload, "height"));
    // A missing height, or one that is no number, becomes 1.7; 9 becomes 3.0 and 0.1 becomes 0.5.
    avatar = Json{{"asset_id", asset_id}, {"preset", preset}, {"height", std::clamp(height.value_or(1.7), 0.5, 3.0)}};
  }
  const std::string id = *TRY(require_string_field(participant, "id"));
  Json* record = participant_for_write(state, id);
  if (record == nullptr) return std::unexpected(domain_error("NOT_FOUND", "参加者がありません"));
  (*record)["avatar"] = avatar;
  // The asset is named only inside "avatar" from here on, so a separate id from an earlier choice
  // must not stay beside it.
  record->erase("avatar_asset_id");
  return avatar;
}

}  // namespace vornakel::domain
