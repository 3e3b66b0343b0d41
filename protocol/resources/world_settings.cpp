/*
 * Accepts settings in two steps: the codec must read the value as the record, then the name must
 * pass the byte check.
 */
#include "protocol/resources/world_settings.hpp"

#include <algorithm>

namespace vornakel::protocol {

bool is_dice_system_name(std::string_view name) {
  // all_of holds for an empty range, so emptiness needs its own test.
  return !name.empty() && name.size() <= 128 && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == ':' || c == '-';
  });
}

std::optional<WorldSettings> read_world_settings(const Json& settings) {
  auto read = codec::read_value<WorldSettings>(settings, codec::TreeMode::direct);
  if (!read || !is_dice_system_name(read->dice_system)) return std::nullopt;
  return std::move(*read);
}

}  // namespace vornakel::protocol
