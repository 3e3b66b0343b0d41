#include "domain/hosting/hosted_session.hpp"

#include <any>
#include <limits>
#include <string>

#include "domain/automation/session_clocks.hpp"
#include "domain/browser_host/access_snapshot.hpp"
#include "domain/browser_host/host_checks.hpp"
#include "domain/browser_host/host_tick.hpp"
#include "domain/browser_host/host_write_watch.hpp"
#include "domain/browser_host/hosted_members.hpp"
#include "domain/characters/character_upkeep_scope.hpp"
#include "domain/browser_host/physics_signature.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/chat/chat_receipts.hpp"
#include "domain/editing/document_check_scope.hpp"
#include "domain/participants/joining.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/admission/admission.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/admission/operation_application.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/session/session_state.hpp"
#include "domain/browser_host/state_upgrade.hpp"
#include "domain/browser_host/view_input_watch.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "protocol/commands/session_command.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

constexpr std::int64_t earliest_time = std::numeric_limits<std::int64_t>::min();

DomainError invalid_session(std::string_view message) { return domain_error("INVALID_SESSION", message); }
DomainError server_required(std::string_view message) { return domain_error("SERVER_REQUIRED", message); }

bool is_non_negative_integer(const Json& value) { return json_u64(value).has_value(); }

DomainResult<void> check_state_shape(const Json& state) {
  if (!state.is_object()) return std::unexpected(invalid_session("セッション情報が不正です"));
  for (const char* key : {"id", "world_id", "world_version_id", "owner", "status"})
    if (!member_or_null(state, key).is_string()) return std::unexpected(invalid_session("セッション情報が不正です"));
  for (const char* key : {"participants", "characters", "channels", "handouts", "items", "operations", "leases",
                          "document", "base_document", "runtime_objects", "runtime_spawned", "voice_channels"})
    if (!member_or_null(state, key).is_object()) return std::unexpected(invalid_session("セッションの状態が不正です"));
  if (!member_or_null(state, "messages").is_array() || !member_or_null(state, "audit").is_array() ||
      !is_non_negative_integer(member_or_null(state, "state_epoch")) ||
      !is_non_negative_integer(member_or_null(state, "state_revision")))
    return std::unexpected(invalid_session("セッションの履歴が不正です"));
  return {};
}

// The motion was rendered for this participant before: only then may the preview play it
// without the server.
bool motion_render_approved(const Json& state, const std::string& participant_id, const protocol::MotionPlay* play) {
  const std::string motion = play != nullptr ? play->motion_asset_id : std::string();
  const Json& approval =
      member_or_null(member_or_null(member_or_null(state, "avatar_motion_render_refs"), participant_id), motion);
  return member_equals_text(approval, "motion_asset_id", motion) &&
         member_equals_text(approval, "operator_participant_id", participant_id) &&
         member_equals_text(approval, "permission", "render_only");
}

DomainResult<void> check_connection(const Json& participant, const protocol::LeaseAcquire* lease) {
  if (!member_is_true(participant, "connected"))
    return std::unexpected(domain_error("NOT_CONNECTED", "接続してから物体を操作してください"));
  const std::string* connection = string_member(participant, "connection_id");
  if (connection != nullptr && (lease == nullptr || lease->connection_id != *connection))
    return std::unexpected(domain_error("CONNECTION_REPLACED", "接続が切り替わりました。操作をやり直してください"));
  return {};
}

// The record as the gate let the payload through, whatever its rules answer (they answer in
// admission, after the host's own checks).
template <class R>
const R* gated_record(const AdmittedCommand& command) {
  if (const auto* reading = std::any_cast<PayloadReading<R>>(&command.reading)) return &reading->record;
  return command.record ? std::get_if<R>(&*command.record) : nullptr;
}

// What the host refuses before admission sees the operation. `brings_server_work`: the gate
// found a script, or an area a browser host does not keep, anywhere in the envelope as sent.
DomainResult<void> check_hosted_operation(const BrowserHost& host, const Json& participant,
                                          const std::string& participant_id, bool brings_server_work,
                                          const AdmittedCommand& command, bool motion_preapproved) {
  using Type = protocol::CommandType;
  const Json& state = host.read_state();
  if (is_peer_host_mode(state) && operation_type_is_admin(command))
    return std::unexpected(server_required("参加者・通話の操作はサーバーで確定してください"));
  if (!motion_preapproved && !host.allow_server_features && command.command_type == Type::motion_play &&
      !motion_render_approved(state, participant_id, gated_record<protocol::MotionPlay>(command)))
    return std::unexpected(server_required("初めて使うモーションはサーバーで確認してください"));
  if (brings_server_work)
    return std::unexpected(server_required("Lua を含む操作はサーバーで実行してください"));
  if (command.command_type == Type::lease_acquire)
    TRY(check_connection(participant, gated_record<protocol::LeaseAcquire>(command)));
  return {};
}

// A participant that became ready for the first time, or finished a teleport, starts a new
// presence generation; the ack (and its receipt, so a repeat answers the same) carries the
// body and generation the front end must report with.
void hand_out_presence_generation(Json& state, const std::string& participant_id, const std::string& receipt_key,
                                  std::optional<protocol::CommandType> type, Json& ack, support::RandomSource& random) {
  using Type = protocol::CommandType;
  if (type != Type::participant_teleport_ready && type != Type::participant_ready) return;
  Json* record = existing_entry_for_write(state, "participants", participant_id);
  if (record == nullptr || !record->is_object()) return;
  if (type == Type::participant_teleport_ready || member_or_null(*record, "presence_generation").is_null())
    (*record)["presence_generation"] = new_prefixed_id("presence", random);
  Json& result = ack["result"];
  if (!result.is_object()) result = Json::object();
  for (const char* key : {"body_position", "presence_generation", "body_rotation"})
    result[key] = member_or_null(*record, key);
  if (Json* receipt = existing_entry_for_write(state, "operations", receipt_key);
      receipt != nullptr && receipt->is_object())
    (*receipt)["ack"] = ack;
}

// The operation through the host's checks and admission, and what the host keeps beside the state
// brought up to date but for the access snapshot, which is refreshed once every write was heard
// (not after a repeat, which `repeat` tells), and whether the document is known to pass the whole
// document check, which `checked` tells of an edit whose check passed.
DomainResult<Json> hosted_operation(BrowserHost& host, std::string_view identity_id, const Json& operation,
                                    std::optional<protocol::SessionCommand> read, std::int64_t now,
                                    bool motion_preapproved, support::RandomSource& random, bool& repeat,
                                    bool& checked) {
  // The sender's record where it stands, found before the step begins (the host's index follows
  // the state between the steps): nothing writes the state before admission, which copies it for
  // a command that may write it (apply_read_operation).
  const Json* record = TRY(hosted_member_participant(host, identity_id));
  HostWriteWatch heard(host);
  const std::string participant_id = *TRY(require_string_field(*record, "id"));
  const std::string* sent_id = string_member(operation, "operation_id");
  const std::string receipt_key = participant_id + ":" + (sent_id != nullptr ? *sent_id : std::string());
  // A repeat is answered by admission from its receipt, whatever the host would say now.
  if (json_member(member_or_null(host.read_state(), "operations"), receipt_key) != nullptr) {
    repeat = true;
    return admit_session_operation(host.writable_state(), identity_id, operation, now, random);
  }

  if (!read) {
    auto gate = protocol::read_session_command_json(operation);
    if (!gate) return std::unexpected(domain_error("INVALID_COMMAND", gate.error().to_string()));
    read = std::move(*gate);
  }
  // The gate judged the envelope with the record reader's texts; where the command's record has
  // rules (which answer what the reader lets through), they are judged from the record the reader
  // read, on the payload as the personal data scrub leaves it (the scrub rewrites the payloads of
  // a few types, and leaves the type and the other payloads as sent), and that one reading serves
  // the host's checks, admission and the handler. The scrubbed envelope is also what the receipt
  // keeps: admission moves the copy the scrub made there once the command succeeded, so nothing
  // reads it after. An envelope the scrub leaves as it is is read where it stands (a chat
  // command's receipt keeps none of it; another's copies it).
  std::optional<Json> scrubbed_copy;
  if (!scrub_leaves_operation(operation)) scrubbed_copy.emplace(scrub_operation_payload(operation));
  const Json& scrubbed = scrubbed_copy ? *scrubbed_copy : operation;
  const std::string* sent_type = string_member(scrubbed, "type");
  const std::string_view type = sent_type != nullptr ? std::string_view(*sent_type) : "";
  std::optional<std::string> chat_digest;
  if (is_chat_operation_type(type)) chat_digest = chat_command_digest(*read);
  const Json& payload = member_or_null(scrubbed, "payload");
  const Json& sent_payload = member_or_null(operation, "payload");
  const bool scrub_kept_payload = &payload == &sent_payload || support::json_equal(payload, sent_payload);
  AdmittedCommand command =
      judged_admitted_command(type, payload, std::move(read->command), scrub_kept_payload ? nullptr : &sent_payload);
  command.chat_digest = std::move(chat_digest);
  if (read->preconditions) command.preconditions = &*read->preconditions;
  // Scripts and areas are looked for in every value sent, keys no record holds included.
  const bool brings_server_work =
      !host.allow_server_features && (value_holds_lua(operation) || !supports_browser_areas(operation));
  TRY(check_hosted_operation(host, *record, participant_id, brings_server_work, command, motion_preapproved));
  const PhysicsSignatureWatch signature(host.read_state());
  const ChatReceiptIndex& receipts = heard.chat_receipts();
  const Json* found_state = &host.read_state();
  Json& target = host.writable_state();
  // Lent only from the state admission works on, and only where it stands under its id (else a
  // copy, as admission would not know it for the state's own).
  std::optional<Json> copied;
  if (&target != found_state)
    record = TRY(find_member_participant(target, identity_id));
  if (json_member(member_or_null(target, "participants"), participant_id) != record) record = &copied.emplace(*record);
  DomainResult<Json> admitted;
  {
    const CharacterUpkeepScope upkeep(target, heard.take_character_upkeep());
    DocumentCheckScope document_check(target, host.document_known_valid);
    const ReadOperation read_operation{scrubbed, command, &receipts, record,
                                       scrubbed_copy ? &*scrubbed_copy : nullptr};
    const HostedVoiceUpkeep voice(host);
    admitted =
        admit_read_session_operation(target, identity_id, read_operation, now, host.allow_server_features, random);
    heard.give_back_character_upkeep(upkeep, admitted.has_value());
    checked = admitted.has_value() && document_check.passed();
  }
  Json ack = TRY(std::move(admitted));
  Json& state = host.writable_state();
  hand_out_presence_generation(state, participant_id, receipt_key, command.command_type, ack, random);
  // A roll the operation asked for answers with it, not at the next tick.
  resolve_hosted_dice_jobs(host, now, random);
  Json& settled = host.writable_state();
  bump_browser_physics_revision(settled, signature);
  settled["last_persisted_at"] = now;
  retain_current_pose_samples(host.pose_samples, host.read_state());
  return ack;
}

}  // namespace

bool value_holds_lua(const Json& value) {
  if (value.is_array()) {
    for (const Json& element : value)
      if (value_holds_lua(element)) return true;
    return false;
  }
  if (!value.is_object()) return false;
  const Json& scripts = member_or_null(value, "lua_scripts");
  if ((scripts.is_object() && !scripts.empty()) || member_or_null(value, "script_id").is_string() ||
      member_equals_text(value, "type", "lua.predicate") || member_equals_text(value, "collection", "lua_scripts"))
    return true;
  for (const auto& [key, member] : value.items())
    if (key != "checkpoints" && value_holds_lua(member)) return true;
  return false;
}

DomainResult<void> validate_state_for_browser_host(const Json& state, bool allow_server_features) {
  if (!allow_server_features && (value_holds_lua(state) || !supports_browser_areas(state)))
    return std::unexpected(server_required("Lua を含むワールドはサーバーで実行してください"));
  TRY(check_state_shape(state));
  TRY(validate_document_with_lua(member_or_null(state, "document")));
  TRY(validate_session_timers(state));
  return {};
}

DomainResult<BrowserHost> open_browser_host(Json state, bool allow_server_features) {
  reset_restored_session_status(state);
  upgrade_loaded_session_state(state);
  sync_participant_capabilities(state);
  refresh_voice_state(state);
  scrub_personal_data(state);
  expire_chat_receipts(state, earliest_time);
  TRY(validate_state_for_browser_host(state, allow_server_features));
  BrowserHost host;
  host.access_snapshot = access_snapshot_of_state(state);
  host.chat_receipts.rebuild(state);
  host.receipt_writes = HeardWrites::none();
  host.state = std::make_shared<Json>(std::move(state));
  host.allow_server_features = allow_server_features;
  host.physics.follows_writes = true;
  return host;
}

DomainResult<void> replace_browser_host_state(BrowserHost& host, Json state) {
  host.lighting_key_cache.clear();
  host.kept_object_views.clear();
  host.kept_message_pages.clear();
  host.kept_people.clear();
  host.kept_log_pages.clear();
  host.kept_playback.clear();
  host.kept_view_members.clear();
  host.kept_message_ids.drop();
  host.view_compared.reset();
  reset_restored_session_status(state);
  upgrade_loaded_session_state(state);
  refresh_voice_state(state);
  scrub_personal_data(state);
  expire_chat_receipts(state, earliest_time);
  TRY(validate_state_for_browser_host(state, host.allow_server_features));
  const Json& hosted = host.read_state();
  if (!json_equal(member_or_null(state, "id"), member_or_null(hosted, "id")) ||
      !json_equal(member_or_null(state, "owner"), member_or_null(hosted, "owner")))
    return std::unexpected(invalid_session("別のセッションの状態では置き換えられません"));
  host.access_snapshot = access_snapshot_of_state(state);
  host.kept_access_messages = {};
  host.access_writes = host.area_writes = host.character_writes = host.dice_job_writes = host.playback_writes =
      host.view_writes = host.member_writes = host.voice_writes = HeardWrites{};
  host.object_parent_writes = ObjectParentWrites{};
  host.chat_receipts.rebuild(state);
  host.receipt_writes = HeardWrites::none();
  host.document_has_areas.reset();
  host.document_known_valid = false;
  host.state = std::make_shared<Json>(std::move(state));
  host.access_revision = 0;
  host.next_receipt_expiry = earliest_time;
  host.pose_samples.clear();
  host.physics.clear();
  return {};
}

DomainResult<Json> submit_browser_host_operation(BrowserHost& host, std::string_view identity_id,
                                                 const Json& operation, std::int64_t now, bool motion_preapproved,
                                                 support::RandomSource& random) {
  return submit_browser_host_operation(host, identity_id, operation, std::nullopt, now, motion_preapproved, random);
}

DomainResult<Json> submit_browser_host_operation(BrowserHost& host, std::string_view identity_id,
                                                 const Json& operation, std::optional<protocol::SessionCommand> read,
                                                 std::int64_t now, bool motion_preapproved,
                                                 support::RandomSource& random) {
  const ViewInputWatch watch(host);
  bool repeat = false;
  bool checked = false;
  Json ack = TRY(
      hosted_operation(host, identity_id, operation, std::move(read), now, motion_preapproved, random, repeat, checked));
  // The watch of the step dropped what was known of the document it wrote; the edit's check passed on it.
  if (checked) host.document_known_valid = true;
  if (!repeat) refresh_access_snapshot(host);
  return ack;
}

DomainResult<Json> join_browser_host_participant(BrowserHost& host, std::string_view identity_id,
                                                 std::string_view display_name, std::string_view role,
                                                 support::RandomSource& random) {
  // Watched as a command is: the kept views lose only what the join reaches, and the access
  // snapshot, the area step and the receipts' index follow what the watch hears the join write.
  const ViewInputWatch views(host);
  Json record;
  {
    HostWriteWatch watch(host);
    Json& state = host.writable_state();
    const PhysicsSignatureWatch signature(state);
    {
      // The join brings in step the capabilities of the participants heard written since the
      // upkeeps last ran (of all of them when any may have been), as a command does; the next
      // command's upkeeps still take all that was heard.
      const CharacterUpkeepScope upkeep(state, watch.take_character_upkeep());
      const auto& written = upkeep.participant_ids();
      // The join works on the hosted state itself; a refused join puts back what it changed.
      StateRollback join(state, true, true);
      DomainResult<Json> joined = join_session_participant(state, identity_id, display_name, role, random,
                                                           written ? &*written : nullptr);
      watch.give_back_character_upkeep(upkeep, joined.has_value());
      record = TRY(std::move(joined));
      join.settle();
    }
    bump_browser_physics_revision(state, signature);
  }
  retain_current_pose_samples(host.pose_samples, host.read_state());
  refresh_access_snapshot(host);
  return record;
}

}  // namespace vornakel::domain
