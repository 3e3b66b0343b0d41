#pragma once
// Leases: short claims of one participant on world objects or document resources.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

enum class LeaseLifetime { hold, timed };

struct LeaseTerms {
  LeaseLifetime lifetime = LeaseLifetime::hold;
  std::optional<std::int64_t> expires_at;  // timed leases only
  std::string holder;
  std::uint64_t generation = 0;
  std::size_t object_count = 0;
  std::size_t resource_count = 0;
  std::string mode;  // "edit" or "grab"
  bool released = false;
};

struct LeaseIdCounts {
  std::size_t objects = 0;
  std::size_t resources = 0;
};

inline constexpr std::int64_t timed_lease_duration_ms = 5000;

DomainResult<std::vector<Json>> read_lease_object_ids(const Json& value);
DomainResult<std::vector<Json>> read_lease_resource_ids(const Json& value);
DomainResult<LeaseIdCounts> read_lease_ids(const Json& record);
DomainResult<LeaseLifetime> read_lease_lifetime(const Json& record);
DomainResult<std::optional<std::int64_t>> read_lease_expires_at(const Json& record);
DomainResult<LeaseTerms> read_lease_record(const Json& record);
// None for a hold lease, the time for a timed lease.
DomainResult<std::optional<std::int64_t>> lease_expiry(const Json& record);
bool lease_is_active(const Json& record, std::int64_t now);

DomainResult<LeaseTerms> check_lease_acquire(const Json& participant, std::uint64_t generation, std::string_view mode,
                                             bool state_has_participants, std::size_t object_count,
                                             std::size_t resource_count, std::int64_t now);
Json insert_lease(Json& state, std::string_view lease_id, const LeaseTerms& terms, const std::vector<Json>& object_ids,
                  const std::vector<Json>& resource_ids, std::int64_t now);
DomainResult<LeaseTerms> check_lease_renew(const Json& record, const Json& participant, const Json& generation,
                                           std::int64_t now);
void set_lease_expiry(Json& state, std::string_view lease_id, const LeaseTerms& renewed);
DomainResult<LeaseTerms> check_lease_release(const Json& record, const Json& participant, const Json& generation,
                                             std::int64_t now);
void remove_lease(Json& state, std::string_view lease_id, const LeaseTerms& outcome);
// wanted_mode: "edit", "grab" or "any".
bool check_lease_holder(const Json& record, const Json& participant, const Json& generation,
                        std::string_view wanted_mode, std::int64_t now);
bool lease_names_object(const Json& record, std::string_view object_id);
// Removes every lease whose "holder" is the participant id; gives the removed entries.
std::vector<std::pair<std::string, Json>> remove_leases_of_participant(Json& state, std::string_view participant_id);
// The upkeep before an operation: every lease that is malformed or whose "expires_at" has come.
void sweep_dead_leases(Json& state, std::int64_t now);

}  // namespace vornakel::domain
