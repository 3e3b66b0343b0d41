#pragma once
// Character, possession, motion and voice channel commands of a running session.
#include <cstdint>
#include <string_view>

#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/session/command_context.hpp"
#include "domain/session/payload_rules.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// character.create takes the new character nested under `character`, else the payload itself is
// the character; either is a document stored as sent (its fields are the character validation's
// to judge).
VORNAKEL_COMMAND_RULES(protocol::CharacterCreate, field_rule("character").null_is_value())

// The fields a new character's document may give, each stored as sent; the name only when it is
// text, and the audience once normalized. The protocol's character input has no audience and
// gives the document's fields their kinds, so the document is read here.
// The fields a new character's document may give, each stored as sent; the name only when it is
// text, and the audience once normalized.
struct CharacterDocumentRead {
  std::string name;
  Json kind, statuses, parameters, palette, sort_status_id, order, profile, portrait_asset_id, avatar_asset_id,
      avatar_set_id, sheet_url, expressions, dice_system, source_template_id, source_revision, listed, hud_status_ids,
      private_fields, secret_profile, stowed, audience;
};
VORNAKEL_RECORD(CharacterDocumentRead, ignore_unknown_keys, VORNAKEL_FIELD(name, defaulted),
                VORNAKEL_FIELD(kind, defaulted), VORNAKEL_FIELD(statuses, defaulted),
                VORNAKEL_FIELD(parameters, defaulted), VORNAKEL_FIELD(palette, defaulted),
                VORNAKEL_FIELD(sort_status_id, defaulted), VORNAKEL_FIELD(order, defaulted),
                VORNAKEL_FIELD(profile, defaulted), VORNAKEL_FIELD(portrait_asset_id, defaulted),
                VORNAKEL_FIELD(avatar_asset_id, defaulted), VORNAKEL_FIELD(avatar_set_id, defaulted),
                VORNAKEL_FIELD(sheet_url, defaulted), VORNAKEL_FIELD(expressions, defaulted),
                VORNAKEL_FIELD(dice_system, defaulted), VORNAKEL_FIELD(source_template_id, defaulted),
                VORNAKEL_FIELD(source_revision, defaulted), VORNAKEL_FIELD(listed, defaulted),
                VORNAKEL_FIELD(hud_status_ids, defaulted), VORNAKEL_FIELD(private_fields, defaulted),
                VORNAKEL_FIELD(secret_profile, defaulted), VORNAKEL_FIELD(stowed, defaulted),
                VORNAKEL_FIELD(audience, defaulted))
VORNAKEL_PAYLOAD_RULES(CharacterDocumentRead, field_rule("name"), field_rule("kind").null_is_value(),
                       field_rule("statuses").null_is_value(), field_rule("parameters").null_is_value(),
                       field_rule("palette").null_is_value(), field_rule("sort_status_id").null_is_value(),
                       field_rule("order").null_is_value(), field_rule("profile").null_is_value(),
                       field_rule("portrait_asset_id").null_is_value(), field_rule("avatar_asset_id").null_is_value(),
                       field_rule("avatar_set_id").null_is_value(), field_rule("sheet_url").null_is_value(),
                       field_rule("expressions").null_is_value(), field_rule("dice_system").null_is_value(),
                       field_rule("source_template_id").null_is_value(),
                       field_rule("source_revision").null_is_value(), field_rule("listed").null_is_value(),
                       field_rule("hud_status_ids").null_is_value(), field_rule("private_fields").null_is_value(),
                       field_rule("secret_profile").null_is_value(), field_rule("stowed").null_is_value(),
                       field_rule("audience").null_is_value())

// character.update names the character, and gives the changes as sent (they are stored as sent,
// and a key the rules do not change is refused with their own answer).
VORNAKEL_COMMAND_RULES(protocol::CharacterUpdate, field_rule("character_id").required_text(),
                       field_rule("changes").null_is_value())

// The changes a character takes, each stored as sent; anything but an object of these keys is
// refused (the protocol's character input also names keys that no change may give).
struct CharacterChangesRead {
  Json avatar_asset_id, avatar_set_id, dice_system, expressions, hud_status_ids, kind, listed, name, order, palette,
      parameters, portrait_asset_id, private_fields, profile, secret_profile, sheet_url, sort_status_id, statuses,
      stowed;
};
VORNAKEL_RECORD(CharacterChangesRead, ignore_unknown_keys, VORNAKEL_FIELD(avatar_asset_id, defaulted),
                VORNAKEL_FIELD(avatar_set_id, defaulted), VORNAKEL_FIELD(dice_system, defaulted),
                VORNAKEL_FIELD(expressions, defaulted), VORNAKEL_FIELD(hud_status_ids, defaulted),
                VORNAKEL_FIELD(kind, defaulted), VORNAKEL_FIELD(listed, defaulted), VORNAKEL_FIELD(name, defaulted),
                VORNAKEL_FIELD(order, defaulted), VORNAKEL_FIELD(palette, defaulted),
                VORNAKEL_FIELD(parameters, defaulted), VORNAKEL_FIELD(portrait_asset_id, defaulted),
                VORNAKEL_FIELD(private_fields, defaulted), VORNAKEL_FIELD(profile, defaulted),
                VORNAKEL_FIELD(secret_profile, defaulted), VORNAKEL_FIELD(sheet_url, defaulted),
                VORNAKEL_FIELD(sort_status_id, defaulted), VORNAKEL_FIELD(statuses, defaulted),
                VORNAKEL_FIELD(stowed, defaulted))
VORNAKEL_PAYLOAD_RULES(CharacterChangesRead,
                       payload_rule()
                           .when_not_object(domain_error("INVALID_COMMAND", "changesが必要です"))
                           .when_unknown_key(domain_error("INVALID_FIELD", "変更できない項目です")),
                       field_rule("avatar_asset_id").null_is_value(), field_rule("avatar_set_id").null_is_value(),
                       field_rule("dice_system").null_is_value(), field_rule("expressions").null_is_value(),
                       field_rule("hud_status_ids").null_is_value(), field_rule("kind").null_is_value(),
                       field_rule("listed").null_is_value(), field_rule("name").null_is_value(),
                       field_rule("order").null_is_value(), field_rule("palette").null_is_value(),
                       field_rule("parameters").null_is_value(), field_rule("portrait_asset_id").null_is_value(),
                       field_rule("private_fields").null_is_value(), field_rule("profile").null_is_value(),
                       field_rule("secret_profile").null_is_value(), field_rule("sheet_url").null_is_value(),
                       field_rule("sort_status_id").null_is_value(), field_rule("statuses").null_is_value(),
                       field_rule("stowed").null_is_value())

// The character commands take the command as admitted; the status change takes its reading to
// the core the chat's status lines share.
DomainResult<Json> handle_character_command(const CommandContext& context, const AdmittedCommand& command);

}  // namespace vornakel::domain
