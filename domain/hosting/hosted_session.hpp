#pragma once
// The host of a preview session run in the authoring tool's own page: opening it on a session
// state, replacing its state by a newer copy of the same session, the structural check every
// hosted state passes, and the entry through which a participant's operation reaches the
// session domain. The caller holds the host for exclusive use.
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/domain_error.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// True when the value carries Lua at any depth: script collections, script ids, Lua predicates
// or a "lua_scripts" collection edit. Members under "checkpoints" are never looked at.
bool value_holds_lua(const Json& value);

// Without server features the state must hold no Lua and only area shapes the host can test.
DomainResult<void> validate_state_for_browser_host(const Json& state, bool allow_server_features);
DomainResult<BrowserHost> open_browser_host(Json state, bool allow_server_features);
// On failure the host keeps its state and records; only its lighting key cache is emptied.
DomainResult<void> replace_browser_host_state(BrowserHost& host, Json state);
// The operation's ack, or why it was refused.
DomainResult<Json> submit_browser_host_operation(BrowserHost& host, std::string_view identity_id,
                                                 const Json& operation, std::int64_t now, bool motion_preapproved,
                                                 support::RandomSource& random = support::OsRandomSource::instance());
// The same for an operation its caller has already read as a session command (the local preview
// refuses a malformed one before the host is asked): the host reads it no more.
DomainResult<Json> submit_browser_host_operation(BrowserHost& host, std::string_view identity_id,
                                                 const Json& operation, std::optional<protocol::SessionCommand> read,
                                                 std::int64_t now, bool motion_preapproved,
                                                 support::RandomSource& random = support::OsRandomSource::instance());
// Another participant of the hosted session, joined on the session's own join rules; gives its
// record. A refused join leaves the hosted state as it was.
DomainResult<Json> join_browser_host_participant(BrowserHost& host, std::string_view identity_id,
                                                 std::string_view display_name, std::string_view role,
                                                 support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::domain
