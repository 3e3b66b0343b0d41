#include "domain/chat/dice_jobs.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

#include "domain/characters/character_privacy.hpp"
#include "domain/chat/chat_text.hpp"
#include "domain/chat/dice_job_index.hpp"
#include "domain/chat/dice_roller.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t max_pending_jobs = 64;

bool is_pending(const Json& job) { return read_dice_job_status(job).kind == DiceJobStatusKind::pending; }

const std::string* nonempty_text(const Json& value) {
  const std::string* text = support::json_string(value);
  return text != nullptr && !text->empty() ? text : nullptr;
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

namespace {

// `kept`: the index of the state's jobs, none when no keeper follows the state.
std::size_t count_pending(const Json& state, const DiceJobIndex* kept) {
  if (kept != nullptr) return kept->pending();
  const Json& jobs = member_or_null(state, "dice_jobs");
  if (!jobs.is_object()) return 0;
  return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), is_pending));
}

void prune_jobs(Json& state, std::int64_t now, const DiceJobIndex* kept) {
  // Decided on the jobs as they stand (from their index when one is kept, else by walking them);
  // only the entries taken out or rewritten are handed out for writing, so an upkeep that
  // changes nothing (every finished job already in its compact form) writes nothing.
  const DiceJobUpkeep upkeep = kept != nullptr ? kept->upkeep(state, now) : walk_dice_job_upkeep(state, now);
  if (upkeep.rewritten.empty() && upkeep.removed.empty()) return;
  // The jobs as they were are handed to the works under way, not copied for them.
  const Json& jobs = member_or_null(state, "dice_jobs");
  for (const std::string& key : upkeep.rewritten)
    replace_entry_for_write(state, "dice_jobs", key, compact_dice_job(member_or_null(jobs, key), now));
  for (const std::string& key : upkeep.removed) erase_entry_for_write(state, "dice_jobs", key);
}

}  // namespace

std::size_t count_pending_dice_jobs(const Json& state) { return count_pending(state, kept_dice_job_index(state)); }

DomainResult<Json> create_dice_job(Json& state, ChatLine& line, Json speaker_name,
                                   support::RandomSource& random) {
  // The count and the upkeep read the jobs as they stand: one index serves both.
  const DiceJobIndex* kept = kept_dice_job_index(state);
  if (count_pending(state, kept) >= max_pending_jobs)
    return std::unexpected(domain_error("LIMIT_EXCEEDED", "処理中の判定が多すぎます。少し待ってください。"));
  prune_jobs(state, line.now, kept);
  std::string id = new_prefixed_id("dice", random);
  id.append(".").append(std::to_string(line.now));
  // Written where it is stored, member by member in key order.
  Json& stored = object_entry_for_write(state, "dice_jobs", id);
  stored = Json(Json::value_t::object);
  Json::object_t& job = stored.get_ref<Json::object_t&>();
  // Each value made in its place, the line's own records moved there.
  const auto add = [&](std::string_view key, auto&& value) {
    job.emplace_hint(job.end(), key, std::forward<decltype(value)>(value));
  };
  add("actor", member_or_null(line.participant, "id"));
  add("audience", std::move(line.audience));
  add("audience_policy", "channel");
  add("channel_id", std::move(line.channel_id));
  add("character_id", line.character_id ? Json(*line.character_id) : Json());
  add("character_privacy", character_speaker_record(line.character));
  add("command", std::string(line.line));
  add("created_at", line.now);
  add("epoch", member_or_null(state, "state_epoch"));
  add("expression_id", member_or_null(line.expression, "id"));
  add("id", id);
  add("identity_id", member_or_null(line.participant, "identity_id"));
  add("operation_id", std::string(line.operation_id));
  add("original_command", std::string(line.original_body));
  add("portrait_asset_id", std::move(line.portrait));
  add("secret", line.secret);
  if (line.secret) add("secret_visibility", "gm");
  add("speaker_name", std::move(speaker_name));
  add("status", "pending");
  add("system_id", std::move(line.system_id));
  add("used_values", std::move(line.used_values));
  if (line.result_for_receipt)
    return support::JsonObjectBuilder().add("dice_job", support::JsonObjectBuilder().add("id", std::move(id)).take()).take();
  return support::JsonObjectBuilder().add("dice_job", stored).take();
}

void prune_dice_jobs(Json& state, std::int64_t now) { prune_jobs(state, now, kept_dice_job_index(state)); }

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
