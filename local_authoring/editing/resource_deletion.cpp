/*
 * Removes a draft or a version from the project state and keeps the answer under a key built from
 * the operation id. Both deletions first build a small request object and look for a stored answer
 * to it; without one they check the target, compact old entries, remove the record and store the
 * new answer. Compaction runs on the repeat path too, but not when the request fails.
 */
#include "local_authoring/editing/resource_deletion.hpp"

#include <optional>
#include <string>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/core/tree_release.hpp"
#include "support/canonical_json.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

// None when nothing is stored under the key; the stored answer for the same body.
Result<std::optional<Json>, CodeMessageError> replay_deletion(const Json& save_operations, const std::string& key,
                                                              const Json& request) {
  // The operation id alone makes the key, so the stored body tells a true repeat from the same id
  // used for another target: "delete-draft:op1" sent first for draft a and then for draft b ends
  // in operation_mismatch.
  const Json* entry = support::json_member(save_operations, key);
  if (entry == nullptr) return std::nullopt;
  if (!support::json_equal(member_or_null(*entry, "body"), request))
    return std::unexpected(new_code_message_error("operation_mismatch", "同じ削除操作の対象や内容を変更できません。"));
  return std::optional<Json>(member_or_null(*entry, "result"));
}

// Called after the erase, so active_draft_id in the answer is the draft that is active now, or
// null when none is left. A later repeat gets this stored value even if the active draft has
// changed since.
Json record_deletion_result(ProjectState& state, const std::string& key, Json request, std::string_view removed_id) {
  Json result{{"ok", true},
              {"deleted_id", removed_id},
              {"active_draft_id", state.active_draft_id.empty() ? Json(nullptr) : Json(state.active_draft_id)}};
  state.save_operations[key] = Json{{"body", std::move(request)}, {"result", result}};
  return result;
}

}  // namespace

void compact_save_operation_bodies(ProjectState& state) {
  if (!state.save_operations.is_object()) return;
  for (auto& [key, entry] : state.save_operations.items()) {
    const Json* body = support::json_member(entry, "body");
    // Deletion requests hold no document, so their entries keep their body and replay_deletion can
    // still compare it.
    if (body == nullptr || !body->is_object() || !body->contains("document")) continue;
    // body points into entry, so the digest is taken before the entry is changed.
    std::string hash = support::canonical_json_digest(*body);
    entry["body_hash"] = std::move(hash);
    entry.erase("body");
  }
}

Result<Json, CodeMessageError> delete_local_draft(ProjectState& state, std::string_view draft_id, const Json& body) {
  const std::string operation_id = TRY(require_text_field(body, "operation_id", 160));
  const Json& expected = member_or_null(body, "expected_draft_revision");
  // A fraction, a text or a missing member gives no revision and is refused here, before the
  // stored answers are searched.
  const auto revision = expected.is_number_integer() ? support::json_u64(expected) : std::nullopt;
  if (!revision) return std::unexpected(invalid_request_error("削除する下書きのリビジョンを指定してください。"));
  const std::string key = "delete-draft:" + operation_id;
  Json request{{"draft_id", draft_id}, {"expected_draft_revision", *revision}};
  if (auto stored = TRY(replay_deletion(state.save_operations, key, request))) {
    compact_save_operation_bodies(state);
    return std::move(*stored);
  }
  const Json* draft = support::json_member(state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  const Json& current = member_or_null(*draft, "draft_revision");
  const auto current_revision = current.is_number_integer() ? support::json_u64(current) : std::nullopt;
  // A stored draft without a usable revision yields nullopt, which never equals the revision
  // given, so it ends as a conflict.
  if (current_revision != revision)
    return std::unexpected(new_code_message_error("conflict", "下書きが更新されています。読み直してから削除してください。"));
  compact_save_operation_bodies(state);
  // The tree is moved out first, leaving the erase with an emptied record; draft and current must
  // not be read after this line.
  release_tree_later(std::move(*support::json_member(state.drafts, draft_id)));
  state.drafts.erase(std::string(draft_id));
  // Only the deletion of the active draft moves the choice: it falls to the first remaining key,
  // or to the empty string when no draft is left.
  if (state.active_draft_id == draft_id)
    state.active_draft_id = state.drafts.empty() ? std::string() : state.drafts.begin().key();
  return record_deletion_result(state, key, std::move(request), draft_id);
}

Result<Json, CodeMessageError> delete_local_version(ProjectState& state, std::string_view version_id, const Json& body) {
  const std::string operation_id = TRY(require_text_field(body, "operation_id", 160));
  const std::string key = "delete-version:" + operation_id;
  Json request{{"version_id", version_id}};
  if (auto stored = TRY(replay_deletion(state.save_operations, key, request))) {
    compact_save_operation_bodies(state);
    return std::move(*stored);
  }
  Json* version = support::json_member(state.versions, version_id);
  if (version == nullptr) return std::unexpected(not_found_error());
  compact_save_operation_bodies(state);
  state.version_texts.forget();
  release_tree_later(std::move(*version));
  state.versions.erase(std::string(version_id));
  return record_deletion_result(state, key, std::move(request), version_id);
}

}  // namespace vornakel::local_authoring
