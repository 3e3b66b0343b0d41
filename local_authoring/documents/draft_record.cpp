#include "local_authoring/documents/draft_record.hpp"

#include "local_authoring/core/api_values.hpp"

namespace vornakel::local_authoring {

Json new_draft_record(std::string_view world_id, std::string_view draft_id, std::string_view name,
                      const Json& document, const support::Clock& clock) {
  Json draft = Json::object();
  draft["id"] = draft_id;
  draft["world_id"] = world_id;
  draft["owner"] = kLocalAuthor;
  draft["editors"] = Json::array();
  draft["name"] = name;
  draft["document"] = document;
  draft["draft_revision"] = std::uint64_t{0};
  draft["entity_revisions"] = Json::object();
  draft["operations"] = Json::object();
  draft["history"] = Json::array();
  draft["redo"] = Json::object();
  draft["leases"] = Json::object();
  draft["created_at"] = support::now_unix_millis(clock);
  return draft;
}

}  // namespace vornakel::local_authoring
