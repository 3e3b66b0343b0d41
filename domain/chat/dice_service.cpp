#include "domain/chat/dice_service.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/automation/automation_execution.hpp"
#include "domain/characters/session_upkeep.hpp"
#include "domain/chat/dice_job_index.hpp"
#include "domain/chat/dice_roller.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_member_slot.hpp"

namespace vornakel::domain {

using support::json_member_slot;

namespace {

// A rolled job, by its key in "dice_jobs", and the index of its result in "messages".
struct ResolvedRoll {
  std::string job_id;
  std::size_t message = 0;
};

// The job's members its roll reads and its result message copies, by name in key order.
enum JobField : std::size_t {
  job_actor,
  job_audience,
  job_audience_policy,
  job_channel_id,
  job_character_id,
  job_character_privacy,
  job_command,
  job_expression_id,
  job_id,
  job_identity_id,
  job_operation_id,
  job_portrait_asset_id,
  job_secret,
  job_secret_visibility,
  job_speaker_name,
  job_system_id,
  job_field_count
};
constexpr std::array<std::string_view, job_field_count> job_field_names = {
    "actor", "audience", "audience_policy", "channel_id", "character_id", "character_privacy",
    "command", "expression_id", "id", "identity_id", "operation_id", "portrait_asset_id",
    "secret", "secret_visibility", "speaker_name", "system_id"};
static_assert(std::ranges::is_sorted(job_field_names), "the names are walked beside the job's sorted keys");
using JobFields = std::array<const Json*, job_field_count>;

// Those members found in one walk of the job beside the names (each none when missing).
JobFields read_job_fields(const Json& job) {
  JobFields found{};
  const Json::object_t* members = job.get_ptr<const Json::object_t*>();
  if (members == nullptr) return found;
  std::size_t next = 0;
  // One comparison a member where the job holds the names in turn, as a job made here does.
  for (const auto& [key, value] : *members) {
    for (; next < job_field_count; ++next) {
      const int order = std::string_view(key).compare(job_field_names[next]);
      if (order < 0) break;
      if (order == 0) {
        found[next++] = &value;
        break;
      }
    }
    if (next == job_field_count) break;
  }
  return found;
}

// The message fields that reveal and the message rules read, copied from the job straight into
// their places, and the outcome in "dice_result" for a page that draws the dice; written in key
// order into `message`, an empty object, from the job's members `field` (read_job_fields).
void write_dice_result_message(Json::object_t& message, const JobFields& field, DiceRoll roll, std::string id,
                               std::int64_t now) {
  const auto add = [&](std::string_view key, auto&& value) {
    message.emplace_hint(message.end(), key, std::forward<decltype(value)>(value));
  };
  const auto copy = [&](std::string_view key, const Json* member) {
    if (member != nullptr) message.emplace_hint(message.end(), key, *member);
    else message.emplace_hint(message.end(), key, nullptr);
  };
  const Json* secret = field[job_secret];
  copy("audience", field[job_audience]);
  copy("audience_policy", field[job_audience_policy]);
  copy("channel_id", field[job_channel_id]);
  copy("character_id", field[job_character_id]);
  copy("character_privacy", field[job_character_privacy]);
  add("created_at", now);
  copy("dice_job_id", field[job_id]);
  add("dice_result", std::move(roll.result));
  copy("expression_id", field[job_expression_id]);
  add("id", std::move(id));
  add("kind", "dice");
  copy("operation_id", field[job_operation_id]);
  copy("owner", field[job_identity_id]);
  copy("participant_id", field[job_actor]);
  copy("portrait_asset_id", field[job_portrait_asset_id]);
  add("secret", secret != nullptr && secret->is_boolean() && secret->get<bool>());
  if (field[job_secret_visibility] != nullptr) copy("secret_visibility", field[job_secret_visibility]);
  copy("speaker_name", field[job_speaker_name]);
  copy("system_id", field[job_system_id]);
  add("text", std::move(roll.text));
}

// Seen by whom the result is seen: a secret roll's event is for the game masters only.
Json dice_resolved_event(const Json& job, const Json& message) {
  return Json{{"type", "dice.resolved"},
              {"audience", member_or_null(job, "audience")},
              {"owner", member_or_null(job, "identity_id")},
              {"payload",
               {{"channel_id", member_or_null(job, "channel_id")},
                {"character_id", member_or_null(job, "character_id")},
                {"command", member_or_null(job, "command")},
                {"job_id", member_or_null(job, "id")},
                {"message_id", member_or_null(message, "id")},
                {"participant_id", member_or_null(job, "actor")},
                {"result", member_or_null(message, "dice_result")},
                {"secret", member_is_true(job, "secret")},
                {"system_id", member_or_null(job, "system_id")}}}};
}

// What a failed roll leaves in the chat: the reason, for the one who rolled and, when the roll
// was secret, for the game masters; the line waiting for the result can then end.
Json dice_failure_message(const Json& job, const std::string& reason, std::string id, std::int64_t now) {
  const bool secret = member_is_true(job, "secret");
  return Json{{"audience", Json{{"include_gm", secret},
                                {"participant_ids", Json::array({member_or_null(job, "actor")})},
                                {"scope", "participants"}}},
              {"channel_id", member_or_null(job, "channel_id")},
              {"character_id", member_or_null(job, "character_id")},
              {"character_privacy", member_or_null(job, "character_privacy")},
              {"command", member_or_null(job, "command")},
              {"created_at", now},
              {"dice_job_id", member_or_null(job, "id")},
              {"error", reason},
              {"id", std::move(id)},
              {"kind", "dice_failure"},
              {"operation_id", member_or_null(job, "operation_id")},
              {"owner", member_or_null(job, "identity_id")},
              {"participant_id", member_or_null(job, "actor")},
              {"portrait_asset_id", member_or_null(job, "portrait_asset_id")},
              {"secret", secret},
              {"speaker_name", member_or_null(job, "speaker_name")},
              {"system_id", member_or_null(job, "system_id")},
              {"text", reason}};
}

const std::string* text_of(const Json* member) { return member != nullptr ? support::json_string(*member) : nullptr; }

// One reading decides both what is rolled and whether it is secret.
Result<std::pair<DiceRoll, bool>, std::string> roll_job(const JobFields& field, support::RandomSource& random) {
  const std::string* system = text_of(field[job_system_id]);
  const std::string* command = text_of(field[job_command]);
  if (system == nullptr || command == nullptr) return std::unexpected(std::string("判定の内容が読めません"));
  const DiceCommand read = TRY(read_dice_command(*system, *command));
  return std::pair{TRY(roll_dice_command(read, random)), read.secret};
}

// A text member of the job set in place, the text there already taking the new one.
void set_text(Json& job, std::string_view key, std::string_view text) {
  Json& slot = json_member_slot(job, key);
  if (std::string* held = slot.get_ptr<std::string*>()) held->assign(text);
  else slot = std::string(text);
}

// A job asked for before its command was read as secret is kept to the game masters all the same;
// whether it was written.
bool keep_secret(Json& job) {
  if (member_is_true(job, "secret")) return false;
  json_member_slot(job, "secret") = true;
  json_member_slot(job, "secret_visibility") = "gm";
  json_member_slot(job, "audience") = Json{{"scope", "gm"}};
  return true;
}

// Rolls one pending job and writes its outcome; whether it was rolled.
bool settle_job(Json& job, Json& messages, std::int64_t now, support::RandomSource& random) {
  // The job's members stay where they are while members are added to it beside them.
  JobFields field = read_job_fields(job);
  auto rolled = roll_job(field, random);
  json_member_slot(job, "finished_at") = now;
  std::string message_id = new_prefixed_id("message", random);
  json_member_slot(job, "message_id") = message_id;
  if (!rolled) {
    set_text(job, "status", "failed");
    json_member_slot(job, "error") = rolled.error();
    messages.push_back(dice_failure_message(job, rolled.error(), std::move(message_id), now));
    return false;
  }
  auto [roll, secret] = *std::move(rolled);
  // What the secret roll wrote is read again.
  if (secret && keep_secret(job)) field = read_job_fields(job);
  Json& message = messages.emplace_back(Json::value_t::object);
  write_dice_result_message(message.get_ref<Json::object_t&>(), field, std::move(roll), std::move(message_id), now);
  set_text(job, "status", "resolved");
  return true;
}

// Most worlds have no gimmick on dice results; they are spared a run over a copy of the state.
bool gimmick_waits_for_results(const Json& state) {
  const Json& automations = member_or_null(member_or_null(state, "document"), "automations");
  if (!automations.is_object()) return false;
  for (const auto& [id, automation] : automations.items())
    if (member_equals_text(member_or_null(automation, "trigger"), "type", "dice.resolved")) return true;
  return false;
}

}  // namespace

std::vector<std::string> pending_dice_job_keys(const Json& state) {
  std::vector<std::string> pending;
  if (const DiceJobIndex* kept = kept_dice_job_index(state)) {
    pending.assign(kept->pending_keys().begin(), kept->pending_keys().end());
  } else if (const Json& found = member_or_null(state, "dice_jobs"); found.is_object()) {
    for (const auto& [id, job] : found.items())
      if (read_dice_job_status(job).kind == DiceJobStatusKind::pending) pending.push_back(id);
  }
  return pending;
}

std::size_t run_dice_service(Json& state, std::int64_t now, support::RandomSource& random) {
  if (!member_equals_text(state, "status", "open")) return 0;
  return run_dice_service(state, now, random, pending_dice_job_keys(state));
}

std::size_t run_dice_service(Json& state, std::int64_t now, support::RandomSource& random,
                             std::vector<std::string> pending) {
  if (!member_equals_text(state, "status", "open")) return 0;
  if (pending.empty()) return 0;
  Json& messages = json_member_slot(state, "messages");
  if (messages.is_null()) messages = Json::array();
  Json& jobs = json_member_slot(state, "dice_jobs");
  if (!messages.is_array()) return 0;

  std::size_t finished = 0;
  std::vector<ResolvedRoll> rolled;
  for (std::string& id : pending) {
    entry_for_write(state, "dice_jobs", id);
    if (settle_job(json_member_slot(jobs, id), messages, now, random))
      rolled.push_back(ResolvedRoll{std::move(id), messages.size() - 1});
    ++finished;
  }
  bump_state_counter(state, "state_revision");
  if (rolled.empty() || !gimmick_waits_for_results(state)) return finished;

  // The events are read from the jobs and their results as the rolls left them, before any
  // gimmick runs.
  std::vector<std::pair<std::string, Json>> events;
  for (const ResolvedRoll& roll : rolled) {
    const Json& job = json_member_slot(jobs, roll.job_id);
    const std::string* actor = string_member(job, "actor");
    events.emplace_back(actor != nullptr ? *actor : std::string(), dice_resolved_event(job, messages[roll.message]));
  }
  // The results stand whatever their gimmicks do; each event's run is kept or logged on its own.
  // The gimmicks never write the document or the receipts; what the motion targets are compared
  // with is the members they may write, as they were.
  StateRollback gimmicks(state, true, true);
  for (const auto& [actor_id, event] : events) {
    const Json& actor = member_or_null(member_or_null(state, "participants"), actor_id);
    if (!actor.is_object()) continue;
    const Json record = actor;
    run_automations_or_log(state, record, event, now);
  }
  reset_changed_motion_targets(gimmicks, state, random);
  gimmicks.settle();
  return finished;
}

}  // namespace vornakel::domain
