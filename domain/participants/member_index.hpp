#pragma once
// Where the member records of each identity stand in a state: the participant ids of the active
// records of every identity given as text, kept beside the state by its keeper and brought up to
// date entry by entry, so that finding a member (find_member_participant) costs two look-ups
// instead of a walk over every record.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/keeper_in_use.hpp"

namespace vornakel::domain {

class MemberIndex {
 public:
  // Reads every record of `state` again.
  void rebuild(const Json& state);
  // Reads the record `participant_id` of `state` again (one that is gone, or no longer active,
  // leaves the index).
  void refresh(const Json& state, std::string_view participant_id);
  // The record find_member_participant gives for the identity on `state`, the state the index
  // follows; none when the index names no record of it, or the one it names no longer answers
  // to it there (written without the index hearing of it): the caller then walks the records.
  const Json* find(const Json& state, std::string_view identity_id) const;

  // How many times the index was read again, whole or in part: a reader that keeps what it found
  // keeps it while this stands.
  std::uint64_t readings() const { return readings_; }

  bool operator==(const MemberIndex& other) const { return active_ == other.active_ && filed_ == other.filed_; }

 private:
  void add(std::string_view participant_id, const Json& record);

  // Identity to the ids of its active records, in participant id order.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> active_;
  // Of each record filed above, the identity it is filed under.
  std::map<std::string, std::string, std::less<>> filed_;
  std::uint64_t readings_ = 0;
};

// Whether `record` is an active member record of the identity: what find_member_participant looks
// for in each record.
bool record_is_member_of(const Json& record, std::string_view identity_id);

// Whoever keeps a member index of a state it follows.
class MemberIndexKeeper {
 public:
  // The record find_member_participant gives for the identity on `state`, when this keeper
  // follows that state and its index names one (MemberIndex::find); none otherwise.
  virtual const Json* member_of(const Json& state, std::string_view identity_id) = 0;

 protected:
  ~MemberIndexKeeper() = default;
};

// Makes a keeper known on this thread while it lives (the innermost asked first).
using MemberIndexInUse = support::KeeperInUse<MemberIndexKeeper>;

// The record of the identity on `state` a keeper known on this thread gives; none when no keeper
// follows that state or its index names none.
const Json* kept_member_record(const Json& state, std::string_view identity_id);

}  // namespace vornakel::domain
