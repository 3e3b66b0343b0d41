#pragma once
// Trying an event or a manual gimmick on a session, and reporting what it would change; the run
// works on the session itself and is put back after.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "domain/projection/kept_message_ids.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// {"ok": true, "changes", "logs", "pending_dice_count"}, or {"ok": false, "changes": [],
// "logs": [], "error"} when the run is refused. A manual run of a gimmick the document doesn't
// hold is refused with `NOT_FOUND` naming it. The given state is left as it was.
DomainResult<Json> preview_automation_event(Json& state, std::string_view identity, const Json& event,
                                            std::int64_t now_ms);

// The event without its members whose names begin with "_"; the run adds its own.
Json strip_internal_event_keys(Json event);
// The log entries a run appended after the first `logs_before` ones, as the member's view shows
// them (newest first). `work` is left as it was. With `message_ids`, the entries' source messages
// are found from it (brought up to date first).
DomainResult<Json> collect_run_logs(Json& work, std::size_t logs_before, std::string_view identity,
                                    KeptMessageIds* message_ids = nullptr);

}  // namespace vornakel::domain
