/*
 * Applies the transforms measured for an arrangement request to a draft and remembers the answer
 * under the request's operation id. The locked cycle takes the project lock, reloads the state,
 * looks for a stored answer, and only then checks and applies the operations to a copy of the
 * draft. The new draft, the active draft id and the replay record go into one commit, so a
 * repeated request finds its answer exactly when the change was kept. A failed commit is followed
 * by a reload of the session.
 */
#include "local_authoring/editing/draft_arrangement.hpp"

#include <algorithm>
#include <set>

#include "domain/admission/draft_operation.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/editing/operation_keys.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr std::string_view only_transforms_message = "要求した物体の位置・回転・大きさだけを更新できます。";

// One shared answer for an operation that reaches beyond a requested object's transform, whatever
// the particular reason.
CodeMessageError only_transforms() { return invalid_request_error(std::string(only_transforms_message)); }

// Empty when the revision is absent or not an integer, which the caller treats like a stale
// revision.
std::optional<std::uint64_t> revision_of(const Json& draft) {
  const Json* revision = support::json_member(draft, "draft_revision");
  if (revision == nullptr || !revision->is_number_integer()) return std::nullopt;
  return support::json_u64(*revision);
}

// One operation's target, when the operation is one the request allows.
Result<std::string, CodeMessageError> check_operation(const Json& operation, const ArrangeRequest& request,
                                                      const Json& document, const std::set<std::string>& earlier) {
  if (!operation.is_object() || operation.empty()) return std::unexpected(invalid_request_error("配置結果の対象がありません。"));
  const Json* target = support::json_member(operation, "target_object_id");
  const std::string* id = target != nullptr ? support::json_string(*target) : nullptr;
  const Json* type = support::json_member(operation, "type");
  const std::string* type_text = type != nullptr ? support::json_string(*type) : nullptr;
  if (id == nullptr || type_text == nullptr || *type_text != "object.set_transform") return std::unexpected(only_transforms());
  // `earlier` holds the targets already accepted in this batch, so an object can be transformed at
  // most once per request.
  if (std::find(request.object_ids.begin(), request.object_ids.end(), *id) == request.object_ids.end() ||
      earlier.contains(*id))
    return std::unexpected(only_transforms());
  // The root object is refused even when the request names it.
  const Json* root = support::json_member(document, "root_object_id");
  if (root != nullptr && root->is_string() && *support::json_string(*root) == *id) return std::unexpected(only_transforms());
  const Json* objects = support::json_member(document, "objects");
  const Json* object = objects != nullptr ? support::json_member(*objects, *id) : nullptr;
  if (object == nullptr || object->is_null()) return std::unexpected(only_transforms());
  // An operation may carry these three members and nothing else, so no other change can ride along
  // in the batch.
  for (auto it = operation.begin(); it != operation.end(); ++it) {
    if (it.key() != "target_object_id" && it.key() != "transform" && it.key() != "type") return std::unexpected(only_transforms());
  }
  // A missing transform is handed to the validator as null, so its error text is the one reported.
  const Json* transform = support::json_member(operation, "transform");
  const Json none;
  if (auto valid = validation::validate_transform_value(transform != nullptr ? *transform : none); !valid)
    return std::unexpected(invalid_request_error(valid.error()));
  return *id;
}

// `changed` is an ordered set, so the ids come out sorted, not in the order of the request.
Json arrangement_result(const ArrangeRequest& request, std::uint64_t revision, const std::set<std::string>& changed,
                        Json ack) {
  Json result = Json::object();
  result["operation_id"] = request.operation_id;
  result["source_draft_revision"] = request.draft_revision;
  result["draft_revision"] = revision;
  Json ids = Json::array();
  for (const auto& id : changed) ids.push_back(id);
  result["changed_object_ids"] = std::move(ids);
  result["ack"] = std::move(ack);
  result["replayed"] = false;
  return result;
}

}  // namespace

// Leaves out the draft id, revision, operation id and scene id.
Arrangement clone_arrange_request(const ArrangeRequest& request) {
  return Arrangement{request.mode, request.object_ids, request.axis, request.anchor, request.surface_object_ids};
}

Result<std::optional<Json>, CodeMessageError> replay_arrange_operation(const ProjectSession& session,
                                                                      const ArrangeRequest& request) {
  const std::string key = draft_arrangement_operation_key(request.draft_id, request.operation_id);
  const Json* record = support::json_member(session.state.save_operations, key);
  if (record == nullptr) return std::optional<Json>();
  const Json* stored_request = support::json_member(*record, "request");
  const Json none;
  // The whole request is compared, including `draft_revision` and `scene_id`: reusing an operation
  // id with only a newer revision is a mismatch, not a replay.
  if (!support::json_equal(protocol::codec::write_value(request), stored_request != nullptr ? *stored_request : none)) {
    return std::unexpected(new_code_message_error("operation_mismatch", "同じ配置操作IDの内容を変更できません。"));
  }
  const Json* stored_result = support::json_member(*record, "result");
  Json result = stored_result != nullptr ? *stored_result : Json();
  if (!result.is_object()) result = Json::object();
  // The record was stored with `replayed` false; only this copy is flipped.
  result["replayed"] = true;
  return std::optional<Json>(std::move(result));
}

Result<std::optional<Json>, CodeMessageError> check_arrange_replay_locked(ProjectSession& session,
                                                                         const ArrangeRequest& request) {
  // The lock is released on return, so an empty answer can be out of date by the time the
  // operations arrive; arrange_objects_in_draft looks again under its own lock.
  const ProjectLock lock = TRY(lock_project_folder(session.root));
  TRY(reload_session_state(session));
  return replay_arrange_operation(session, request);
}

Result<ArrangedDraft, CodeMessageError> apply_arrangement(const ArrangeRequest& request, const Json& draft,
                                                          const std::vector<Json>& operations) {
  // The operations were measured against the revision named in the request, so a draft at any
  // other revision is refused before they are looked at.
  const auto revision = revision_of(draft);
  if (!revision || *revision != request.draft_revision) {
    return std::unexpected(
        new_code_message_error("conflict", "描画中に下書きが更新されました。読み直してから配置してください。"));
  }
  // 128 operations pass, 129 are refused.
  if (operations.size() > 128) return std::unexpected(invalid_request_error("配置結果が上限を超えています。"));
  const Json* document = support::json_member(draft, "document");
  const Json empty = Json::object();
  std::set<std::string> changed;
  for (const Json& operation : operations) {
    // The set is passed in as it stands before this target joins it. One refused operation ends
    // the whole request, with the draft still untouched.
    changed.insert(TRY(check_operation(operation, request, document != nullptr ? *document : empty, changed)));
  }
  // Nothing to move is a success: the draft and its revision stay the same, the id list is empty
  // and `ack` is null. The caller still records and commits it.
  if (operations.empty()) return ArrangedDraft{draft, arrangement_result(request, *revision, changed, Json())};

  // All transforms travel as one "edit.batch" command under the request's own operation id.
  Json command = Json::object();
  command["operation_id"] = request.operation_id;
  command["type"] = "edit.batch";
  Json payload = Json::object();
  payload["operations"] = Json(operations);
  command["payload"] = std::move(payload);
  // Built from the draft as it is now, for the changed objects only.
  command["preconditions"] = object_revision_preconditions(changed, draft);
  const auto read = domain::read_draft_command(command);
  if (!read) return std::unexpected(invalid_request_error(read.error().to_string()));
  // Applied to a copy, so a refusal halfway leaves the caller's draft as it was.
  Json arranged = draft;
  auto ack = domain::apply_draft_operation(arranged, kLocalAuthor, command, *read,
                                           static_cast<std::int64_t>(support::now_unix_millis()));
  if (!ack) return std::unexpected(api_error_from_domain(ack.error()));
  // Read back from the edited draft, so the result reports the revision the edit left there, or
  // the old one if none can be read.
  const std::uint64_t new_revision = revision_of(arranged).value_or(*revision);
  return ArrangedDraft{std::move(arranged), arrangement_result(request, new_revision, changed, std::move(*ack))};
}

Result<Json, CodeMessageError> arrange_objects_in_draft(ProjectSession& session, const ArrangeRequest& request,
                                                        const std::vector<Json>& operations) {
  const ProjectLock lock = TRY(lock_project_folder(session.root));
  TRY(reload_session_state(session));
  // Must come before the revision check in apply_arrangement. A retry of a request made at
  // revision 7 still says 7 after the first run moved the draft on, and would otherwise be
  // answered with a conflict.
  if (auto stored = TRY(replay_arrange_operation(session, request))) return std::move(*stored);
  const Json* draft = support::json_member(session.state.drafts, request.draft_id);
  if (draft == nullptr || !draft->is_object()) return std::unexpected(not_found_error(request.draft_id));
  // `draft` points into the session state, so it is read in full here, before the next statement
  // overwrites that entry.
  ArrangedDraft arranged = TRY(answer_without_exceptions([&] { return apply_arrangement(request, *draft, operations); }));
  session.state.drafts[request.draft_id] = std::move(arranged.draft);
  session.state.active_draft_id = request.draft_id;
  Json record = Json::object();
  record["request"] = protocol::codec::write_value(request);
  // Copied, not moved, because the same result is returned after the commit.
  record["result"] = arranged.result;
  session.state.save_operations[draft_arrangement_operation_key(request.draft_id, request.operation_id)] = std::move(record);
  // Until this succeeds the new draft and its record exist only in memory. On failure the caller
  // gets the commit's error; the outcome of the reload is dropped.
  if (auto committed = commit_project_session(session); !committed) {
    // The files are as they were before the commit: reading them again undoes the change.
    session.known_files.reset();
    (void)reload_project_session(session);
    return std::unexpected(std::move(committed).error());
  }
  return std::move(arranged.result);
}

}  // namespace vornakel::local_authoring
