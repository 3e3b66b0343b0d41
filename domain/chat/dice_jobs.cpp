#include "domain/chat/dice_jobs.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/chat/dice_roller.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_pending_jobs = 64;
constexpr std::size_t max_finished_jobs = 256;
constexpr std::size_t max_message_id_bytes = 128;
constexpr std::size_t max_error_bytes = 512;

bool is_pending(const Json& job) { return read_dice_job_status(job).kind == DiceJobStatusKind::pending; }

std::optional<std::int64_t> job_time(const Json& job) {
  if (auto finished = read_time(member_or_null(job, "finished_at"))) return finished;
  return read_time(member_or_null(job, "created_at"));
}

const std::string* nonempty_text(const Json& value) {
  const std::string* text = support::json_string(value);
  return text != nullptr && !text->empty() ? text : nullptr;
}

Json compact_job(const Json& job, std::int64_t time, std::int64_t now) {
  Json compact =
      support::JsonObjectBuilder().add("finished_at", std::min(now, time)).add("status", member_or_null(job, "status")).take();
  if (const std::string* id = string_member(job, "message_id"); id != nullptr && id->size() <= max_message_id_bytes)
    compact["message_id"] = *id;
  if (const std::string* error = string_member(job, "error"); error != nullptr && error->size() <= max_error_bytes)
    compact["error"] = *error;
  return compact;
}

// Whether compact_job gives the finished job at `time` back as it is.
bool is_compact_job(const Json& job, std::int64_t time) {
  if (!job.is_object()) return false;
  const Json* finished = support::json_member(job, "finished_at");
  if (finished == nullptr || support::json_i64(*finished) != std::optional<std::int64_t>(time)) return false;
  if (support::json_member(job, "status") == nullptr) return false;
  std::size_t members = 2;
  if (const Json* id = support::json_member(job, "message_id")) {
    const std::string* text = support::json_string(*id);
    if (text == nullptr || text->size() > max_message_id_bytes) return false;
    ++members;
  }
  if (const Json* error = support::json_member(job, "error")) {
    const std::string* text = support::json_string(*error);
    if (text == nullptr || text->size() > max_error_bytes) return false;
    ++members;
  }
  return job.size() == members;
}

}  // namespace

std::string choose_dice_system(const Json& state, const protocol::ChatSend& payload, const Json& character) {
  if (payload.system_id && !payload.system_id->empty()) return *payload.system_id;
  if (const std::string* own = nonempty_text(member_or_null(character, "dice_system"))) return *own;
  if (const std::string* session = nonempty_text(member_or_null(member_or_null(state, "settings"), "dice_system")))
    return *session;
  return std::string(default_dice_system);
}

bool dice_line_asks_secret(std::string_view system_id, std::string_view line) {
  const std::string_view text = chat_text::trim_start(line);
  if (!text.empty() && (text.front() == 'S' || text.front() == 's')) return true;
  const auto read = read_dice_command(system_id, line);
  return read && read->secret;
}

std::size_t count_pending_dice_jobs(const Json& state) {
  const Json& jobs = member_or_null(state, "dice_jobs");
  if (!jobs.is_object()) return 0;
  return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), is_pending));
}

DomainResult<Json> create_dice_job(Json& state, const ChatLine& line, const Json& speaker_name,
                                   support::RandomSource& random) {
  if (count_pending_dice_jobs(state) >= max_pending_jobs)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "処理中の判定が多すぎます。少し待ってください。"));
  prune_dice_jobs(state, line.now);
  const std::string id = new_prefixed_id("dice", random) + "." + std::to_string(line.now);
  support::JsonObjectBuilder built;
  built.add("actor", member_or_null(line.participant, "id"))
      .add("audience", line.audience)
      .add("audience_policy", "channel")
      .add("channel_id", line.channel_id)
      .add("character_id", line.character_id ? Json(*line.character_id) : Json())
      .add("character_privacy", character_speaker_record(line.character))
      .add("command", std::string(line.line))
      .add("created_at", line.now)
      .add("epoch", member_or_null(state, "state_epoch"))
      .add("expression_id", member_or_null(line.expression, "id"))
      .add("id", id)
      .add("identity_id", member_or_null(line.participant, "identity_id"))
      .add("operation_id", std::string(line.operation_id))
      .add("original_command", std::string(line.original_body))
      .add("portrait_asset_id", line.portrait)
      .add("secret", line.secret)
      .add("speaker_name", speaker_name)
      .add("status", "pending")
      .add("system_id", choose_dice_system(state, line.payload, line.character))
      .add("used_values", line.used_values);
  Json job = std::move(built).take();
  if (line.secret) job["secret_visibility"] = "gm";
  Json* jobs = entry_for_write(state, "dice_jobs", id);
  if (jobs == nullptr) {
    state["dice_jobs"] = Json::object();
    jobs = &state["dice_jobs"];
  }
  (*jobs)[id] = job;
  return Json{{"dice_job", std::move(job)}};
}

void prune_dice_jobs(Json& state, std::int64_t now) {
  // Decided on the jobs as they stand; only the entries taken out or rewritten are handed out
  // for writing, so an upkeep that changes nothing (every finished job already in its compact
  // form) writes nothing.
  // The keys are read where they stand in the map, which nothing changes before the last of them
  // is read; they are copied only once the writes begin.
  const Json& found = member_or_null(state, "dice_jobs");
  if (!found.is_object()) return;
  std::vector<std::string_view> collected_keys;
  std::vector<std::string_view> rewritten_keys;
  std::vector<std::pair<std::int64_t, std::string_view>> finished;
  // Each job's status and time are read once: pending jobs stay; a job kept has a time.
  for (const auto& [key, job] : found.items()) {
    const DiceJobStatusKind kind = read_dice_job_status(job).kind;
    if (kind == DiceJobStatusKind::pending) continue;
    const std::optional<std::int64_t> at = job_time(job);
    if (dice_job_is_collected(key, kind, at, now)) {
      collected_keys.push_back(key);
      continue;
    }
    const std::int64_t time = std::min(now, *at);
    if (!is_compact_job(job, time)) rewritten_keys.push_back(key);
    finished.emplace_back(time, key);
  }
  std::vector<std::string_view> dropped_keys;
  if (finished.size() > max_finished_jobs) {
    std::sort(finished.begin(), finished.end());
    for (std::size_t i = 0; i + max_finished_jobs < finished.size(); ++i) dropped_keys.push_back(finished[i].second);
  }
  if (collected_keys.empty() && rewritten_keys.empty() && dropped_keys.empty()) return;
  const auto copied = [](const std::vector<std::string_view>& keys) {
    return std::vector<std::string>(keys.begin(), keys.end());
  };
  const std::vector<std::string> collected = copied(collected_keys);
  const std::vector<std::string> rewritten = copied(rewritten_keys);
  const std::vector<std::string> dropped = copied(dropped_keys);
  // The jobs as they were are handed to the works under way, not copied for them.
  const Json& jobs = state["dice_jobs"];
  for (const std::string& key : rewritten) {
    const Json& job = jobs[key];
    replace_entry_for_write(state, "dice_jobs", key, compact_job(job, std::min(now, job_time(job).value_or(now)), now));
  }
  for (const std::vector<std::string>* keys : {&collected, &dropped})
    for (const std::string& key : *keys) erase_entry_for_write(state, "dice_jobs", key);
}

void cancel_pending_dice_jobs(Json& state, std::int64_t now) {
  Json* jobs = member_for_replace(state, "dice_jobs");
  if (jobs == nullptr || !jobs->is_object()) return;
  for (auto& [id, job] : jobs->items()) {
    if (!is_pending(job)) continue;
    job["status"] = "cancelled";
    job["finished_at"] = now;
  }
  prune_dice_jobs(state, now);
}

}  // namespace vornakel::domain
