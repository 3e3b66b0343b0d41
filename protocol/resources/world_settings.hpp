#pragma once
// A world's settings: the dice system its rolls use, and nothing else.
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol {

struct WorldSettings {
  std::string dice_system;
};
VORNAKEL_RECORD(WorldSettings, refuse_unknown_keys, VORNAKEL_FIELD(dice_system))

// A dice system is named by 1 to 128 bytes of ASCII letters, digits and `._:-`.
bool is_dice_system_name(std::string_view name);

// The settings a settings value holds; none when it is not an object of that one member or
// the name is not a dice system's.
std::optional<WorldSettings> read_world_settings(const Json& settings);

}  // namespace vornakel::protocol
