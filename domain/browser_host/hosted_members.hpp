#pragma once
// The host's index of where each identity's member record stands (BrowserHost::members), kept up
// to date from what the watched steps heard written of the participants.
#include <string>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/participants/member_index.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Adds what the notes heard of the participants on one state: the map replaced, or the entries
// written.
void hear_member_writes(HeardWrites& heard, const StateWriteNotes::Written& written);

// The host's index brought up to date with what was heard written of the participants (read
// whole again after a write no watch heard, or the map replaced). Only between the steps does it
// follow the state as it stands: a step under way may have written what its watch has not told
// the host yet.
const MemberIndex& hosted_members(BrowserHost& host);

// What find_member_participant gives for the identity on the host's state: looked up in the
// host's index between the steps, found by walking the records while one is under way.
DomainResult<const Json*> hosted_member_participant(BrowserHost& host, std::string_view identity_id);

// While it lives, the members of the host's state are found through the host's index
// (find_member_participant on that state), whenever no step is under way: for a reader that
// writes nothing of the state, such as a view, which asks for its viewer more than once.
class HostedMembersInUse : private MemberIndexKeeper {
 public:
  explicit HostedMembersInUse(BrowserHost& host) : host_(host), in_use_(*this) {}
  HostedMembersInUse(const HostedMembersInUse&) = delete;
  HostedMembersInUse& operator=(const HostedMembersInUse&) = delete;

 private:
  const Json* member_of(const Json& state, std::string_view identity_id) override;

  BrowserHost& host_;
  MemberIndexInUse in_use_;
  // The last record found, and whose, while the index stands as it was read then: nothing is
  // written between the steps without the index being read again (hosted_members) before the
  // next look-up.
  std::string last_identity_;
  const Json* last_record_ = nullptr;
  std::uint64_t last_readings_ = 0;
};

// Adds what the notes heard of what the voice upkeep reads: the participants as above, anything
// of the voice groups or the settings as all.
void hear_voice_writes(HeardWrites& heard, const StateWriteNotes::Written& written);

// While it lives, the voice upkeep of the one command admitted on the host's state in the host's
// step under way brings in step only what was heard written since the last one ran
// (refresh_followed_voice_state). What the command's own upkeeps write before it (the receipts,
// the capabilities, the access entries and the leases) is none of what it reads.
class HostedVoiceUpkeep : private VoiceUpkeepKeeper {
 public:
  explicit HostedVoiceUpkeep(BrowserHost& host) : host_(host), in_use_(*this) {}
  HostedVoiceUpkeep(const HostedVoiceUpkeep&) = delete;
  HostedVoiceUpkeep& operator=(const HostedVoiceUpkeep&) = delete;

 private:
  const VoiceInputWrites* voice_writes_of(const Json& state) override;

  BrowserHost& host_;
  VoiceUpkeepInUse in_use_;
  // Answered once: what the step writes after the first upkeep is heard only when it ends.
  bool answered_ = false;
  VoiceInputWrites taken_;
};

}  // namespace vornakel::domain
