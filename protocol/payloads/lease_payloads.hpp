#pragma once
// Payloads of sending a batch of edit operations and of taking, renewing and giving back
// leases; the same records serve session commands and draft operations.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/payloads/authoring_resource.hpp"

namespace vornakel::protocol {

// A batch as its rules read it: the operations as sent, a list (each judged by the rules of its
// own type as it is applied), and the edit lease they run under, when either lease entry is given
// (a token or generation of another kind is not held, and is judged with the stored lease).
namespace edit_rules {
inline Refusal operations_needed() { return refusal("INVALID_COMMAND", "operationsが必要です"); }
}  // namespace edit_rules

struct EditBatch {
  // As sent, with the reader's record of each operation: each is judged by the rules of its own
  // type from that record, once, before it is applied.
  codec::AsSent<std::vector<EditOperation>> operations;
  std::optional<std::string> lease_token;
  std::optional<std::uint64_t> lease_generation;
};
VORNAKEL_RECORD(EditBatch, ignore_unknown_keys,
                VORNAKEL_FIELD(operations, rule()
                                               .null_is_absent()
                                               .when_missing(edit_rules::operations_needed())
                                               .when_wrong_kind(edit_rules::operations_needed())),
                VORNAKEL_FIELD(lease_token, defaulted),
                VORNAKEL_FIELD(lease_generation, defaulted, rule().null_is_value()))
VORNAKEL_RULES(EditBatch)

namespace lease_rules {
inline Refusal invalid_objects() { return refusal("INVALID_COMMAND", "Object IDが不正です"); }
inline Refusal invalid_resources() { return refusal("INVALID_COMMAND", "編集対象が不正です"); }
}  // namespace lease_rules

// One document entry that a lease covers. The collection is kept as named: a lease judges
// whether the named collection can be leased.
struct LeaseResource {
  codec::AsSent<Collection> collection;
  std::string id;
};
VORNAKEL_RECORD(LeaseResource, ignore_unknown_keys,
                VORNAKEL_FIELD(collection, rule()
                                               .null_is_absent()
                                               .not_empty()
                                               .when_missing(lease_rules::invalid_resources())
                                               .when_wrong_kind(lease_rules::invalid_resources())),
                VORNAKEL_FIELD(id, rule()
                                       .not_empty()
                                       .when_missing(lease_rules::invalid_resources())
                                       .when_wrong_kind(lease_rules::invalid_resources())))
VORNAKEL_RULES(LeaseResource)

struct LeaseAcquire {
  std::optional<LeaseMode> mode;
  std::optional<std::vector<std::string>> object_ids;
  codec::AsSent<std::optional<std::vector<LeaseResource>>> resource_ids;  // stored as sent
  std::optional<std::string> connection_id;
};
// The targets are judged after the rights. The entries a lease is asked for are kept as sent and
// stored so; each is an object holding its collection and id as non-empty texts, the collection
// judged by name where the entry is checked.
VORNAKEL_RECORD(LeaseAcquire, ignore_unknown_keys,
                VORNAKEL_FIELD(mode, defaulted,
                               rule().required_text().when_invalid(refusal("INVALID_MODE", "不正なlease modeです"))),
                VORNAKEL_FIELD(object_ids, defaulted,
                               rule().when_wrong_kind(lease_rules::invalid_objects()).refuse_empty()),
                VORNAKEL_FIELD(resource_ids, defaulted, rule().when_wrong_kind(lease_rules::invalid_resources())),
                VORNAKEL_FIELD(connection_id, defaulted))
VORNAKEL_RULES(LeaseAcquire)

// The generation is judged as sent with the stored lease.
struct LeaseToken {
  std::string token;
  codec::AsSent<std::uint64_t> generation;
};
// The lease a renewal or release names; the generation is judged with the stored lease.
VORNAKEL_RECORD(LeaseToken, ignore_unknown_keys, VORNAKEL_FIELD(token, rule().required_text()),
                VORNAKEL_FIELD(generation))
VORNAKEL_RULES(LeaseToken)

}  // namespace vornakel::protocol
