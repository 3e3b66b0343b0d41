/*
 * Grants, extends and ends edit leases kept in the state's `leases` table, and in a running
 * session raises the grab and release events that automations react to. Acquire settles
 * permission, targets and conflicts first, then draws a token and a generation and inserts the
 * record. Renew and release find that record by its token and have the lease rules judge the
 * caller and the generation sent. Draft calls and session commands end in the same three
 * functions, so a rule changed there holds for both.
 */
#include "domain/editing/lease_commands.hpp"

#include <string>
#include <vector>

#include "domain/editing/edit_checks.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/automation/automation_diagnostics.hpp"
#include "domain/automation/automation_execution.hpp"
#include "domain/editing/socket_removal.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/counters.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"

namespace vornakel::domain {

namespace {

// Objects and resources share this limit: 100 objects with 28 resources pass, with 29 they do not.
// The refusal text spells the number out and has to change with it.
constexpr std::size_t max_lease_targets = 128;

// Renew and release give this one answer for whatever reason the lease check refuses, so the
// caller does not learn which part of the token failed.
DomainError lease_ended() { return domain_error("FORBIDDEN", "この操作は終了しています。もう一度選択してください"); }

// Tells a running session from a draft. An empty `participants` object already counts as a
// session; scene presence and the grab and release events depend on it.
bool has_participants(const Json& state) { return member_or_null(state, "participants").is_object(); }

bool visible_object(const Json& state, const Json& object, const Json& participant) {
  return resource_visible_to_participant(state, "object", object_visibility_record(object), participant);
}

// The object id stands both beside the type and in the payload, where it is paired with the acting
// participant.
Json event_of(std::string_view type, const std::string& object_id, const Json& participant) {
  return Json{{"type", type},
              {"object_id", object_id},
              {"payload", {{"participant_id", member_or_null(participant, "id")}, {"object_id", object_id}}}};
}

// Judges one resource against the stored state and writes nothing. The conflict test does not look
// at who holds the other lease, so a participant's own active lease on the same script refuses a
// second one too.
DomainResult<void> check_resource(const Json& state, const Json& participant, const protocol::LeaseResource& resource,
                                  const Json& sent, std::int64_t now) {
  const std::string& collection = *support::json_string(resource.collection.value);  // a text: the rules judged it
  const std::string& id = resource.id;
  if (collection != "lua_scripts") return std::unexpected(domain_error("FORBIDDEN", "本文leaseの対象ではありません"));
  if (member_or_null(member_or_null(member_or_null(state, "document"), collection), id).is_null())
    return std::unexpected(domain_error("NOT_FOUND", "編集対象がありません"));
  TRY(check_resource_lease(state, participant, collection, id, now));
  const Json& leases = member_or_null(state, "leases");
  if (leases.is_object())
    for (const auto& [key, lease] : leases.items()) {
      (void)key;
      // A lease that has run out can still be in the table; it must not block a new one.
      if (!lease_is_active(lease, now)) continue;
      const Json& held = member_or_null(lease, "resource_ids");
      if (!held.is_array()) continue;
      // The whole value as sent is compared, because that is the form insert_lease is given for
      // the record.
      for (const Json& other : held)
        if (support::json_equal(other, sent))
          return std::unexpected(domain_error("LEASE_CONFLICT", "本文の編集権は取得済みです"));
    }
  return {};
}

DomainResult<Json> acquire(Json& state, const Json& participant, const PayloadReading<protocol::LeaseAcquire>& payload,
                           std::int64_t now, support::RandomSource& random) {
  // The mode has to be readable before the permission can be chosen. The remaining fields are
  // judged after the permission, so a participant without it is told that first.
  TRY(payload.check_through<&protocol::LeaseAcquire::mode>());
  const std::string mode(protocol::codec::name_of(*payload.record.mode));
  if (mode == "edit")
    TRY(require_edit_permission(participant));
  else
    TRY(require_not_spectator(participant));
  const protocol::LeaseAcquire& read = *TRY(payload.checked());
  // These two lists run in step: index i is the same resource as sent and as read. The sent form
  // goes into the conflict test and the record, the read form supplies collection and id.
  std::vector<Json> resource_ids;  // as sent
  std::vector<protocol::LeaseResource> resources;
  if (const Json& sent = read.resource_ids.value; sent.is_array())
    for (const Json& resource : sent) {
      const PayloadReading<protocol::LeaseResource> entry = read_payload<protocol::LeaseResource>(resource);
      resources.push_back(*TRY(entry.checked()));
      resource_ids.push_back(resource);
    }
  // A named empty list, so that `object_names` has something lasting to refer to when no object
  // ids were sent.
  const std::vector<std::string> no_objects;
  const std::vector<std::string>& object_names = read.object_ids ? *read.object_ids : no_objects;
  const std::vector<Json> object_ids(object_names.begin(), object_names.end());
  // Repeated ids are not merged, so the same object sent twice counts as two targets.
  const std::size_t count = object_ids.size() + resource_ids.size();
  if (count == 0 || count > max_lease_targets)
    return std::unexpected(domain_error("INVALID_COMMAND", "操作対象は1件から128件です"));

  if (!resource_ids.empty()) {
    // A request in another mode has only passed the spectator check so far, so edit permission is
    // asked for here before the mode itself is refused.
    TRY(require_edit_permission(participant));
    if (mode != "edit" || !participant_role(participant, true).source_editor)
      return std::unexpected(domain_error("FORBIDDEN", "本文編集には制作情報の権限が必要です"));
    for (std::size_t i = 0; i < resource_ids.size(); ++i)
      TRY(check_resource(state, participant, resources[i], resource_ids[i], now));
  }

  const bool session = has_participants(state);
  if (!object_ids.empty()) {
    // One tree serves every target, since nothing in the loop writes to the state.
    const EffectiveTree tree(state);
    const Json& leases = member_or_null(state, "leases");
    for (const std::string& object_id : object_names) {
      const std::string* id = &object_id;
      const Json object = TRY(resolve_effective_object(state, *id));
      // A draft asks for visibility alone; a session also wants the object present in the
      // participant's current scene.
      if (!visible_object(state, object, participant) ||
          (session && !object_is_present_in_scene(state, *id, participant_scene_id(state, participant))))
        return std::unexpected(domain_error("FORBIDDEN", "物体を操作できません"));
      if (mode == "grab" &&
          !member_is_true(member_or_null(member_or_null(object, "components"), "interaction"), "grabbable"))
        return std::unexpected(domain_error("FORBIDDEN", "この物体は掴めません"));
      // Without a lease table there is nothing to collide with, but the later objects still need
      // their own checks, hence no break.
      if (!leases.is_object()) continue;
      for (const auto& [key, lease] : leases.items()) {
        (void)key;
        if (!lease_is_active(lease, now)) continue;
        const Json& held = member_or_null(lease, "object_ids");
        if (!held.is_array()) continue;
        // Overlap is tested in both directions. With a cup parented to a table, a lease on the
        // table refuses the cup and a lease on the cup refuses the table. Targets of one request
        // are not compared with each other.
        for (const Json& other : held)
          if (const std::string* leased = support::json_string(other);
              leased != nullptr && (tree.within(*id, *leased) || tree.within(*leased, *id)))
            return std::unexpected(domain_error("LEASE_CONFLICT", "別の操作が進行しています"));
      }
    }
  }

  // Drawn only after the targets have passed, so a refusal above leaves the random source and the
  // generation counter as they were.
  const std::string lease_id = "lease_" + support::uuid_hyphenated(support::new_uuid_v4(random));
  const std::uint64_t generation = bump_state_counter(state, "lease_generation");
  const LeaseTerms terms = TRY(check_lease_acquire(participant, generation, mode, session, object_ids.size(),
                                                   resource_ids.size(), now));
  if (!member_or_null(state, "leases").is_object()) {
    member_for_replace(state, "leases");
    state["leases"] = Json::object();
  }
  Json record = insert_lease(state, lease_id, terms, object_ids, resource_ids, now);

  // Runs after the insert, so automations already find the lease in the state. A draft raises no
  // event.
  if (mode == "grab" && session) {
    for (const std::string& id : object_names) {
      // The object leaves its socket before the event goes out, so automations see it already
      // taken. An error in either step becomes the result of the acquire, unlike in release, which
      // logs it and goes on.
      TRY(remove_from_socket(state, participant, id, now));
      TRY(dispatch_automation_event(state, participant, event_of("interaction.grabbed", id, participant),
                                    AutomationRunContext{now}));
    }
  }
  return record;
}

// Asks again for the rights the lease rests on, since role, capability or visibility may have
// changed since it was granted. Scene presence and `grabbable` are not asked again.
DomainResult<Json> renew(Json& state, const Json& participant, const PayloadReading<protocol::LeaseToken>& payload,
                         std::int64_t now) {
  const protocol::LeaseToken& read = *TRY(payload.checked());
  const std::string& token = read.token;
  const Json lease = member_or_null(member_or_null(state, "leases"), token);
  // The new expiry is only held here; it is written once every check below has passed, so a
  // refused renewal leaves the old one standing.
  auto renewed = check_lease_renew(lease, participant, read.generation.value, now);
  if (!renewed) return std::unexpected(lease_ended());
  if (member_equals_text(lease, "mode", "edit"))
    TRY(require_edit_permission(participant));
  else
    TRY(require_not_spectator(participant));
  const Json& resources = member_or_null(lease, "resource_ids");
  if (resources.is_array() && !resources.empty()) {
    for (const Json& resource : resources)
      if (!member_equals_text(resource, "collection", "lua_scripts"))
        return std::unexpected(domain_error("FORBIDDEN", "この編集対象の機能は削除されています"));
    if (!participant_has_capability(participant, "source_editor"))
      return std::unexpected(domain_error("FORBIDDEN", "本文の編集権限が失効しています"));
  }
  const Json& objects = member_or_null(lease, "object_ids");
  if (objects.is_array())
    for (const Json& element : objects) {
      const std::string* id = support::json_string(element);
      if (id == nullptr) continue;
      const Json object = TRY(resolve_effective_object(state, *id));
      if (!visible_object(state, object, participant))
        return std::unexpected(domain_error("FORBIDDEN", "対象の操作権が失効しています"));
    }
  set_lease_expiry(state, token, *renewed);
  // Read from the state again, because `lease` is a copy that still has the old expiry.
  return member_or_null(member_or_null(state, "leases"), token);
}

// Leaves a failed release automation as a log entry with the `gm` audience, since the
// participant's command itself succeeds.
void append_release_log(Json& state, const std::string& object_id, const DomainError& error, std::int64_t now) {
  append_automation_logs(state, Json{{"event", "interaction.released"}, {"object_id", object_id}, {"code", error.code},
                                     {"message", error.message}, {"at", now}, {"audience", {{"scope", "gm"}}}});
}

DomainResult<Json> release(Json& state, const Json& participant, const PayloadReading<protocol::LeaseToken>& payload,
                           std::int64_t now) {
  const protocol::LeaseToken& read = *TRY(payload.checked());
  const std::string& token = read.token;
  // A copy, because the object list is still needed after remove_lease has changed the table.
  const Json lease = member_or_null(member_or_null(state, "leases"), token);
  const Json released{{"released", true}};
  // An unknown token counts as released already, so a repeated request does not turn into an
  // error.
  if (lease.is_null()) return released;
  auto outcome = check_lease_release(lease, participant, read.generation.value, now);
  if (!outcome) return std::unexpected(lease_ended());
  // The lease goes before any automation runs, and outside the rollback below, so a failing
  // automation cannot bring it back.
  remove_lease(state, token, *outcome);
  const Json& objects = member_or_null(lease, "object_ids");
  if (member_equals_text(lease, "mode", "grab") && has_participants(state) && objects.is_array()) {
    for (const Json& element : objects) {
      const std::string id = element.is_string() ? element.get_ref<const std::string&>() : std::string();
      // Declared outside the block so that the rollback has ended before the log is written;
      // otherwise the entry would be undone with the failed run. Each object has its own rollback:
      // if the second of three fails, the changes made for the first and third stay.
      DomainResult<void> ran;
      {
        // Automations never write the document or the receipts.
        StateRollback rollback(state, true, true);
        ran = dispatch_automation_event(state, participant, event_of("interaction.released", id, participant),
                                        AutomationRunContext{now});
        if (ran) rollback.settle();
      }
      if (!ran) append_release_log(state, id, ran.error(), now);
    }
  }
  return released;
}

}  // namespace

DomainResult<Json> acquire_edit_lease(Json& state, const Json& participant,
                                      const PayloadReading<protocol::LeaseAcquire>& payload, std::int64_t now,
                                      support::RandomSource& random) {
  return acquire(state, participant, payload, now, random);
}

DomainResult<Json> renew_edit_lease(Json& state, const Json& participant,
                                    const PayloadReading<protocol::LeaseToken>& payload, std::int64_t now) {
  return renew(state, participant, payload, now);
}

DomainResult<Json> release_edit_lease(Json& state, const Json& participant,
                                      const PayloadReading<protocol::LeaseToken>& payload, std::int64_t now) {
  return release(state, participant, payload, now);
}

// The record type named for rule_reading has to fit the command type; renew and release share
// LeaseToken. Any other command type is refused as unknown.
DomainResult<Json> handle_lease_command(const CommandContext& context, const AdmittedCommand& command) {
  using Type = protocol::CommandType;
  if (command.command_type == Type::lease_acquire)
    return acquire(context.state, context.participant, rule_reading<protocol::LeaseAcquire>(command), context.now,
                   context.random);
  if (command.command_type == Type::lease_renew)
    return renew(context.state, context.participant, rule_reading<protocol::LeaseToken>(command), context.now);
  if (command.command_type == Type::lease_release)
    return release(context.state, context.participant, rule_reading<protocol::LeaseToken>(command), context.now);
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応lease操作です"));
}

}  // namespace vornakel::domain
