#pragma once
// An optimistic check attached to an operation: the entity revision counter named by
// `entity_type` and `entity_id` must still hold `revision`. Given as an object (other keys
// ignored) or as an array of exactly the three values; `array_form` tells which (the entries of
// the array form carry no names, which the domain's rule asks for).
#include <cstdint>
#include <string>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol {

struct Precondition {
  std::string entity_type;
  std::string entity_id;
  std::uint64_t revision = 0;
  bool array_form = false;
};
VORNAKEL_RECORD(Precondition, ignore_unknown_keys | marks_array_form<&Self::array_form>(), VORNAKEL_FIELD(entity_type),
                VORNAKEL_FIELD(entity_id), VORNAKEL_FIELD(revision))

}  // namespace vornakel::protocol
