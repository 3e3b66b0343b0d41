#include "domain/projection/chat_selections.hpp"

#include <algorithm>
#include <limits>

#include "domain/participants/audiences.hpp"
#include "domain/characters/character_privacy.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/session/services/dice_job_status.hpp"
#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

constexpr std::int64_t dice_job_lifetime_ms = 86'400'000;
constexpr std::size_t max_dice_job_key_bytes = 160;

bool receipt_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

const std::string* nonempty_name(const Json& expression) {
  const std::string* name = string_member(expression, "name");
  return name != nullptr && !name->empty() ? name : nullptr;
}

}  // namespace

void retain_entries_in_run_ids(std::vector<Json>& entries, const RunIdSet& run_ids) {
  std::erase_if(entries, [&](const Json& entry) {
    const std::string* run = entry.is_object() ? string_member(entry, "run_id") : nullptr;
    return !run_ids.contains(run != nullptr ? std::optional<std::string>(*run) : std::nullopt);
  });
}

bool is_receipt_id_text(const Json& id) {
  const std::string* text = support::json_string(id);
  return text != nullptr && !text->empty() && text->size() <= 64 &&
         std::all_of(text->begin(), text->end(), receipt_id_char);
}

DomainResult<std::vector<std::string>> collect_receipt_id_texts(const Json& ids) {
  std::vector<std::string> out;
  if (!ids.is_array()) return out;
  for (const Json& id : ids) {
    if (!is_receipt_id_text(id))
      return std::unexpected(domain_error_with_code("invalid_command", "チャット操作の結果が不正です。"));
    out.push_back(id.get_ref<const std::string&>());
  }
  return out;
}

std::vector<Json> collect_channel_audience_ids(const Json& state, const Json& channel) {
  std::vector<Json> ids;
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return ids;
  for (const auto& [key, record] : participants.items())
    if (!member_is_true(record, "removed") && !member_is_true(record, "banned") &&
        resource_visible_to_participant(state, "channel", channel, record))
      ids.push_back(member_or_null(record, "id"));
  return ids;
}

std::optional<Json> visible_message_entry(const Json& state, const Json& message, const Json& viewer,
                                         const DisplayNameTable& names) {
  static constexpr std::string_view placeholder_keys[] = {
      "id",         "kind",       "owner",      "participant_id", "speaker_name", "character_id",
      "character_privacy", "channel_id", "created_at", "visibility", "deleted"};
  if (!message_visible_by_mode(state, message, viewer)) return std::nullopt;
  Json entry;
  if (member_equals_text(message, "visibility", "sealed") &&
      !support::json_equal(member_or_null(message, "owner"), member_or_null(viewer, "identity_id"))) {
    entry = Json{{"placeholder", true}};
    for (std::string_view key : placeholder_keys)
      if (const Json* value = support::json_member(message, key)) entry[std::string(key)] = *value;
  } else {
    entry = message;
  }
  scrub_value_personal_data(entry, names);
  drop_stale_used_values(entry);
  project_message_character_privacy(state, message, entry, viewer);
  return entry;
}

Json collect_message_reader_ids(const Json& state, const Json& message) {
  Json ids = Json::array();
  const Json& participants = member_or_null(state, "participants");
  if (participants.is_object())
    for (const auto& [key, record] : participants.items())
      if (!member_is_true(record, "removed") && !member_is_true(record, "banned") &&
          message_visible_to_participant(state, message, record))
        ids.push_back(member_or_null(record, "id"));
  return ids;
}

Json collect_projection_entries_by_audience(const Json& state, const Json& viewer,
                                            const std::vector<std::string>& object_ids) {
  Json out = Json::array();
  for (const std::string& id : object_ids)
    if (auto entry = project_visible_object(state, viewer, id)) out.push_back(std::move(*entry));
  return out;
}

const Json* expression_names(const Json& expressions, std::string_view text) {
  const Json* best = nullptr;
  std::size_t best_length = 0;
  if (!expressions.is_array()) return nullptr;
  for (const Json& expression : expressions) {
    const std::string* name = nonempty_name(expression);
    if (name == nullptr || !text.ends_with(*name)) continue;
    if (best == nullptr || name->size() >= best_length) {
      best = &expression;
      best_length = name->size();
    }
  }
  return best;
}

void keep_lua_script_resources(std::vector<Json>& resources) {
  std::erase_if(resources, [](const Json& r) { return !(r.is_object() && member_equals_text(r, "collection", "lua_scripts")); });
}

void keep_ids_in_set(std::vector<Json>& ids, const std::set<std::string, std::less<>>& wanted) {
  std::erase_if(ids, [&](const Json& id) {
    const std::string* text = support::json_string(id);
    return text == nullptr || !wanted.contains(*text);
  });
}

const Json* find_expression_by_id(const Json& expressions, std::string_view id) {
  if (expressions.is_array())
    for (const Json& expression : expressions)
      if (expression.is_object() && member_equals_text(expression, "id", id)) return &expression;
  return nullptr;
}

namespace {

std::optional<std::int64_t> dice_job_time(const Json& job) {
  std::optional<std::int64_t> time = support::json_i64(member_or_null(job, "finished_at"));
  if (!time) time = support::json_i64(member_or_null(job, "created_at"));
  return time;
}

bool is_stale_time(std::optional<std::int64_t> time, std::int64_t now) {
  return !time || *time <= support::sat_sub(now, dice_job_lifetime_ms);
}

}  // namespace

bool dice_job_is_stale(const Json& job, std::int64_t now) { return is_stale_time(dice_job_time(job), now); }

bool dice_job_is_collected(std::string_view key, DiceJobStatusKind kind, std::optional<std::int64_t> time,
                           std::int64_t now) {
  if (kind == DiceJobStatusKind::pending) return false;
  return kind == DiceJobStatusKind::unrecognized || key.size() > max_dice_job_key_bytes || is_stale_time(time, now);
}

bool dice_job_is_collected(std::string_view key, const Json& job, std::int64_t now) {
  const DiceJobStatusKind kind = read_dice_job_status(job).kind;
  if (kind == DiceJobStatusKind::pending) return false;
  return dice_job_is_collected(key, kind, dice_job_time(job), now);
}

std::vector<std::pair<std::string, Json>> collect_dice_jobs_by_status(Json& dice_jobs, std::int64_t now) {
  std::vector<std::pair<std::string, Json>> removed;
  if (!dice_jobs.is_object()) return removed;
  for (auto it = dice_jobs.begin(); it != dice_jobs.end();) {
    if (dice_job_is_collected(it.key(), *it, now)) {
      removed.emplace_back(it.key(), std::move(*it));
      it = dice_jobs.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace vornakel::domain
