#pragma once
// The two payloads that name a world object and, for a move, where it goes; shared by edit
// operations and automation actions.
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/payloads/unit_enums.hpp"
#include "protocol/world/transform.hpp"

namespace vornakel::protocol {

// `force_release` absent leaves leases in force, as false does.
struct ObjectTarget {
  std::string target_object_id;
  std::optional<bool> force_release;
};
VORNAKEL_RECORD(ObjectTarget, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(force_release, defaulted))
// The rules of the operations' records: nothing refuses at reading time (a value of another kind
// is not held), apart from the collection a generic collection edit names.
// What every object operation names: its target, and whether it forces leases (only `true` does).
VORNAKEL_RULES(ObjectTarget)

// For an animated move, `transform` is where the move ends.
struct ObjectTransform {
  std::string target_object_id;
  codec::AsSent<Transform> transform;  // as sent, for the edit that stores it
  std::optional<bool> force_release;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> easing;
  std::optional<StateScope> scope;
  std::optional<std::string> scene_id;
};
VORNAKEL_RECORD(ObjectTransform, ignore_unknown_keys, VORNAKEL_FIELD(target_object_id),
                VORNAKEL_FIELD(transform), VORNAKEL_FIELD(force_release, defaulted),
                VORNAKEL_FIELD(duration_ms, defaulted), VORNAKEL_FIELD(easing, defaulted),
                VORNAKEL_FIELD(scope, defaulted), VORNAKEL_FIELD(scene_id, defaulted))
// The transform is judged by the transform rules; the fields of an animated move are no edit's.
VORNAKEL_RULES(ObjectTransform)

}  // namespace vornakel::protocol
