#pragma once
// The participants and characters of one viewer's view ("participants", "characters" and
// "character_hud"), kept between views. They are built from the participants' records, the
// characters and what else the state holds beside the chat and the objects; the host's steps
// (ViewInputWatch) drop them whenever any of that but the records may have changed, and the next
// view takes them as they are while whom they were built for is the same. Of a record written
// the steps tell each part (note_participant_written): the next view builds that record's entry
// alone again, and when the record came, went, or changed in whom it is or whether it is still a
// member, the characters it owns too. So does the viewer's own record: a viewer removed, banned
// or given another record is either refused a view or seen as another viewer, which builds the
// part afresh, and one who comes back as the same viewer takes the part with those entries built
// again.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

struct KeptPeoplePart {
  bool built = false;
  // Whom it was built for: the viewer's identity, id, role, scene and voice group.
  std::string viewer_key;
  Json participants;
  // Participants whose entries the next view builds again.
  std::set<std::string, std::less<>> stale;
  // Participant ids and identities whose characters (character_reads_owner) the next view builds
  // again.
  std::vector<Json> stale_owners;
  // With foreign owners hidden, as the view sends them.
  Json characters;
  Json character_hud;
  // The three as compact kept texts (support/json_kept_text), for the text road; null until written.
  Json participants_text;
  Json characters_text;
  Json character_hud_text;
  // Each participant's member of that text (its key, a colon and its entry's compact text), once
  // written: the participants' text is joined from them, so an entry built again is written alone.
  std::map<std::string, std::string, std::less<>> participant_texts;
};

// Tells a kept part that the participants' record `id` was written, as it was (`before`, nullptr
// when it was not there) and as it is (`now`, nullptr when it is gone); the two differ.
void note_participant_written(KeptPeoplePart& kept, const std::string& id, const Json* before, const Json* now);

}  // namespace vornakel::domain
