#pragma once
// The access snapshot: the part of a hosted state that decides who may see what and which assets
// it refers to. Transforms, geometry and free values are left out, so two snapshots of one session
// are equal exactly when nothing access-relevant changed between them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "domain/browser_host/host_records.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// An object of the 19 snapshot keys; never fails, whatever the state holds.
Json access_snapshot_of_state(const Json& state);
// Nothing for scalars and for arrays and objects that keep no entry.
std::optional<Json> access_projection_of_value(const Json& value);
std::optional<std::pair<std::string, Json>> access_projection_of_entry(std::string_view key, const Json& value);
// Brings `slot`, stored beside a map's entry (`present` when it holds a projection), to the
// entry's projection, projecting again only the members that differ from it; whether it changed.
bool access_reproject_entry(std::string_view key, const Json& value, Json& slot, bool& present);
// The value names an asset somewhere: an asset id or reference, a list of them, or an image link
// in a Markdown body.
bool json_references_assets(const Json& value);
// The members beside the chat, the document, the objects and the people whose writes the host
// hears for the snapshot (HeardWrites::followed_replaced, followed_entries).
std::span<const std::string_view> access_followed_members();
// Stores the snapshot of the host's state when it differs from the stored one, with the state
// revision it changed at.
void refresh_access_snapshot(BrowserHost& host);

}  // namespace vornakel::domain
