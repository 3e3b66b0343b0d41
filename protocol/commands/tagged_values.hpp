#pragma once
// Entry points for the tagged values below a command and inside a world document: edit
// operations, actions, scene-enter actions and audiences (records in protocol/payloads).
//
// The reading mode matters in one place: buffered content (everything below a command's
// payload) also takes a variant's position as its tag, a tree read directly (a world
// document's collection entries) only its name. Edit operations only ever travel below a
// payload. Nesting (a timeline whose steps start timelines) is bounded by the reader's depth
// limit: too deep a value is refused with "recursion limit exceeded", never followed further.
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/authoring_resource.hpp"
#include "protocol/payloads/automation_payloads.hpp"
#include "protocol/payloads/character_payloads.hpp"
#include "protocol/payloads/handout_payloads.hpp"

namespace vornakel::protocol {

using codec::TreeMode;

inline codec::ReadResult<EditOperation> read_edit_operation(const Json& value) {
  return codec::read_value<EditOperation>(value, TreeMode::buffered);
}
// The first failing element is the result; no part of the list is returned.
inline codec::ReadResult<std::vector<EditOperation>> read_edit_operations(const Json& value) {
  return codec::read_value<std::vector<EditOperation>>(value, TreeMode::buffered);
}

inline codec::ReadResult<Action> read_action(const Json& value, TreeMode mode) {
  return codec::read_value<Action>(value, mode);
}
inline codec::ReadResult<std::vector<Action>> read_actions(const Json& value, TreeMode mode) {
  return codec::read_value<std::vector<Action>>(value, mode);
}
inline codec::ReadResult<SceneEnterAction> read_scene_enter_action(const Json& value,
                                                                  TreeMode mode) {
  return codec::read_value<SceneEnterAction>(value, mode);
}
inline codec::ReadResult<Audience> read_audience(const Json& value, TreeMode mode) {
  return codec::read_value<Audience>(value, mode);
}

// A collection entry: object form only; keys it does not declare are kept unchanged.
inline codec::ReadResult<AuthoringResource> read_authoring_resource(const Json& value,
                                                                   TreeMode mode) {
  return codec::read_value<AuthoringResource>(value, mode);
}
// A character template or the `changes` of a character update: object form only.
inline codec::ReadResult<CharacterInput> read_character_input(const Json& value, TreeMode mode) {
  return codec::read_value<CharacterInput>(value, mode);
}
inline codec::ReadResult<HandoutInput> read_handout_input(const Json& value, TreeMode mode) {
  return codec::read_value<HandoutInput>(value, mode);
}

// The writers give the form the readers take back: the tag beside the record's keys, absent
// optional fields left out, floats kept as floats (null when not finite), keys in byte order.
inline Json write_edit_operation(const EditOperation& value) { return codec::write_value(value); }
inline Json write_action(const Action& value) { return codec::write_value(value); }
inline Json write_scene_enter_action(const SceneEnterAction& value) {
  return codec::write_value(value);
}
inline Json write_audience(const Audience& value) { return codec::write_value(value); }
inline Json write_authoring_resource(const AuthoringResource& value) {
  return codec::write_value(value);
}
inline Json write_character_input(const CharacterInput& value) {
  return codec::write_value(value);
}
inline Json write_handout_input(const HandoutInput& value) { return codec::write_value(value); }

}  // namespace vornakel::protocol
