#pragma once
// What a participant does by hand with the objects of a running session: move a held object,
// use an interaction, place a held object, handle items. Whether the lease that `token` and
// `generation` name is held is judged where the command is carried out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/codec/codec.hpp"
#include "protocol/codec/field_rules.hpp"
#include "protocol/world/transform.hpp"

namespace vornakel::protocol {

// The generation and transform are kept as sent for the lease and transform checks.
struct ObjectGrabMove {
  std::string object_id;
  std::string token;
  codec::AsSent<std::uint64_t> generation;
  codec::AsSent<Transform> transform;
};
VORNAKEL_RECORD(ObjectGrabMove, ignore_unknown_keys, VORNAKEL_FIELD(object_id, rule().required_text()),
                VORNAKEL_FIELD(token, rule().required_text()), VORNAKEL_FIELD(generation),
                VORNAKEL_FIELD(transform))
VORNAKEL_RULES(ObjectGrabMove)

struct InteractionUse {
  std::string object_id;
};
VORNAKEL_RECORD(InteractionUse, ignore_unknown_keys, VORNAKEL_FIELD(object_id, rule().required_text()))
// An interaction's automation event carries the payload whole.
VORNAKEL_RULES(InteractionUse, payload_rule().kept_whole())

// The generation and velocity are kept as sent for the lease and vector checks.
struct InteractionPlace {
  std::string object_id;
  std::string token;
  codec::AsSent<std::uint64_t> generation;
  codec::AsSent<std::optional<std::array<double, 3>>> velocity;
  std::optional<std::string> socket_id;
};
VORNAKEL_RECORD(InteractionPlace, ignore_unknown_keys, VORNAKEL_FIELD(object_id, rule().required_text()),
                VORNAKEL_FIELD(token, rule().required_text()), VORNAKEL_FIELD(generation),
                VORNAKEL_FIELD(velocity, defaulted), VORNAKEL_FIELD(socket_id, defaulted))
// A socket id that is no text counts as not given.
VORNAKEL_RULES(InteractionPlace, payload_rule().kept_whole())

// The item commands `item.store`, `item.reclaim`, `item.collect` and `item.reset`.
struct ItemStore {
  std::string object_id;
};
// The item rules: every "item." type, known or not, names its object first (read as a store
// names it); a retrieve's position is judged as sent after the holder and ownership checks.
VORNAKEL_RECORD(ItemStore, ignore_unknown_keys, VORNAKEL_FIELD(object_id, rule().required_text()))
VORNAKEL_RULES(ItemStore)

// The position is judged as sent after the holder and ownership checks.
struct ItemRetrieve {
  std::string object_id;
  codec::AsSent<std::array<double, 3>> position;
};
VORNAKEL_RECORD(ItemRetrieve, ignore_unknown_keys, VORNAKEL_FIELD(object_id, rule().required_text()),
                VORNAKEL_FIELD(position))
VORNAKEL_RULES(ItemRetrieve)

}  // namespace vornakel::protocol
