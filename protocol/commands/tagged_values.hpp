#pragma once
// Entry point for the tagged values below a command and inside a world document: scene-enter
// actions, with the audiences they carry (records in protocol/payloads; the others are read
// through the codec).
//
// The reading mode matters in one place: buffered content (everything below a command's
// payload) also takes a variant's position as its tag, a tree read directly (a world
// document's collection entries) only its name. Edit operations only ever travel below a
// payload. Nesting (a timeline whose steps start timelines) is bounded by the reader's depth
// limit: too deep a value is refused with "recursion limit exceeded", never followed further.
#include "protocol/codec/codec.hpp"
#include "protocol/payloads/audience.hpp"
#include "protocol/payloads/automation_payloads.hpp"

namespace vornakel::protocol {

using codec::TreeMode;

inline codec::ReadResult<SceneEnterAction> read_scene_enter_action(const Json& value,
                                                                  TreeMode mode) {
  return codec::read_value<SceneEnterAction>(value, mode);
}

}  // namespace vornakel::protocol
