#pragma once
// A draft as lists of drafts show it: its id, its name and its revision. The project index
// reads it from the state file, the project summary writes it back, and the web service's
// draft summary is this record open to further keys.
#include <cstdint>
#include <string>

#include "protocol/codec/codec.hpp"

namespace vornakel::protocol {

struct DraftIndex {
  std::string id;
  std::string name;
  std::uint64_t draft_revision = 0;
};
VORNAKEL_RECORD(DraftIndex, ignore_unknown_keys,
                VORNAKEL_FIELD(id),
                VORNAKEL_FIELD(name),
                VORNAKEL_FIELD(draft_revision))

}  // namespace vornakel::protocol
