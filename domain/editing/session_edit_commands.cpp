/*
 * Runs one edit command on a session state and then repairs what the edit may have broken around
 * the document. The edit goes to the undo/redo or the batch code; afterwards the scenes of the
 * participants and the active scene are compared with the scenes that still exist. An error from
 * these later steps comes back when the edit is already in the state, and nothing here takes it
 * back, so callers must not keep the state after a failure.
 */
#include "domain/editing/session_edit_commands.hpp"

#include "domain/editing/document_check_scope.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/undo_redo.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/scenes/audio_playback.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/session/counters.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;


using support::member_or_null;

// An entry whose value is null counts as no scene, just like a missing one.
bool scene_exists(const Json& state, const std::string& scene_id) {
  return !member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene_id).is_null();
}

}  // namespace

DomainResult<Json> apply_session_edit_command(Json& state, const Json& participant, const AdmittedCommand& command,
                                              std::int64_t now) {
  const std::string_view type = command.type;
  const std::string* identity = support::json_string_member(participant, "identity_id");
  // A participant without an identity acts under the empty string, which then is the key for its
  // history entries and redo stack.
  const std::string actor = identity ? *identity : std::string();
  // May be null, when no check scope is open on this state; the batch is then told that the
  // document is not known to be valid.
  DocumentCheckScope* check = DocumentCheckScope::on(state);
  Json result;
  if (type == "edit.undo" || type == "edit.redo")
    result = TRY(apply_undo_redo(state, actor, type == "edit.redo", participant, now));
  else if (type == "edit.batch")
    result = TRY(apply_edit_batch(state, actor, rule_reading<protocol::EditBatch>(command), participant, now,
                                  support::OsRandomSource::instance(), nullptr, check != nullptr && check->known_valid(),
                                  &edit_batch_operations(command)));
  else
    return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応の編集操作です"));
  // The edit ended with the document check, and nothing below writes the document.
  if (check != nullptr) check->mark_passed();

  if (const Json& participants = member_or_null(state, "participants"); participants.is_object())
    for (const auto& [id, record] : participants.items()) {
      // Removed and banned participants do not hold a scene in place; a participant with no scene
      // at all passes as well.
      if (support::json_bool_member(record, "removed") == true || support::json_bool_member(record, "banned") == true)
        continue;
      const SceneId scene = participant_scene_id(state, record);
      if (scene && !scene_exists(state, *scene))
        return std::unexpected(
            domain_error("FORBIDDEN", "参加者がいるシーンは削除できません。先に別のシーンへ移動してください"));
    }

  // Reached only when no remaining participant stands in a removed scene. The first scene by order
  // takes over, and its state is prepared before the switch, so the session does not become active
  // in a scene without one. A document with no scene left ends in INVALID_SCENE.
  if (const std::string* active = support::json_string_member(state, "active_scene_id");
      active && !scene_exists(state, *active)) {
    const DomainError no_scene = domain_error("INVALID_SCENE", "新しい参加先のシーンが必要です");
    const std::optional<std::string> first = first_scene_id_by_order(member_or_null(state, "document"));
    if (!first) return std::unexpected(no_scene);
    const std::optional<std::string> prepared = ensure_scene_states(state, *first, now);
    if (!prepared) return std::unexpected(no_scene);
    stash_active_scene_state(state, *prepared);
  }

  // Raised once per successful command, undo and redo included; the error returns above skip it.
  bump_state_counter(state, "authoring_revision");
  return result;
}

DomainResult<Json> run_session_edit_command(const CommandContext& context, const AdmittedCommand& command) {
  if (participant_role(context.participant).role != ParticipantRole::gm)
    return std::unexpected(domain_error("FORBIDDEN", "制作編集権限が必要です"));
  return apply_session_edit_command(context.state, context.participant, command, context.now);
}

}  // namespace vornakel::domain
