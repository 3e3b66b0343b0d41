#include "domain/browser_host/item_reclaim_pending.hpp"

namespace vornakel::domain {

// The reclaim itself belongs to the item recovery of the browser host; until it lands here the
// request is refused, never acknowledged.
DomainResult<Json> reclaim_item_command(Json& state, const Json& participant, std::string_view object_id,
                                        std::int64_t now, bool gm_only, ReclaimOrigin origin) {
  (void)state, (void)participant, (void)object_id, (void)now, (void)gm_only, (void)origin;
  return std::unexpected(domain_error("UNSUPPORTED_ACTION", "未対応Action: item.reclaim"));
}

}  // namespace vornakel::domain
