/*
 * Works on the lease records kept as JSON under the state's "leases", keyed by lease id. The check
 * functions read a record or a request and answer with LeaseTerms or a refusal, without writing;
 * insert_lease, set_lease_expiry and remove_lease then carry those terms into the state, so a
 * caller checks first and writes second. read_lease_record is the strict reader on which the use,
 * holder and activity checks rest. Removal by participant or by time walks the whole collection
 * and erases in place.
 */
#include "domain/leases/leases.hpp"

#include "domain/world/session_objects.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Objects and resources share this limit: 100 objects with 28 resources still read, a 29th
// resource makes the record invalid.
constexpr std::size_t max_lease_targets = 128;

DomainError invalid_lease() { return domain_error("INVALID_LEASE", "占有権の状態が不正です"); }
// A damaged record, a wrong holder, an old generation and a passed expiry give this same answer,
// so the caller can't tell them apart.
DomainError lease_ended() {
  return domain_error("FORBIDDEN", "この操作は終了しています。もう一度選択してください");
}

bool nonempty_string(const Json& value) {
  const std::string* text = support::json_string(value);
  return text != nullptr && !text->empty();
}

// A generation written as a non-negative integer (3.0 and "3" do not qualify).
std::optional<std::uint64_t> read_generation(const Json& value) { return support::json_u64(value); }

const std::string* participant_id_of(const Json& participant) {
  const std::string* id = string_member(participant, "id");
  return id != nullptr && !id->empty() ? id : nullptr;
}

// The gate that renewal and release share. The participant must be the holder and present the
// record's exact generation, so a claim from an earlier generation is refused even when it names
// the same lease.
DomainResult<LeaseTerms> check_lease_use(const Json& record, const Json& participant, const Json& generation,
                                         std::int64_t now) {
  auto terms = read_lease_record(record);
  const std::string* id = participant_id_of(participant);
  const std::optional<std::uint64_t> presented = read_generation(generation);
  if (!terms || id == nullptr || !presented) return std::unexpected(lease_ended());
  if (terms->holder != *id || terms->generation != *presented) return std::unexpected(lease_ended());
  // The dereference of expires_at holds because read_lease_record refuses a timed record without
  // one. The end is exclusive: a lease with expires_at 5000 passes at 4999 and is refused at 5000.
  if (terms->lifetime == LeaseLifetime::timed && !(now < *terms->expires_at)) return std::unexpected(lease_ended());
  return *terms;
}

}  // namespace

// An absent or null list reads as empty, so a lease on resources alone need not carry it; one bad
// id fails the whole list. Duplicates are kept and count towards the limit.
DomainResult<std::vector<Json>> read_lease_object_ids(const Json& value) {
  const Json& ids = member_or_null(value, "object_ids");
  if (ids.is_null()) return std::vector<Json>{};
  if (!ids.is_array()) return std::unexpected(invalid_lease());
  for (const Json& id : ids)
    if (!nonempty_string(id)) return std::unexpected(invalid_lease());
  return std::vector<Json>(ids.begin(), ids.end());
}

DomainResult<std::vector<Json>> read_lease_resource_ids(const Json& value) {
  const Json& ids = member_or_null(value, "resource_ids");
  if (ids.is_null()) return std::vector<Json>{};
  if (!ids.is_array()) return std::unexpected(invalid_lease());
  for (const Json& resource : ids)
    if (!resource.is_object() || !nonempty_string(member_or_null(resource, "collection")) ||
        !nonempty_string(member_or_null(resource, "id")))
      return std::unexpected(invalid_lease());
  return std::vector<Json>(ids.begin(), ids.end());
}

DomainResult<LeaseIdCounts> read_lease_ids(const Json& record) {
  const LeaseIdCounts counts{TRY(read_lease_object_ids(record)).size(), TRY(read_lease_resource_ids(record)).size()};
  const std::size_t total = counts.objects + counts.resources;
  if (total < 1 || total > max_lease_targets) return std::unexpected(invalid_lease());
  return counts;
}

// Only a missing member falls back to timed. A "lifetime" that is present but null, not text or
// some other word is an error, not a default.
DomainResult<LeaseLifetime> read_lease_lifetime(const Json& record) {
  const Json* lifetime = support::json_member(record, "lifetime");
  if (lifetime == nullptr) return LeaseLifetime::timed;
  const std::string* text = support::json_string(*lifetime);
  if (text != nullptr && *text == "hold") return LeaseLifetime::hold;
  if (text != nullptr && *text == "timed") return LeaseLifetime::timed;
  return std::unexpected(invalid_lease());
}

DomainResult<std::optional<std::int64_t>> read_lease_expires_at(const Json& record) {
  const Json& value = member_or_null(record, "expires_at");
  if (value.is_null()) return std::optional<std::int64_t>();
  if (auto time = read_time(value)) return std::optional<std::int64_t>(*time);
  return std::unexpected(invalid_lease());
}

// Members are checked one by one and then against each other, so callers may dereference
// expires_at of a timed lease without a test of their own.
DomainResult<LeaseTerms> read_lease_record(const Json& record) {
  if (!record.is_object()) return std::unexpected(invalid_lease());
  LeaseTerms terms;
  const Json& holder = member_or_null(record, "holder");
  if (!nonempty_string(holder)) return std::unexpected(invalid_lease());
  terms.holder = holder.get<std::string>();
  const std::optional<std::uint64_t> generation = read_generation(member_or_null(record, "generation"));
  if (!generation) return std::unexpected(invalid_lease());
  terms.generation = *generation;
  const std::string* mode = string_member(record, "mode");
  if (mode == nullptr || (*mode != "edit" && *mode != "grab")) return std::unexpected(invalid_lease());
  terms.mode = *mode;
  const LeaseIdCounts counts = TRY(read_lease_ids(record));
  terms.object_count = counts.objects;
  terms.resource_count = counts.resources;
  terms.lifetime = TRY(read_lease_lifetime(record));
  terms.expires_at = TRY(read_lease_expires_at(record));
  // A hold lease covers objects alone and has no end: two objects with a null expiry pass, the
  // same two with expires_at 9000 do not.
  if (terms.lifetime == LeaseLifetime::hold &&
      (terms.object_count == 0 || terms.resource_count != 0 || terms.expires_at))
    return std::unexpected(invalid_lease());
  if (terms.lifetime == LeaseLifetime::timed && !terms.expires_at) return std::unexpected(invalid_lease());
  if (terms.mode == "grab" && terms.resource_count != 0) return std::unexpected(invalid_lease());
  return terms;
}

// An empty optional in a successful result means a lease without end, which is not the same as an
// error. Holder and generation are not looked at, so success alone does not prove the record well
// formed.
DomainResult<std::optional<std::int64_t>> lease_expiry(const Json& record) {
  if (!record.is_object()) return std::unexpected(invalid_lease());
  const LeaseLifetime lifetime = TRY(read_lease_lifetime(record));
  if (lifetime == LeaseLifetime::hold) {
    const std::string* mode = string_member(record, "mode");
    if (mode == nullptr || (*mode != "edit" && *mode != "grab"))
      return std::unexpected(domain_error("INVALID_MODE", "不正なlease modeです"));
    if (!member_or_null(record, "expires_at").is_null()) return std::unexpected(invalid_lease());
    const LeaseIdCounts counts = TRY(read_lease_ids(record));
    if (counts.objects == 0 || counts.resources != 0) return std::unexpected(invalid_lease());
    return std::optional<std::int64_t>();
  }
  const Json* expires = support::json_member(record, "expires_at");
  const std::optional<std::int64_t> time = expires ? read_time(*expires) : std::nullopt;
  if (!time) return std::unexpected(invalid_lease());
  return time;
}

bool lease_is_active(const Json& record, std::int64_t now) {
  // A lease that is not well formed holds nothing, whatever its expiry says: otherwise a damaged
  // timed lease with a far expiry would block edits of its objects for good.
  if (!read_lease_record(record)) return false;
  auto expiry = lease_expiry(record);
  if (!expiry) return false;
  // The outer result was tested above; the inner optional is empty for a hold lease, which is
  // therefore active at any time.
  return !*expiry || **expiry > now;
}

// Chooses the lifetime from the request. In a state with participants, two objects and no resource
// give a hold lease without expiry; one resource makes it timed, so now 1000 gives expires_at
// 6000. The mode is copied as given and has to be "edit" or "grab" for read_lease_record to accept
// the stored record.
DomainResult<LeaseTerms> check_lease_acquire(const Json& participant, std::uint64_t generation, std::string_view mode,
                                             bool state_has_participants, std::size_t object_count,
                                             std::size_t resource_count, std::int64_t now) {
  const std::string* holder = participant_id_of(participant);
  if (holder == nullptr) return std::unexpected(invalid_lease());
  LeaseTerms terms;
  terms.holder = *holder;
  terms.generation = generation;
  terms.object_count = object_count;
  terms.resource_count = resource_count;
  terms.mode = std::string(mode);
  // Saturating, so a now near the int64 maximum can't wrap to a time in the past.
  const std::int64_t expiry = support::sat_add(now, timed_lease_duration_ms);
  if (!state_has_participants || resource_count != 0) {
    if (mode == "grab" && resource_count != 0) return std::unexpected(invalid_lease());
    terms.lifetime = LeaseLifetime::timed;
    terms.expires_at = expiry;
  } else {
    if (object_count == 0) return std::unexpected(invalid_lease());
    terms.lifetime = LeaseLifetime::hold;
  }
  return terms;
}

// The ids are written as passed while lifetime and expiry come from the terms, so pass the lists
// whose sizes were given to check_lease_acquire. Motion is stopped for a hold lease only.
Json insert_lease(Json& state, std::string_view lease_id, const LeaseTerms& terms, const std::vector<Json>& object_ids,
                  const std::vector<Json>& resource_ids, std::int64_t now) {
  if (terms.lifetime == LeaseLifetime::hold)
    for (const Json& id : object_ids)
      if (const std::string* text = support::json_string(id)) stop_object_subtree_motion(state, *text);
  Json record{{"token", lease_id},
              {"generation", terms.generation},
              {"holder", terms.holder},
              {"object_ids", Json(object_ids)},
              {"resource_ids", Json(resource_ids)},
              {"mode", terms.mode},
              {"lifetime", terms.lifetime == LeaseLifetime::hold ? "hold" : "timed"},
              {"expires_at", terms.expires_at ? Json(*terms.expires_at) : Json()},
              {"last_update", now}};
  if (Json* leases = entry_for_write(state, "leases", lease_id)) (*leases)[std::string(lease_id)] = record;
  return record;
}

// The new end counts from now, not from the old end: a lease ending at 5000 and renewed at 4000
// ends at 9000. Nothing is written until set_lease_expiry gets these terms, and a hold lease keeps
// having no expiry.
DomainResult<LeaseTerms> check_lease_renew(const Json& record, const Json& participant, const Json& generation,
                                           std::int64_t now) {
  LeaseTerms terms = TRY(check_lease_use(record, participant, generation, now));
  if (terms.lifetime == LeaseLifetime::timed) terms.expires_at = support::sat_add(now, timed_lease_duration_ms);
  return terms;
}

void set_lease_expiry(Json& state, std::string_view lease_id, const LeaseTerms& renewed) {
  if (renewed.lifetime != LeaseLifetime::timed || !renewed.expires_at) return;
  Json* record = existing_entry_for_write(state, "leases", lease_id);
  if (record != nullptr && record->is_object()) (*record)["expires_at"] = *renewed.expires_at;
}

// Only marks the terms as released; remove_lease does the erasing and ignores terms without the
// mark, such as those of a renewal.
DomainResult<LeaseTerms> check_lease_release(const Json& record, const Json& participant, const Json& generation,
                                             std::int64_t now) {
  LeaseTerms terms = TRY(check_lease_use(record, participant, generation, now));
  terms.released = true;
  return terms;
}

void remove_lease(Json& state, std::string_view lease_id, const LeaseTerms& outcome) {
  if (!outcome.released) return;
  // The lookup comes first because state["leases"] would create the member if it were missing.
  if (existing_entry_for_write(state, "leases", lease_id) != nullptr) state["leases"].erase(std::string(lease_id));
}

bool check_lease_holder(const Json& record, const Json& participant, const Json& generation,
                        std::string_view wanted_mode, std::int64_t now) {
  auto terms = read_lease_record(record);
  const std::string* id = participant_id_of(participant);
  const std::optional<std::uint64_t> presented = read_generation(generation);
  if (!terms || id == nullptr || !presented) return false;
  if (terms->holder != *id || terms->generation != *presented) return false;
  if (wanted_mode != "any" && wanted_mode != terms->mode) return false;
  return lease_is_active(record, now);
}

// Looks at the ids alone: neither expiry nor form is tested, so a caller that needs a live claim
// also has to ask lease_is_active. Entries that aren't text are skipped.
bool lease_names_object(const Json& record, std::string_view object_id) {
  const Json& ids = member_or_null(record, "object_ids");
  if (!ids.is_array()) return false;
  for (const Json& id : ids) {
    const std::string* text = support::json_string(id);
    if (text != nullptr && *text == object_id) return true;
  }
  return false;
}

// Matching goes by the holder text alone, so expired or otherwise damaged leases of the
// participant go as well.
std::vector<std::pair<std::string, Json>> remove_leases_of_participant(Json& state, std::string_view participant_id) {
  std::vector<std::pair<std::string, Json>> removed;
  Json* found = support::json_member(state, "leases");
  if (found == nullptr || !found->is_object()) return removed;
  Json& leases = *found;
  for (auto it = leases.begin(); it != leases.end();) {
    const std::string* holder = string_member(*it, "holder");
    if (holder != nullptr && *holder == participant_id) {
      // Called while the entry still has its value, since the next line moves it out and the erase
      // then drops it.
      existing_entry_for_write(state, "leases", it.key());
      removed.emplace_back(it.key(), std::move(*it));
      it = leases.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

void sweep_dead_leases(Json& state, std::int64_t now) {
  Json* leases = support::json_member(state, "leases");
  if (leases == nullptr || !leases->is_object()) return;
  for (auto it = leases->begin(); it != leases->end();) {
    bool dead = !lease_is_active(*it, now);
    // Whatever its lifetime, a lease whose "expires_at" has come is dead.
    if (!dead) {
      const std::optional<std::int64_t> time = read_time(member_or_null(*it, "expires_at"));
      dead = time && *time <= now;
    }
    if (dead) {
      // Has to precede the erase, after which the iterator no longer names this entry.
      existing_entry_for_write(state, "leases", it.key());
      it = leases->erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vornakel::domain
