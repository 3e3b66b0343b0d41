#pragma once
// Where a linked project stands: its local versions, the versions of the linked web world,
// which of them correspond, and whether a push still waits for its outcome.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "authoring/client/authoring_error.hpp"
#include "authoring/sync/web_link.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::authoring {

// A version (local or web) or a web world.
struct Item {
  std::string id;
  std::string name;
  std::int64_t created_at = 0;
};
VORNAKEL_RECORD(Item, ignore_unknown_keys,
                VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(created_at))

// What a sync action knows of the linked web world.
struct WebWorldState {
  Item world;
  std::vector<Item> versions;  // newest first
  bool can_export = false;
};

// A project folder opened for a sync action: its link (held under the lock when the action
// changes it), the link's content, the local versions newest first, and the folder.
struct LinkedProject {
  WebLinkHandle handle;
  std::optional<Link> link;
  std::vector<Item> local_versions;
  std::filesystem::path folder;
};

AuthoringClientError invalid_response_error();
AuthoringClientError login_required_error();
AuthoringClientError account_mismatch_error();

Result<Item, AuthoringClientError> parse_web_item(const Json& value);
// The member `versions` of an object, newest first: by created_at, then by id, both descending.
Result<std::vector<Item>, AuthoringClientError> parse_version_list(const Json& value);
// The reply of GET /api/worlds/{id}.
Result<WebWorldState, AuthoringClientError> parse_web_world_state(const Json& value);

Json item_json(const Item& item);
Json build_sync_status(const std::vector<Item>& local_versions, const std::optional<Link>& link,
                       const std::optional<WebWorldState>& state);

Result<Item, AuthoringClientError> select_web_version(const WebWorldState& state,
                                                      const std::optional<std::string>& version_id);

// Records an import's reply (or the answer to a query for an earlier push) in the link file
// and returns the new status; a reply that does not belong to the pending push changes nothing.
Result<Json, AuthoringClientError> parse_push_result(LinkedProject& project, const Json& reply,
                                                     std::optional<WebWorldState> state);

Result<local_authoring::ProjectSession, AuthoringClientError> open_linked_project(const LinkedProject& project);

AuthoringClientError project_error_to_authoring_error(const CodeMessageError& error);

}  // namespace vornakel::authoring
