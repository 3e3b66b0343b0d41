/*
 * Applies the create, update, delete, duplicate and status commands to the character records in
 * the session state. handle_character_command picks the handler by the type text and passes it the
 * state, the acting participant and the command's payload. Create and update work on a record
 * outside the state, and store it only once the last check that can refuse has passed. Delete and
 * duplicate first load the record through load_controllable_character, as update does. Failures
 * travel back as a DomainError through TRY, while success returns a small JSON object with the id
 * concerned.
 */
#include "domain/characters/character_commands.hpp"

#include <string>

#include <optional>

#include "domain/participants/audiences.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/characters/character_projection.hpp"
#include "domain/characters/character_records.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/characters/character_status.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/components/character_privacy_rules.hpp"

namespace vornakel::domain {

namespace {

// Commands whose rules are not built are refused, never acknowledged without effect.
DomainError not_available(std::string_view type) {
  return domain_error("UNKNOWN_COMMAND", "未対応コマンド: " + std::string(type));
}

DomainError spectator_error() { return domain_error("FORBIDDEN", "観戦者は状態変更できません"); }

// Returns a copy of the text, so the result does not depend on the participant's JSON staying in
// place. An identity_id that is missing or not text gives no identity.
std::optional<std::string> identity_of(const Json& participant) {
  if (const std::string* identity = string_member(participant, "identity_id")) return *identity;
  return std::nullopt;
}

// Takes the values as they were sent, before normalize_character_privacy fills in, filters or
// drops any of them; afterwards a malformed value could no longer be told apart.
DomainResult<void> check_privacy_settings(const Json& value) {
  if (auto rule = validation::validate_character_privacy_settings(value); !rule)
    return std::unexpected(invalid_character_error(rule.error()));
  return {};
}

DomainResult<Json> create_character(Json& state, const Json& participant,
                                    const PayloadReading<protocol::CharacterCreate>& payload,
                                    support::RandomSource& random) {
  if (!participant_can_act(participant)) return std::unexpected(spectator_error());
  // The fields may stand under "character" or directly in the payload: without a "character"
  // member, {"name": "A"} is itself read as the new character's document.
  const Json& input = payload.given<&protocol::CharacterCreate::character>() ? payload.record.character.value : payload.whole();
  TRY(check_privacy_settings(input));
  const std::string id = new_prefixed_id("character", random);
  Json record{{"audience", default_audience_all()},
              {"gm_note", ""},
              {"id", id},
              {"kind", "pc"},
              {"name", "新しいキャラクター"},
              {"owner", member_or_null(participant, "identity_id")},
              {"palette", Json::array()},
              {"parameters", Json::array()},
              {"profile", ""},
              {"statuses", Json::array()}};
  // The input is the new character's document: each field it gives is stored whole, as sent, but
  // for its id and avatar configuration (the new id and the avatar set's own stand) and a name
  // that is no text; the audience in its normalized form.
  const PayloadReading<protocol::CharacterInput> document = read_payload<protocol::CharacterInput>(input);
  Json given = document.held_fields();
  for (const char* kept_out : {"id", "avatar_config", "audience"}) given.erase(kept_out);
  if (const Json* name = support::json_member(given, "name"); name != nullptr && !name->is_string())
    given.erase("name");
  for (auto& [key, value] : given.items()) record[key] = std::move(value);
  // Without an audience in the input the record keeps default_audience_all() from its initial
  // form.
  if (document.given<&protocol::CharacterInput::audience>()) {
    Json audience = TRY(normalize_audience(state, document.record.audience.value_or(Json())));
    // The creator has to be within the audience; otherwise they would make a character that its
    // own audience shuts them out of.
    if (!audience_includes_participant(audience, participant, member_or_null(participant, "identity_id")))
      return std::unexpected(domain_error("FORBIDDEN", "作成者が閲覧できる公開範囲にしてください"));
    record["audience"] = std::move(audience);
  }
  // Has to follow the audience step, because it turns the audience into privacy fields and then
  // removes it. With neither private_fields nor listed sent, an audience narrower than everyone
  // gives private_fields ["name"] and listed false.
  normalize_character_privacy(record, std::nullopt);
  TRY(validate_character_record(record));
  // A new record has no earlier HUD selection, so null takes the place of the previous one.
  TRY(check_hud_status_ids(record, Json()));
  TRY(apply_character_avatar_set(state, record, identity_of(participant)));
  insert_character_record(state, id, std::move(record));
  return Json{{"character_id", id}};
}

DomainResult<Json> update_character(Json& state, const Json& participant,
                                    const PayloadReading<protocol::CharacterUpdate>& payload, std::int64_t now,
                                    support::RandomSource& random) {
  if (!participant_can_act(participant)) return std::unexpected(spectator_error());
  const std::string id = TRY(payload.checked())->character_id;
  const Json stored = TRY(load_controllable_character(state, participant, id));
  // The edits go into this copy; the stored version stays unchanged for the comparisons of avatar
  // and sort status below.
  Json record = stored;
  const Json previous_hud = member_or_null(stored, "hud_status_ids");
  const PayloadReading<protocol::CharacterFields> changed =
      read_payload<protocol::CharacterFields>(payload.record.changes.value);
  TRY(check_privacy_settings(payload.record.changes.value));
  const protocol::CharacterFields& changes = *TRY(changed.checked());
  Json given = changed.held_fields();
  // The merge is by top-level field: a given "statuses" replaces the whole stored list, while
  // fields that are not given keep their stored values.
  for (auto& [key, value] : given.items()) record[key] = std::move(value);
  bool newly_chosen = false;
  // A given avatar_set_id takes precedence, and avatar_asset_id is looked at only without one.
  // Sending the stored asset again changes nothing, so the current set is kept.
  if (changed.given<&protocol::CharacterFields::avatar_set_id>()) {
    newly_chosen = avatar_set_id_differs(state, id, changes.avatar_set_id.value);
  } else if (changed.given<&protocol::CharacterFields::avatar_asset_id>() &&
             !support::json_equal(changes.avatar_asset_id.value, member_or_null(stored, "avatar_asset_id"))) {
    record["avatar_set_id"] = nullptr;  // choosing a model directly drops the set
  }
  // The participant's identity is passed only for a set that this command newly chose. An update
  // that leaves the set as it was passes none, even when someone else had picked that set.
  TRY(apply_character_avatar_set(state, record, newly_chosen ? identity_of(participant) : std::nullopt));
  normalize_character_privacy(record, std::nullopt);
  const bool statuses_changed = changed.given<&protocol::CharacterFields::statuses>();
  // A replaced list may lack the status that sort_status_id names, so this comes before the record
  // is validated.
  if (statuses_changed) drop_stale_sort_status_id(record, stored);
  TRY(validate_character_record(record));
  // Checked only when the command gives a selection, so an edit of, say, the profile is not
  // refused because of the HUD list already stored.
  if (changed.given<&protocol::CharacterFields::hud_status_ids>()) TRY(check_hud_status_ids(record, previous_hud));
  // Has to come before the store: record is moved away there, and until then the state still holds
  // the earlier version.
  if (statuses_changed) log_status_list_changes(state, record, now, random);
  store_updated_character(state, id, std::move(record));
  return Json{{"character_id", id}};
}

DomainResult<Json> delete_character(Json& state, const Json& participant, const protocol::CharacterRef* payload) {
  if (!participant_can_act(participant)) return std::unexpected(spectator_error());
  const std::string id = *TRY(require_text(payload != nullptr ? &payload->character_id : nullptr, "character_id"));
  const Json record = TRY(load_controllable_character(state, participant, id));
  // Messages are refreshed while the character's record is at hand. Once it is gone,
  // message_status_privacy relies on the message's snapshot alone, so a status made private after
  // the message was written would otherwise show again.
  if (const Json& messages = member_or_null(state, "messages"); messages.is_array())
    for (std::size_t i = 0; i < messages.size(); ++i)
      if (messages[i].is_object() && member_equals_text(messages[i], "character_id", id))
        refresh_message_character_privacy(*message_for_edit(state, i), record);
  release_character_world_objects(state, id);
  if (Json* characters = entry_for_write(state, "characters", id)) characters->erase(id);
  bump_entity_revision(state, "character", id);
  return Json{{"deleted", id}};
}

DomainResult<Json> duplicate_character(Json& state, const Json& participant, const protocol::CharacterRef* payload,
                                       support::RandomSource& random) {
  if (!participant_can_act(participant)) return std::unexpected(spectator_error());
  const std::string id = *TRY(require_text(payload != nullptr ? &payload->character_id : nullptr, "character_id"));
  const Json record = TRY(load_controllable_character(state, participant, id));
  // The copy is made from the participant's own view and not from the stored record, so values
  // masked for them are not carried into a character they will own.
  std::optional<Json> copy = project_character_for_viewer(state, record, participant);
  if (!copy) return std::unexpected(domain_error("NOT_AUTHORIZED", "このキャラクターを閲覧できません"));
  const std::string new_id = new_prefixed_id("character", random);
  // Points into the copy and is read before the name is overwritten: "A" becomes "A のコピー", and a
  // copy without a text name becomes "NPC のコピー".
  const std::string* name = string_member(*copy, "name");
  (*copy)["name"] = (name != nullptr ? *name : std::string("NPC")) + " のコピー";
  (*copy)["id"] = new_id;
  (*copy)["owner"] = member_or_null(participant, "identity_id");
  // can_edit was worked out for one viewer and avatar_placement belongs to the original's avatar,
  // so neither goes into the new record.
  for (const char* key : {"personal_note", "can_edit", "avatar_placement"}) copy->erase(key);
  insert_character_record(state, new_id, *std::move(copy));
  return Json{{"character_id", new_id}};
}

}  // namespace

// The type is compared as exact text, and one that matches no branch ends in the UNKNOWN_COMMAND
// error. A command registered for this handler therefore needs a branch here as well.
DomainResult<Json> handle_character_command(const CommandContext& context, const AdmittedCommand& command) {
  Json& state = context.state;
  const Json& participant = context.participant;
  const std::string_view type = context.type;
  if (type == "character.create")
    return create_character(state, participant, rule_reading<protocol::CharacterCreate>(command), context.random);
  if (type == "character.update")
    return update_character(state, participant, rule_reading<protocol::CharacterUpdate>(command), context.now,
                            context.random);
  // The id is the record's only field: a record that did not read names no character.
  const auto* named = payload_record<protocol::CharacterRef>(command);
  if (type == "character.delete") return delete_character(state, participant, named);
  if (type == "character.duplicate") return duplicate_character(state, participant, named, context.random);
  if (type == "character.status")
    return change_character_status(state, participant, rule_reading<protocol::CharacterStatus>(command), context.now,
                                   context.random);
  return std::unexpected(not_available(type));
}

}  // namespace vornakel::domain
