#pragma once
// Payloads of sending a batch of edit operations and of taking, renewing and giving back
// leases; the same records serve session commands and draft operations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/authoring_resource.hpp"

namespace vornakel::protocol {

struct EditBatch {
  // As sent, with the reader's record of each operation: each is judged by the rules of its own
  // type from that record, once, before it is applied.
  codec::AsSent<std::vector<EditOperation>> operations;
  std::optional<std::string> lease_token;
  std::optional<std::uint64_t> lease_generation;
};
VORNAKEL_RECORD(EditBatch, ignore_unknown_keys, VORNAKEL_FIELD(operations),
                VORNAKEL_FIELD(lease_token, defaulted), VORNAKEL_FIELD(lease_generation, defaulted))

// One document entry that a lease covers. The collection is kept as named: a lease judges
// whether the named collection can be leased.
struct LeaseResource {
  codec::AsSent<Collection> collection;
  std::string id;
};
VORNAKEL_RECORD(LeaseResource, ignore_unknown_keys, VORNAKEL_FIELD(collection),
                VORNAKEL_FIELD(id))

struct LeaseAcquire {
  std::optional<LeaseMode> mode;
  std::optional<std::vector<std::string>> object_ids;
  codec::AsSent<std::optional<std::vector<LeaseResource>>> resource_ids;  // stored as sent
  std::optional<std::string> connection_id;
};
VORNAKEL_RECORD(LeaseAcquire, ignore_unknown_keys, VORNAKEL_FIELD(mode, defaulted),
                VORNAKEL_FIELD(object_ids, defaulted), VORNAKEL_FIELD(resource_ids, defaulted),
                VORNAKEL_FIELD(connection_id, defaulted))

// The generation is judged as sent with the stored lease.
struct LeaseToken {
  std::string token;
  codec::AsSent<std::uint64_t> generation;
};
VORNAKEL_RECORD(LeaseToken, ignore_unknown_keys, VORNAKEL_FIELD(token),
                VORNAKEL_FIELD(generation))

}  // namespace vornakel::protocol
