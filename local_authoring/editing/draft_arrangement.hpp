#pragma once
// Objects aligned, spaced or grounded from what the renderer measured: the request, its replay
// record under the draft's arrangement key, and the renderer's operations checked and applied
// to the draft as one edit batch of the local author, committed with the replay record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "local_authoring/project/project_folder.hpp"
#include "protocol/codec/codec.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct Arrangement {
  std::string mode;
  std::vector<std::string> object_ids;
  std::optional<std::string> axis;
  std::optional<std::string> anchor;
  std::optional<std::vector<std::string>> surface_object_ids;
};
VORNAKEL_RECORD(Arrangement, ignore_unknown_keys,
                VORNAKEL_FIELD(mode),
                VORNAKEL_FIELD(object_ids),
                VORNAKEL_FIELD(axis, optional),
                VORNAKEL_FIELD(anchor, optional),
                VORNAKEL_FIELD(surface_object_ids, optional))

// The arguments of arrange_objects.
struct ArrangeRequest {
  std::string draft_id;
  std::uint64_t draft_revision = 0;
  std::string operation_id;
  std::optional<std::string> scene_id;
  std::string mode;
  std::vector<std::string> object_ids;
  std::optional<std::string> axis;
  std::optional<std::string> anchor;
  std::optional<std::vector<std::string>> surface_object_ids;
};
// The array form needs the first six members; the last three may be left off.
VORNAKEL_RECORD(ArrangeRequest, refuse_unknown_keys,
                VORNAKEL_FIELD(draft_id),
                VORNAKEL_FIELD(draft_revision),
                VORNAKEL_FIELD(operation_id),
                VORNAKEL_FIELD(scene_id, optional),
                VORNAKEL_FIELD(mode),
                VORNAKEL_FIELD(object_ids),
                VORNAKEL_FIELD(axis, defaulted),
                VORNAKEL_FIELD(anchor, defaulted),
                VORNAKEL_FIELD(surface_object_ids, defaulted))

// The part of a request that travels to the capture page.
Arrangement clone_arrange_request(const ArrangeRequest& request);

struct ArrangedDraft {
  Json draft;
  Json result;
};

// The stored result (with `replayed` true), none when the key holds nothing, or
// `operation_mismatch` for another request under the same key. The project lock is held.
Result<std::optional<Json>, CodeMessageError> replay_arrange_operation(const ProjectSession& session,
                                                                      const ArrangeRequest& request);
// The replay check under its own hold of the project lock, after a reload.
Result<std::optional<Json>, CodeMessageError> check_arrange_replay_locked(ProjectSession& session,
                                                                         const ArrangeRequest& request);
// Checks the renderer's operations against the request and the draft and applies them.
Result<ArrangedDraft, CodeMessageError> apply_arrangement(const ArrangeRequest& request, const Json& draft,
                                                          const std::vector<Json>& operations);
// The whole locked cycle: replay, apply, store the replay record, commit.
Result<Json, CodeMessageError> arrange_objects_in_draft(ProjectSession& session, const ArrangeRequest& request,
                                                        const std::vector<Json>& operations);

}  // namespace vornakel::local_authoring
