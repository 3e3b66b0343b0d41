#pragma once
// Where a timeline step may carry `sync_with_previous_effect`: on the first step of a later
// time, right after a time that plays exactly one screen effect. Examines the automations of a
// document and the automations that a draft command's `operations` upsert. Each check answers
// nothing or the first broken rule's message; they differ only in the asset table consulted.
#include <optional>
#include <string>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// For an operation upserting into "automations" (or "automation.upsert"), the automation.
const Json* automation_entity_of_upsert_operation(const Json& operation);

// Each automation is judged on its own (a save asks only the automations it rewrote: see
// check_rewritten_entries_project_refs).
std::optional<std::string> check_automation_effect_sync(const Json& value, const Json& project_assets);
std::optional<std::string> check_archive_automation_effect_sync(const Json& value, const Json& archive_assets);
std::optional<std::string> check_imported_automation_effect_sync(const Json& value, const Json& imported_assets);

}  // namespace vornakel::local_authoring
