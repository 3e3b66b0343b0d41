#pragma once
// Payloads of the character commands, the character input they carry and the element records
// of a character's lists. A character input is an optional `id` and `audience` with the 22
// character fields beside them in the same object; `character.create` carries one nested under
// `character` and one spread over its own keys, and keeps both (the handler prefers the nested
// one).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/avatar_payloads.hpp"

namespace vornakel::protocol {

struct Expression {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> portrait_asset_id;
};
VORNAKEL_RECORD(Expression, ignore_unknown_keys, VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(name, defaulted), VORNAKEL_FIELD(portrait_asset_id, defaulted))

struct StatusField {
  std::string name;
  double value = 0.0;
  std::optional<std::string> id;
  std::optional<double> max;
  // Bounds of the value; the status handler reads `min` and `max` from it.
  std::optional<codec::JsonObject> constraints;
  std::optional<bool> is_private;
};
VORNAKEL_RECORD(StatusField, ignore_unknown_keys, VORNAKEL_FIELD(name), VORNAKEL_FIELD(value),
                VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD(max, defaulted),
                VORNAKEL_FIELD(constraints, defaulted),
                VORNAKEL_FIELD_AS("private", is_private, defaulted))

struct PaletteEntry {
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> command;
  std::optional<std::string> kind;
  std::optional<std::string> expression_id;
};
VORNAKEL_RECORD(PaletteEntry, ignore_unknown_keys, VORNAKEL_FIELD(id, defaulted),
                VORNAKEL_FIELD(label, defaulted), VORNAKEL_FIELD(command, defaulted),
                VORNAKEL_FIELD(kind, defaulted), VORNAKEL_FIELD(expression_id, defaulted))

// `value` is text, not a number.
struct ParameterField {
  std::string name;
  std::string value;
  std::optional<std::string> id;
  std::optional<bool> is_private;
};
VORNAKEL_RECORD(ParameterField, ignore_unknown_keys, VORNAKEL_FIELD(name), VORNAKEL_FIELD(value),
                VORNAKEL_FIELD(id, defaulted), VORNAKEL_FIELD_AS("private", is_private, defaulted))

// Never an object of its own: always the keys beside a character input's `id`. The session
// stores each field but the avatar configuration as it was sent (the character's rules judge the
// stored record), so those keep what was sent.
struct CharacterFields {
  codec::AsSent<std::optional<std::string>> name;
  codec::AsSent<std::optional<std::string>> kind;
  codec::AsSent<std::optional<std::vector<StatusField>>> statuses;
  codec::AsSent<std::optional<std::vector<ParameterField>>> parameters;
  codec::AsSent<std::optional<std::vector<PaletteEntry>>> palette;
  codec::AsSent<std::optional<std::string>> sort_status_id;
  codec::AsSent<std::optional<double>> order;
  codec::AsSent<std::optional<std::string>> profile;
  codec::AsSent<std::optional<std::string>> portrait_asset_id;
  codec::AsSent<std::optional<std::string>> avatar_asset_id;
  codec::AsSent<std::optional<std::string>> avatar_set_id;
  std::optional<codec::JsonObject> avatar_config;
  codec::AsSent<std::optional<std::string>> sheet_url;
  codec::AsSent<std::optional<std::vector<Expression>>> expressions;
  codec::AsSent<std::optional<std::string>> dice_system;
  codec::AsSent<std::optional<std::string>> source_template_id;
  codec::AsSent<std::optional<std::uint64_t>> source_revision;
  codec::AsSent<std::optional<bool>> listed;
  codec::AsSent<std::optional<bool>> stowed;
  codec::AsSent<std::optional<std::vector<std::string>>> hud_status_ids;
  codec::AsSent<std::optional<std::vector<CharacterPrivateField>>> private_fields;
  codec::AsSent<std::optional<std::string>> secret_profile;
};
// The changes a character takes are character fields, each stored as sent; anything but an
// object of the fields a change may give is refused (an id, the template a character came from
// and its avatar configuration are no change).
namespace character_rules {
inline Refusal not_changeable() { return refusal("INVALID_FIELD", "変更できない項目です"); }
}  // namespace character_rules
VORNAKEL_RECORD(CharacterFields, ignore_unknown_keys, VORNAKEL_FIELD(name, optional),
                VORNAKEL_FIELD(kind, optional), VORNAKEL_FIELD(statuses, optional),
                VORNAKEL_FIELD(parameters, optional), VORNAKEL_FIELD(palette, optional),
                VORNAKEL_FIELD(sort_status_id, optional), VORNAKEL_FIELD(order, optional),
                VORNAKEL_FIELD(profile, optional), VORNAKEL_FIELD(portrait_asset_id, optional),
                VORNAKEL_FIELD(avatar_asset_id, optional),
                VORNAKEL_FIELD(avatar_set_id, optional),
                VORNAKEL_FIELD(avatar_config, optional, rule().at(2).when_given(character_rules::not_changeable())),
                VORNAKEL_FIELD(sheet_url, optional), VORNAKEL_FIELD(expressions, optional),
                VORNAKEL_FIELD(dice_system, optional),
                VORNAKEL_FIELD(source_template_id, optional,
                               rule().at(3).when_given(character_rules::not_changeable())),
                VORNAKEL_FIELD(source_revision, optional, rule().at(4).when_given(character_rules::not_changeable())),
                VORNAKEL_FIELD(listed, optional),
                VORNAKEL_FIELD(stowed, optional), VORNAKEL_FIELD(hud_status_ids, optional),
                VORNAKEL_FIELD(private_fields, optional),
                VORNAKEL_FIELD(secret_profile, optional))
VORNAKEL_RULES(CharacterFields, payload_rule()
                                    .at(1)
                                    .when_not_object(refusal("INVALID_COMMAND", "changesが必要です"))
                                    .when_unknown_key(character_rules::not_changeable()))

// Object form only: `id` and `audience` are read when met, the other keys after the last entry.
// A new character's audience is any value: the session judges and normalises it with its own
// answers.
struct CharacterInput {
  std::optional<std::string> id;
  std::optional<Json> audience;
  CharacterFields fields;
};
// A new character's document: a character input, each field as sent (the handler stores them
// but for the id and the avatar configuration, and takes the name only when it is text), and the
// audience as given, normalised before it is stored.
VORNAKEL_RECORD(CharacterInput, flatten<&Self::fields>(), VORNAKEL_FIELD(id, optional),
                VORNAKEL_FIELD(audience, optional, rule().null_is_value()))
VORNAKEL_RULES(CharacterInput, field_rule<&protocol::CharacterFields::name>().null_is_absent(), flattened_fields())

// The session reads the character's document from what was sent (nested, else the payload).
struct CharacterCreate {
  codec::AsSent<std::optional<CharacterInput>> character;
  CharacterInput top_level;
};
VORNAKEL_RECORD(CharacterCreate, flatten<&Self::top_level>(),
                VORNAKEL_FIELD(character, optional))
// character.create takes the new character nested under `character`, else the payload itself is
// the character; either is a document stored as sent (its fields are the character validation's
// to judge).
VORNAKEL_RULES(CharacterCreate, payload_rule().kept_whole())

// `changes` is an object even inside an array-form payload; the session stores each change as
// it was sent.
struct CharacterUpdate {
  std::string character_id;
  codec::AsSent<CharacterInput> changes;
};
// character.update names the character, and gives the changes as sent (they are stored as sent,
// and a key the rules do not change is refused with their own answer).
VORNAKEL_RECORD(CharacterUpdate, ignore_unknown_keys, VORNAKEL_FIELD(character_id, rule().required_text()),
                VORNAKEL_FIELD(changes))
VORNAKEL_RULES(CharacterUpdate)

struct CharacterRef {
  std::string character_id;
};
VORNAKEL_RECORD(CharacterRef, ignore_unknown_keys, VORNAKEL_FIELD(character_id))

// The session judges the mode's text itself (a game master's unknown mode, another player's mode
// other than adding), so it keeps the mode as sent.
struct CharacterStatus {
  std::string character_id;
  std::string status_id;
  double value = 0.0;
  codec::AsSent<std::optional<StatusMode>> mode;
};
// A status change reads the character, then the status (required of those who see the
// character's private side), the value (a number, else none) and the mode (a text, else none),
// each judged by the rules at its own point.
VORNAKEL_RECORD(CharacterStatus, ignore_unknown_keys, VORNAKEL_FIELD(character_id, rule().required_text()),
                VORNAKEL_FIELD(status_id), VORNAKEL_FIELD(value), VORNAKEL_FIELD(mode, defaulted))
VORNAKEL_RULES(CharacterStatus)

// The session judges a placement and a body pose itself and stores them as they were sent (a
// height written as an integer stays one).
struct CharacterAvatarPlace {
  std::string character_id;
  codec::AsSent<std::optional<std::array<double, 3>>> position;
  codec::AsSent<std::optional<std::array<double, 4>>> rotation;
};
VORNAKEL_RECORD(CharacterAvatarPlace, ignore_unknown_keys, VORNAKEL_FIELD(character_id, rule().at(2).required_text()),
                VORNAKEL_FIELD(position, defaulted), VORNAKEL_FIELD(rotation, defaulted))
VORNAKEL_RULES(CharacterAvatarPlace, unheld_rule("body").at(1).judged_as<Json>())

struct CharacterBodyCommand {
  std::string character_id;
  codec::AsSent<std::optional<PoseTransform>> body;
};
VORNAKEL_RECORD(CharacterBodyCommand, ignore_unknown_keys, VORNAKEL_FIELD(character_id, rule().required_text()),
                VORNAKEL_FIELD(body, defaulted))
VORNAKEL_RULES(CharacterBodyCommand)

struct CharacterRelease {
  codec::AsSent<std::optional<PoseTransform>> body;
};
VORNAKEL_RECORD(CharacterRelease, ignore_unknown_keys, VORNAKEL_FIELD(body, defaulted))
// The possession and placement rules judge the body pose, and a placement's position and
// rotation, and store them as sent (a null one is refused, not read as absent); a release names
// no character. A placement's record holds no body, yet a body it carries is judged and applied
// as every avatar command's: its rules name the key, whose value the handler takes as sent.
VORNAKEL_RULES(CharacterRelease)

}  // namespace vornakel::protocol
