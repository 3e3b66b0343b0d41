/*
 * Keeps member look-ups and the voice upkeep from walking every participant by carrying forward
 * what ended steps wrote. The hear functions gather participant ids, or a flag that outranks them,
 * into the host's records; the next reader takes these in and empties them. Look-ups use the index
 * only while no step is under way, since a step's own writes are heard when it ends.
 */
#include "domain/browser_host/hosted_members.hpp"

#include "domain/participants/participant_record.hpp"

namespace vornakel::domain {

void hear_member_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  // Once a full reading is due, single ids add nothing to it.
  if (heard.all || heard.participants_replaced) return;
  if (written.replaced.contains("participants")) {
    heard.participants_replaced = true;
    heard.participant_entries.clear();
    return;
  }
  if (const auto entries = written.entries.find("participants"); entries != written.entries.end())
    for (const auto& [id, before] : entries->second) heard.participant_entries.insert(id);
}

const MemberIndex& hosted_members(BrowserHost& host) {
  HeardWrites& heard = host.member_writes;
  if (heard.all || heard.participants_replaced) {
    host.members.rebuild(host.read_state());
  } else if (!heard.participant_entries.empty()) {
    for (const std::string& id : heard.participant_entries) host.members.refresh(host.read_state(), id);
  } else {
    // Nothing was heard, so the index stays unread and a record kept by HostedMembersInUse still
    // holds.
    return host.members;
  }
  heard = HeardWrites::none();
  return host.members;
}

DomainResult<const Json*> hosted_member_participant(BrowserHost& host, std::string_view identity_id) {
  const Json& state = host.read_state();
  if (host.write_watches == 0)
    if (const Json* record = hosted_members(host).find(state, identity_id)) return record;
  // Named nowhere (or where it no longer answers): the walk gives the refusal, or the record.
  return find_member_participant(state, identity_id);
}

const Json* HostedMembersInUse::member_of(const Json& state, std::string_view identity_id) {
  if (&state != &host_.read_state() || host_.write_watches != 0) return nullptr;
  // This comes before the readings are compared: it takes in pending writes, after which the kept
  // pointer may be stale.
  const MemberIndex& index = hosted_members(host_);
  if (last_record_ != nullptr && index.readings() == last_readings_ && last_identity_ == identity_id)
    return last_record_;
  last_record_ = index.find(state, identity_id);
  last_identity_ = identity_id;
  last_readings_ = index.readings();
  return last_record_;
}

void hear_voice_writes(HeardWrites& heard, const StateWriteNotes::Written& written) {
  if (heard.all) return;
  for (const std::string_view key : {std::string_view("voice_channels"), std::string_view("settings")})
    if (written.replaced.contains(key) || written.entries.contains(key)) {
      // One entry written in either map is enough, whatever its id.
      heard.all = true;
      return;
    }
  hear_member_writes(heard, written);
}

const VoiceInputWrites* HostedVoiceUpkeep::voice_writes_of(const Json& state) {
  // A second call gets null, because the first emptied the notes.
  if (answered_ || &state != &host_.read_state() || host_.write_watches != 1) return nullptr;
  answered_ = true;
  HeardWrites& heard = host_.voice_writes;
  taken_.all = heard.all || heard.participants_replaced;
  taken_.participants = std::move(heard.participant_entries);
  heard = HeardWrites::none();
  return &taken_;
}

}  // namespace vornakel::domain
