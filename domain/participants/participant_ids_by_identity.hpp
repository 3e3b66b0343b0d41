#pragma once
// The participant id of each identity, read off the records once, for a reader that looks up the
// owners of many records of one state (the characters of a view, say) instead of walking the
// participants for each.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::domain {

class ParticipantIdsByIdentity {
 public:
  // Reads the participants of `state`, which must outlive the index and stay unwritten while it
  // is used.
  explicit ParticipantIdsByIdentity(const Json& state);
  // What find_participant_id_by_identity(state, identity_id) gives.
  std::optional<Json> find(const Json& identity_id) const;

 private:
  const Json* state_;
  // The first active record of each identity given as text, in participant id order.
  std::map<std::string_view, const Json*, std::less<>> records_;
  // Some active record names its identity by a value other than text or null, which an owner
  // given as text may still equal: every look-up then walks the records.
  bool walk_always_ = false;
};

}  // namespace vornakel::domain
