#include "domain/chat/dice_job_index.hpp"

#include <algorithm>
#include <tuple>

#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

std::optional<std::int64_t> dice_job_upkeep_time(const Json& job) {
  if (auto finished = read_time(member_or_null(job, "finished_at"))) return finished;
  return read_time(member_or_null(job, "created_at"));
}

bool is_compact_dice_job(const Json& job, std::int64_t time) {
  // A compact job holds its time and status, and at most its message id and error besides.
  if (!job.is_object() || job.size() < 2 || job.size() > 4) return false;
  const Json* finished = support::json_member(job, "finished_at");
  if (finished == nullptr || support::json_i64(*finished) != std::optional<std::int64_t>(time)) return false;
  if (support::json_member(job, "status") == nullptr) return false;
  std::size_t members = 2;
  if (const Json* id = support::json_member(job, "message_id")) {
    const std::string* text = support::json_string(*id);
    if (text == nullptr || text->size() > max_compact_message_id_bytes) return false;
    ++members;
  }
  if (const Json* error = support::json_member(job, "error")) {
    const std::string* text = support::json_string(*error);
    if (text == nullptr || text->size() > max_compact_error_bytes) return false;
    ++members;
  }
  return job.size() == members;
}

namespace {

// What the index reads of one job: its status, its time as the upkeep reads it (of a pending job,
// which the upkeep leaves, not always read), and whether it is compact at that time (as
// is_compact_dice_job), found in one walk of its members.
struct JobFacts {
  DiceJobStatusKind kind = DiceJobStatusKind::unrecognized;
  std::optional<std::int64_t> time;
  bool compact = false;
};

DiceJobStatusKind status_kind(const Json* status) {
  const std::string* text = status != nullptr ? support::json_string(*status) : nullptr;
  if (text == nullptr) return DiceJobStatusKind::unrecognized;
  if (*text == "pending") return DiceJobStatusKind::pending;
  if (*text == "resolved") return DiceJobStatusKind::resolved;
  if (*text == "failed") return DiceJobStatusKind::failed;
  if (*text == "cancelled") return DiceJobStatusKind::cancelled;
  return DiceJobStatusKind::unrecognized;
}

// A text member a compact job may keep, when it is a text of at most `limit` bytes.
const std::string* short_text(const Json* value, std::size_t limit) {
  const std::string* text = value != nullptr ? support::json_string(*value) : nullptr;
  return text != nullptr && text->size() <= limit ? text : nullptr;
}

// The members of a job the upkeep reads (each none when missing), found in one walk.
struct JobMembers {
  const Json* created = nullptr;
  const Json* error = nullptr;
  const Json* finished = nullptr;
  const Json* message = nullptr;
  const Json* status = nullptr;
  std::size_t size = 0;
};

JobMembers find_job_members(const Json& job) {
  JobMembers found;
  const Json::object_t* members = job.get_ptr<const Json::object_t*>();
  if (members == nullptr) return found;
  found.size = members->size();
  // Told apart by their first letter, so most members cost one look.
  for (const auto& [key, value] : *members) {
    if (key.empty()) continue;
    switch (key.front()) {
      case 'c': if (key == std::string_view("created_at")) found.created = &value; break;
      case 'e': if (key == std::string_view("error")) found.error = &value; break;
      case 'f': if (key == std::string_view("finished_at")) found.finished = &value; break;
      case 'm': if (key == std::string_view("message_id")) found.message = &value; break;
      case 's': if (key == std::string_view("status")) found.status = &value; break;
      default: break;
    }
  }
  return found;
}

std::optional<std::int64_t> read_member_time(const Json* value) {
  return value != nullptr ? read_time(*value) : std::nullopt;
}

JobFacts read_job_facts(const Json& job) {
  JobFacts facts;
  const Json::object_t* members = job.get_ptr<const Json::object_t*>();
  if (members != nullptr && members->size() > 4) {
    // Too large to be compact: only its status and time are read, each found by its key; a
    // pending job's time is read by no one.
    facts.kind = status_kind(support::json_member(job, "status"));
    if (facts.kind == DiceJobStatusKind::pending) return facts;
    facts.time = read_member_time(support::json_member(job, "finished_at"));
    if (!facts.time) facts.time = read_member_time(support::json_member(job, "created_at"));
    return facts;
  }
  const JobMembers found = find_job_members(job);
  facts.kind = status_kind(found.status);
  const std::optional<std::int64_t> finished = read_member_time(found.finished);
  facts.time = finished ? finished : read_member_time(found.created);
  // A compact job holds its time and status, and at most its message id and error besides.
  facts.compact = finished && found.status != nullptr &&
                  (found.message == nullptr || short_text(found.message, max_compact_message_id_bytes)) &&
                  (found.error == nullptr || short_text(found.error, max_compact_error_bytes)) &&
                  found.size == 2u + (found.message != nullptr ? 1u : 0u) + (found.error != nullptr ? 1u : 0u);
  return facts;
}

}  // namespace

Json compact_dice_job(const Json& job, std::int64_t now) {
  const JobMembers found = find_job_members(job);
  std::optional<std::int64_t> time = read_member_time(found.finished);
  if (!time) time = read_member_time(found.created);
  Json compact(Json::value_t::object);
  Json::object_t& members = compact.get_ref<Json::object_t&>();
  if (const std::string* error = short_text(found.error, max_compact_error_bytes))
    members.emplace_hint(members.end(), "error", *error);
  members.emplace_hint(members.end(), "finished_at", std::min(now, time.value_or(now)));
  if (const std::string* id = short_text(found.message, max_compact_message_id_bytes))
    members.emplace_hint(members.end(), "message_id", *id);
  if (found.status != nullptr) members.emplace_hint(members.end(), "status", *found.status);
  else members.emplace_hint(members.end(), "status", nullptr);
  return compact;
}

DiceJobUpkeep walk_dice_job_upkeep(const Json& state, std::int64_t now) {
  DiceJobUpkeep upkeep;
  const Json& jobs = member_or_null(state, "dice_jobs");
  if (!jobs.is_object()) return upkeep;
  std::vector<std::pair<std::int64_t, std::string_view>> finished;
  // Each job's status and time are read once: pending jobs stay; a job kept has a time.
  for (const auto& [key, job] : jobs.items()) {
    const DiceJobStatusKind kind = read_dice_job_status(job).kind;
    if (kind == DiceJobStatusKind::pending) continue;
    const std::optional<std::int64_t> at = dice_job_upkeep_time(job);
    if (dice_job_is_collected(key, kind, at, now)) {
      upkeep.removed.emplace_back(key);
      continue;
    }
    const std::int64_t time = std::min(now, *at);
    finished.emplace_back(time, key);
  }
  if (finished.size() > max_finished_dice_jobs) {
    std::sort(finished.begin(), finished.end());
    const std::size_t over = finished.size() - max_finished_dice_jobs;
    for (std::size_t i = 0; i < over; ++i) upkeep.removed.emplace_back(finished[i].second);
    finished.erase(finished.begin(), finished.begin() + static_cast<std::ptrdiff_t>(over));
  }
  for (const auto& [time, key] : finished)
    if (!is_compact_dice_job(*support::json_member(jobs, key), time)) upkeep.rewritten.emplace_back(key);
  std::sort(upkeep.rewritten.begin(), upkeep.rewritten.end());
  std::sort(upkeep.removed.begin(), upkeep.removed.end());
  return upkeep;
}

void DiceJobIndex::rebuild(const Json& state) {
  *this = DiceJobIndex();
  const Json& jobs = member_or_null(state, "dice_jobs");
  if (!jobs.is_object()) return;
  for (const auto& [key, job] : jobs.items()) add(key, job);
}

void DiceJobIndex::refresh(const Json& state, std::string_view key) {
  const Json& jobs = member_or_null(state, "dice_jobs");
  const Json* job = jobs.is_object() ? support::json_member(jobs, key) : nullptr;
  if (job == nullptr) {
    remove(key);
    return;
  }
  // An entry read again as it was read before (a step's entries are read again each time the
  // index is asked for) is left where it stands.
  const JobFacts facts = read_job_facts(*job);
  if (facts.kind == DiceJobStatusKind::pending) {
    if (pending_.contains(key)) return;
    remove(key);
    pending_.emplace(key);
    return;
  }
  if (const auto found = finished_.find(key);
      found != finished_.end() && found->second.kind == facts.kind && found->second.time == facts.time) {
    // The same status and time leave the job among the untimed or the timed ones where it
    // stands; of the timed, only whether it is compact may have changed (a job rolled, then
    // compacted by the upkeep).
    if (!facts.time || untimed_.contains(key)) return;
    const auto listed = loose_.find(key);
    if (!facts.compact && listed == loose_.end()) loose_.emplace(key);
    if (facts.compact && listed != loose_.end()) loose_.erase(listed);
    return;
  }
  // A job that was pending hands its key over to the set it joins.
  Keys::node_type spare;
  if (const auto pending = pending_.find(key); pending != pending_.end()) spare = pending_.extract(pending);
  else remove(key);
  add(key, facts.kind, facts.time, facts.compact, std::move(spare));
}

void DiceJobIndex::add(std::string_view key, const Json& job) {
  const JobFacts facts = read_job_facts(job);
  if (facts.kind == DiceJobStatusKind::pending) {
    pending_.emplace(key);
    return;
  }
  add(key, facts.kind, facts.time, facts.compact, {});
}

void DiceJobIndex::add(std::string_view key, DiceJobStatusKind kind, std::optional<std::int64_t> time, bool compact,
                       Keys::node_type spare) {
  const auto place = [&](Keys& keys) {
    if (spare) keys.insert(std::move(spare));
    else keys.emplace(key);
  };
  finished_.emplace(std::string(key), Finished{kind, time});
  // A job the rule takes out at its own time is taken out at every later one, and a job kept
  // then goes once the rule finds its time old enough: the oldest go first.
  if (!time || dice_job_is_collected(key, kind, time, *time)) {
    place(untimed_);
    return;
  }
  timed_.emplace(*time, std::string(key));
  if (!compact) place(loose_);
}

void DiceJobIndex::remove(std::string_view key) {
  if (const auto pending = pending_.find(key); pending != pending_.end()) {
    pending_.erase(pending);
    return;
  }
  const auto found = finished_.find(key);
  if (found == finished_.end()) return;
  if (const auto untimed = untimed_.find(key); untimed != untimed_.end()) {
    untimed_.erase(untimed);
  } else {
    timed_.erase(std::pair<std::int64_t, std::string>(*found->second.time, found->first));
    if (const auto loose = loose_.find(key); loose != loose_.end()) loose_.erase(loose);
  }
  finished_.erase(found);
}

DiceJobUpkeep DiceJobIndex::upkeep(const Json& state, std::int64_t now) const {
  DiceJobUpkeep upkeep;
  upkeep.removed.assign(untimed_.begin(), untimed_.end());
  // The oldest timed jobs the rule takes out at now.
  auto kept = timed_.begin();
  std::size_t collected = 0;
  for (; kept != timed_.end(); ++kept, ++collected) {
    const Finished& job = finished_.find(kept->second)->second;
    if (!dice_job_is_collected(kept->second, job.kind, job.time, now)) break;
    upkeep.removed.push_back(kept->second);
  }
  // Beyond the newest kept, the oldest go, by the earlier of now and their time, then key.
  std::vector<std::string> dropped;
  const std::size_t remaining = timed_.size() - collected;
  if (remaining > max_finished_dice_jobs) {
    std::size_t over = remaining - max_finished_dice_jobs;
    auto it = kept;
    for (; over > 0 && it != timed_.end() && it->first < now; ++it, --over) dropped.push_back(it->second);
    if (over > 0) {
      // From now on every time reads as now: the keys decide.
      std::vector<std::string_view> late;
      for (; it != timed_.end(); ++it) late.push_back(it->second);
      std::sort(late.begin(), late.end());
      dropped.insert(dropped.end(), late.begin(), late.begin() + static_cast<std::ptrdiff_t>(over));
    }
    std::sort(dropped.begin(), dropped.end());
  }
  const auto is_kept = [&](std::int64_t time, const std::string& key) {
    return kept != timed_.end() && std::tie(time, key) >= std::tie(kept->first, kept->second) &&
           !std::binary_search(dropped.begin(), dropped.end(), key);
  };
  // A kept job is rewritten unless it is compact at the earlier of now and its time: those of
  // their own time as the index read them, those finished after now as they stand.
  for (const std::string& key : loose_) {
    const std::int64_t time = *finished_.find(key)->second.time;
    if (time <= now && is_kept(time, key)) upkeep.rewritten.push_back(key);
  }
  const Json& jobs = member_or_null(state, "dice_jobs");
  for (auto it = timed_.rbegin(); it != timed_.rend() && it->first > now; ++it) {
    if (!is_kept(it->first, it->second)) continue;
    const Json* job = jobs.is_object() ? support::json_member(jobs, it->second) : nullptr;
    if (job == nullptr || !is_compact_dice_job(*job, now)) upkeep.rewritten.push_back(it->second);
  }
  std::sort(upkeep.rewritten.begin(), upkeep.rewritten.end());
  upkeep.removed.insert(upkeep.removed.end(), dropped.begin(), dropped.end());
  std::sort(upkeep.removed.begin(), upkeep.removed.end());
  return upkeep;
}

const DiceJobIndex* kept_dice_job_index(const Json& state) {
  return DiceJobIndexInUse::first_answer([&](DiceJobIndexKeeper& keeper) { return keeper.dice_jobs_of(state); });
}

}  // namespace vornakel::domain
