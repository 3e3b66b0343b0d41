#include "domain/admission/operation_application.hpp"

#include <limits>
#include <optional>

#include "domain/editing/lease_commands.hpp"
#include "domain/editing/session_edit_commands.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/automation/session_clocks.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/characters/character_upkeep_scope.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/chat/chat_commands.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/participants/item_commands.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/scenes/scene_runtime.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/prefix_owner.hpp"
#include "domain/admission/game_command_table.hpp"
#include "domain/admission/game_commands.hpp"
#include "domain/leases/leases.hpp"
#include "domain/admission/member_settings.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/commands/command.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

// The operation works on the state itself; the rollback puts it back when a step refuses. Only
// the edits and the scene order write the document, and the receipts are written last unless a
// chat operation expires some first.
bool may_write_document(const AdmittedCommand& command) {
  return prefix_owner(command.type) == PrefixOwner::editing ||
         command.command_type == protocol::CommandType::scene_reorder;
}

// A chat line or a roll writes no participant's record before its gimmicks run, and reads the
// sender's no more once they did; the item commands write the items, their objects' runtime
// entries, the leases and the audit, and run no gimmick. Readiness reads the sender's id and
// scene before it sets fields of the record where it stands; leaving reads the sender's identity
// to find the record before it writes it; a kick or a ban reads the sender's role before it writes
// the target's record (the sender's own, when a game master removes itself). None of them removes
// or replaces a record, nor reads the sender's after writing one. Every other command is not known
// not to write the sender's record while it reads it.
bool reads_sender_in_place(const AdmittedCommand& command) {
  if (!command.command_type) return false;
  using Type = protocol::CommandType;
  switch (*command.command_type) {
    case Type::chat_send:
    case Type::dice_request:
    case Type::participant_ready:
    case Type::participant_leave:
    case Type::participant_kick:
    case Type::participant_ban:
    case Type::item_store:
    case Type::item_retrieve:
    case Type::item_reclaim:
    case Type::item_collect:
    case Type::item_reset: return true;
    default: return false;
  }
}

}  // namespace

DomainResult<Json> apply_read_operation(Json& state, const Json& participant, ScrubbedEnvelope envelope,
                                        FreshOperation&& fresh, const AdmittedCommand& command, std::int64_t now,
                                        std::optional<bool> server_work_allowed, support::RandomSource& random,
                                        const ChatReceiptIndex* receipt_index) {
  const bool admin = is_peer_host_mode(state) && admin_operation_kind(command);
  // The sender's id, which the replay check took from the record, leads the receipt's key.
  const std::string_view participant_id =
      std::string_view(fresh.receipt_key).substr(0, fresh.receipt_key.size() - fresh.operation_id.size() - 1);
  const PrefixOwner owner = prefix_owner(fresh.type);
  // The command reads the sender's record as it was found. A caller may lend the record where it
  // stands in the state: the commands of reads_sender_in_place read it there, as none of them
  // reads it after writing a participant's record (a line's gimmicks get a copy, see
  // run_chat_command), unless the upkeeps below wrote this one first, when it reads the record as
  // the rollback kept it; any other command, which may write or remove the record midway, reads a
  // copy.
  std::optional<Json> copied;
  const Json* sender = &participant;
  const bool lent = support::json_member(member_or_null(state, "participants"), participant_id) == &participant;
  const bool read_in_place = lent && reads_sender_in_place(command);
  if (lent && !read_in_place) sender = &copied.emplace(participant);
  const bool expires_receipts =
      fresh.chat_digest && chat_receipts_expire_at(state, fresh.receipt_threshold, receipt_index);
  StateRollback rollback(state, !may_write_document(command), !expires_receipts);
  if (expires_receipts) expire_chat_receipts_at(state, fresh.receipt_threshold, receipt_index);
  sync_scoped_participant_capabilities(state);
  // The versioned upgrades of an older state ran when it was loaded (upgrade_loaded_session_state);
  // what a command can bring back runs for every one.
  if (!admin) {
    migrate_scoped_character_acl_entries(state);
    sweep_dead_leases(state, now);
  }
  refresh_followed_voice_state(state);
  if (read_in_place)
    if (const Json* found = rollback.found_entry("participants", participant_id); found != sender)
      sender = &copied.emplace(found != nullptr ? *found : Json());
  Json result =
      TRY(route_session_command(CommandContext{state, *sender, fresh.type, fresh.operation_id, now, random}, command));
  if (owner == PrefixOwner::editing) TRY(check_soundproof_audience(state));
  // The upkeeps share what the command wrote of the participants and the characters, each step
  // that writes them reading it again for the next.
  UpkeepWrites writes = UpkeepWrites::of(rollback);
  release_stowed_character_possessions(state, random, &rollback, &writes);
  reset_changed_motion_targets(rollback, state, random, &writes);
  if (!admin) expire_finished_motion_playbacks(state, now);
  bump_voice_revision_on_change(rollback, state, &writes);
  if (server_work_allowed == std::optional<bool>(false) && !supports_browser_areas(state))
    return std::unexpected(
        domain_error("SERVER_REQUIRED", "複雑な領域判定を含む操作はサーバーで実行してください"));
  if (owner != PrefixOwner::items) TRY(forbid_changes_to_stored_items(rollback, state));
  if (!admin) TRY(sync_scene_clocks_to_active_scene(state, now));

  std::uint64_t counter = 0;
  if (auto stored = support::json_u64(member_or_null(member_or_null(state, "participant_operation_revisions"),
                                                     participant_id))) {
    counter = *stored;
  } else {
    counter = count_participant_receipts(member_or_null(state, "operations"), participant_id);
  }
  if (counter == std::numeric_limits<std::uint64_t>::max())
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "操作カウンタの上限です"));
  const std::uint64_t revision = counter + 1;
  // Whether the receipts can be written is known before anything is.
  const Json& receipts = member_or_null(state, "operations");
  if (!receipts.is_object() && !receipts.is_null())
    return std::unexpected(domain_error("INVALID_SESSION", "操作を読み取れませんでした"));
  // The counters' map can be written unless it holds another kind of value (see entry_for_write).
  if (const Json& counters = member_or_null(state, "participant_operation_revisions");
      (!state.is_object() && !state.is_null()) || (!counters.is_object() && !counters.is_null()))
    return std::unexpected(domain_error("INVALID_SESSION", "操作を読み取れませんでした"));

  Json receipt;
  Json answer;
  if (fresh.chat_digest) {
    // A chat operation answers with its chat receipt alone, made of the ack's members.
    answer = TRY(
        build_chat_receipt(std::move(result), fresh.operation_id, revision, member_or_null(state, "state_epoch")));
    receipt = support::JsonObjectBuilder().add("ack", answer).add("chat_digest", std::move(*fresh.chat_digest)).take();
  } else {
    Json ack = support::JsonObjectBuilder()
                   .add("operation_id", fresh.operation_id)
                   .add("operation_revision", revision)
                   .add("result", std::move(result))
                   .add("state_epoch", member_or_null(state, "state_epoch"))
                   .take();
    // Nothing below can refuse, so the receipt takes the envelope itself where the caller owns it.
    receipt = support::JsonObjectBuilder()
                  .add("ack", ack)
                  .add("at", now)
                  .add("command", envelope.owned != nullptr ? std::move(*envelope.owned) : Json(envelope.value))
                  .take();
    answer = std::move(ack);
  }
  // Nothing can refuse any more: the work stands, and what is written from here on is kept by no
  // rollback of its own (the notes under way and any work around this one still hear of it).
  rollback.settle();
  if (!admin) bump_state_counter(state, "state_revision");
  // The sender's counter is found in place once it is there; the receipt's key, read last, is
  // taken.
  Json* counters = entry_for_write(state, "participant_operation_revisions", participant_id);
  if (Json* slot = support::json_member(*counters, participant_id))
    *slot = revision;
  else
    (*counters)[std::string(participant_id)] = revision;
  Json* operations = entry_for_write(state, "operations", fresh.receipt_key);
  operations->get_ref<Json::object_t&>().insert_or_assign(std::move(fresh.receipt_key), std::move(receipt));
  return answer;
}

DomainResult<Json> route_session_command(const CommandContext& context, const AdmittedCommand& command) {
  if (auto result = run_game_command(context, command)) return std::move(*result);
  // A type the protocol does not know still reaches the owner of its prefix, which gives its own
  // refusal.
  switch (prefix_owner(command.type)) {
    case PrefixOwner::items: return handle_item_command(context, command);
    case PrefixOwner::editing: return run_session_edit_command(context, command);
    case PrefixOwner::leases: return handle_lease_command(context, command);
    case PrefixOwner::chat: return run_chat_command(context, command);
    case PrefixOwner::none: break;
  }
  return handle_game_command(context, command);
}

DomainResult<Json> run_chat_command(const CommandContext& context, const AdmittedCommand& command) {
  // Chat reads its typed record; a payload that did not read through it (or a type the protocol
  // does not know) is refused here.
  const std::string_view type = command.type;
  if (!command.command_type || !command.record) {
    if (is_chat_operation_type(type) || type == "channel.create" || type == "channel.update")
      return std::unexpected(domain_error("INVALID_COMMAND", "チャット操作の形式が不正です。"));
    return std::unexpected(unknown_chat_command_error());
  }
  const Json& participant = context.participant;
  const std::int64_t now = context.now;
  // The gimmicks a line sets off may write the sender's record, which a post may read where it
  // stands (apply_read_operation): they read it as the line found it, copied before they run.
  const ChatHook hook = [&participant, now](Json& hooked, const ChatAutomationStep& step) {
    const Json actor = participant;
    return chat_event_automation_step(hooked, actor, AutomationRunContext{now}, step);
  };
  // A command read with its chat digest is answered by its chat receipt.
  return handle_chat_command(context.state, participant, *command.command_type, *command.record, context.operation_id,
                             now, hook, context.random, command.chat_digest.has_value());
}

bool is_peer_host_mode(const Json& state) {
  return member_equals_text(member_or_null(state, "_peer_host"), "mode", "peer");
}

bool admin_operation_kind(const AdmittedCommand& command) {
  if (!command.command_type) return false;
  using Type = protocol::CommandType;
  switch (*command.command_type) {
    case Type::voice_mute:
    case Type::voice_channel_create:
    case Type::voice_channel_update:
    case Type::voice_channel_close:
    case Type::participant_ban:
    case Type::participant_kick:
    case Type::participant_leave:
    case Type::participant_block:
    case Type::participant_update:
    case Type::member_set_role: return true;
    // Given at all, even as null: the settings rules then refuse it, and the server is the one to.
    case Type::session_settings: return rule_reading<protocol::SessionSettings>(command).given("voice_mode");
    default: return false;
  }
}

bool operation_type_is_admin(const AdmittedCommand& command) {
  return admin_operation_kind(command) || command.command_type == protocol::CommandType::avatar_set;
}

}  // namespace vornakel::domain
