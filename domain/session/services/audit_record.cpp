/*
 * Builds one audit record and puts it at the end of the state's list.
 */
#include "domain/session/services/audit_record.hpp"

#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_member_slot.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

void append_audit_record(Json& state, const Json& actor, std::string_view kind, Json data, std::int64_t at,
                         support::RandomSource& random) {
  if (!state.is_object()) return;
  Json& audit = support::json_member_slot(state, "audit");
  // A work under way noted at its start whether the list was missing, null or how long it was, so
  // a refusal undoes this and the append without a notice.
  if (audit.is_null()) audit = Json::array();
  // Leaving here draws no random id.
  if (!audit.is_array()) return;
  Json record = support::JsonObjectBuilder()
                    .add("actor", member_or_null(actor, "id"))
                    .add("at", at)
                    .add("data", std::move(data))
                    .add("epoch", member_or_null(state, "state_epoch"))
                    .add("id", new_prefixed_id("audit", random))
                    .add("kind", kind)
                    .take();
  audit.push_back(std::move(record));
}

}  // namespace vornakel::domain
