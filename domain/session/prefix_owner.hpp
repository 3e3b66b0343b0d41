#pragma once
// Which owner a session command type's prefix hands it to. One rule, asked wherever a command is
// told apart by its prefix: when its payload is read (a type of the items' prefix that names no
// command is still read as a stored item), when it is routed, and by the checks the application
// runs or leaves out after it (the audience check after an edit, the stored items' check for
// anything but an item command).
//
// Prefixes are compared as bytes and hold their dot, so "item" alone or "itemX.drop" is owned by
// none of them; the prefix alone ("lease.", "dice.") is its owner's.
#include <string_view>

namespace vornakel::domain {

enum class PrefixOwner {
  none,     // the game commands
  items,    // "item."
  editing,  // "edit."
  leases,   // "lease."
  chat,     // "chat.", "dice.", "channel."
};

constexpr PrefixOwner prefix_owner(std::string_view type) {
  if (type.starts_with("item.")) return PrefixOwner::items;
  if (type.starts_with("edit.")) return PrefixOwner::editing;
  if (type.starts_with("lease.")) return PrefixOwner::leases;
  if (type.starts_with("chat.") || type.starts_with("dice.") || type.starts_with("channel.")) return PrefixOwner::chat;
  return PrefixOwner::none;
}

}  // namespace vornakel::domain
