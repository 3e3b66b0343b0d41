#include "domain/session/services/audit_record.hpp"

#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

void append_audit_record(Json& state, const Json& actor, std::string_view kind, Json data, std::int64_t at,
                         support::RandomSource& random) {
  if (!state.is_object()) return;
  Json& audit = state["audit"];
  if (audit.is_null()) audit = Json::array();
  if (!audit.is_array()) return;
  Json record{{"actor", member_or_null(actor, "id")},
              {"at", at},
              {"data", std::move(data)},
              {"epoch", member_or_null(state, "state_epoch")},
              {"id", new_prefixed_id("audit", random)},
              {"kind", kind}};
  audit.push_back(std::move(record));
}

}  // namespace vornakel::domain
