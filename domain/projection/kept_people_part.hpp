#pragma once
// The participants and characters of one viewer's view ("participants", "characters" and
// "character_hud"), kept between views. They are built from the participants' records, the
// characters and what else the state holds beside the chat and the objects; the host's steps
// (ViewInputWatch) drop them whenever any of that may have changed, and the next view takes them
// as they are while whom they were built for is the same. A step that changed participants'
// records only in what their own entries show (not their ids, identities or whether they were
// removed or banned, which the characters and the other entries read) names them instead: the
// next view builds those entries alone again.
#include <set>
#include <string>

#include "support/json.hpp"

namespace vornakel::domain {

struct KeptPeoplePart {
  bool built = false;
  // Whom it was built for: the viewer's identity, id, role, scene and voice group.
  std::string viewer_key;
  Json participants;
  // Participants whose entries the next view builds again.
  std::set<std::string, std::less<>> stale;
  // With foreign owners hidden, as the view sends them.
  Json characters;
  Json character_hud;
  // The three as compact kept texts (support/json_kept_text), for the text road; null until written.
  Json participants_text;
  Json characters_text;
  Json character_hud_text;
};

}  // namespace vornakel::domain
