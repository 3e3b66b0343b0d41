#include "local_authoring/api/draft_follow.hpp"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "domain/editing/edit_errors.hpp"
#include "domain/editing/history.hpp"
#include "local_authoring/core/api_error.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;
using Entity = std::pair<std::string, std::string>;  // collection, id

constexpr std::string_view kSinceMessage = "sinceには下書きの版を0以上の整数で指定してください。";

// What the acknowledgement of the command that made a revision says of it: its history entry,
// and the ids of the entities it wrote (an edit writes some that end as they were: it raises
// their revisions all the same, while the history keeps only those that changed).
struct RevisionMade {
  std::string history_id;
  const Json* written = nullptr;
};

// Those of each revision after `since` up to `current`, by the acknowledgements of the operation
// log; nullopt when a revision has none (a lease command raises no revision, so it never stands
// in for one).
std::optional<std::map<std::uint64_t, RevisionMade>> revisions_made(const Json& draft, std::uint64_t since,
                                                                      std::uint64_t current) {
  std::map<std::uint64_t, RevisionMade> made;
  const Json& operations = member_or_null(draft, "operations");
  if (operations.is_object())
    for (const auto& [key, recorded] : operations.items()) {
      const Json& ack = member_or_null(recorded, "ack");
      const std::optional<std::uint64_t> revision = support::json_u64_member(ack, "draft_revision");
      if (!revision || *revision <= since || *revision > current) continue;
      const Json& result = member_or_null(ack, "result");
      if (const std::string* id = support::json_string_member(result, "history_id"))
        made.emplace(*revision, RevisionMade{*id, support::json_member(result, "changed")});
    }
  if (made.size() != current - since) return std::nullopt;
  return made;
}

// The entities an id an edit wrote names: the entries of that id in the document's collections,
// else the document's own member of that name.
void add_written_entities(const Json& document, const std::string& id, std::set<Entity>& entities) {
  bool found = false;
  if (document.is_object())
    for (const auto& [collection, entries] : document.items())
      if (entries.is_object() && entries.contains(id)) {
        entities.emplace(collection, id);
        found = true;
      }
  if (!found && support::json_member(document, id) != nullptr) entities.emplace("document", id);
}

// The entities the history entries of the revisions changed (with the objects an edit of a
// scene's overrides came from) and those their commands wrote; nullopt when an entry is no longer
// in the history.
std::optional<std::set<Entity>> entities_of_revisions(const Json& draft, const std::map<std::uint64_t, RevisionMade>& made) {
  std::set<std::string> wanted;
  std::set<Entity> entities;
  const Json& document = member_or_null(draft, "document");
  for (const auto& [revision, what] : made) {
    wanted.insert(what.history_id);
    if (what.written != nullptr && what.written->is_array())
      for (const Json& id : *what.written)
        if (const std::string* text = support::json_string(id)) add_written_entities(document, *text, entities);
  }
  const Json& history = member_or_null(draft, "history");
  if (history.is_array())
    for (std::size_t i = history.size(); i-- > 0 && !wanted.empty();) {
      const std::string* id = support::json_string_member(history[i], "id");
      if (id == nullptr || wanted.erase(*id) == 0) continue;
      const Json& changes = member_or_null(history[i], "changes");
      if (!changes.is_array()) return std::nullopt;
      for (const Json& change : changes) {
        const std::string* collection = support::json_string_member(change, "collection");
        const std::string* entity = support::json_string_member(change, "id");
        if (collection == nullptr || entity == nullptr) return std::nullopt;
        entities.emplace(*collection, *entity);
        const Json& origins = member_or_null(change, "origin_object_ids");
        if (origins.is_array())
          for (const Json& origin : origins)
            if (const std::string* object = support::json_string(origin)) entities.emplace("objects", *object);
      }
    }
  if (!wanted.empty()) return std::nullopt;
  return entities;
}

}  // namespace

Json draft_changes_since(const Json& draft, std::uint64_t since) {
  const std::optional<std::uint64_t> current = support::json_u64(member_or_null(draft, "draft_revision"));
  Json answer = Json::object();
  answer["since"] = since;
  answer["draft_revision"] = current ? Json(*current) : member_or_null(draft, "draft_revision");
  const auto whole = [&] {
    answer["whole"] = true;
    return answer;
  };
  // A revision ahead of the draft's is one of another draft that stood here.
  if (!current || *current < since) return whole();
  const auto made = revisions_made(draft, since, *current);
  if (!made) return whole();
  auto entities = entities_of_revisions(draft, *made);
  if (!entities) return whole();
  // Every edit refreshes the capabilities the document declares, which its history leaves out.
  if (!entities->empty()) entities->emplace("document", "feature_declarations");

  const Json& document = member_or_null(draft, "document");
  const Json& revisions = member_or_null(draft, "entity_revisions");
  Json changes = Json::array();
  Json entity_revisions = Json::object();
  for (const auto& [collection, id] : *entities) {
    Json change{{"collection", collection}, {"id", id}};
    const Json* value = collection == "document" ? support::json_member(document, id)
                                                 : support::json_member(member_or_null(document, collection), id);
    if (value != nullptr)
      change["value"] = *value;
    else if (collection == "document")
      change["value"] = nullptr;
    else
      change["removed"] = true;
    changes.push_back(std::move(change));
    const std::string key = domain::entity_type_of_collection(collection) + ":" + id;
    if (const Json* revision = support::json_member(revisions, key)) entity_revisions[key] = *revision;
  }
  answer["changes"] = std::move(changes);
  answer["entity_revisions"] = std::move(entity_revisions);
  return answer;
}

Result<std::optional<std::uint64_t>, CodeMessageError> since_revision_in_query(std::string_view query) {
  static constexpr std::string_view name = "since=";
  std::size_t at = 0;
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    if (pair.starts_with(name)) {
      const std::string_view digits = pair.substr(name.size());
      std::uint64_t revision = 0;
      const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
      if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size())
        return std::unexpected(invalid_request_error(std::string(kSinceMessage)));
      return revision;
    }
    at = end + 1;
  }
  return std::nullopt;
}

Result<Json, CodeMessageError> read_draft_changes(const ProjectSession& session, std::string_view draft_id,
                                                  std::string_view query) {
  const std::optional<std::uint64_t> since = TRY(since_revision_in_query(query));
  if (!since) return std::unexpected(invalid_request_error(std::string(kSinceMessage)));
  const Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  return draft_changes_since(*draft, *since);
}

}  // namespace vornakel::local_authoring
