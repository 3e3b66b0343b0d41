#pragma once
// The playback entries and leases of one viewer's view ("audio", "animations", "effects",
// "presentations", "leases" and "performance_cues"), kept between views. The host's steps
// (ViewInputWatch) drop them whenever what they are built from beside the chat, the objects and
// the participants' records may have changed, or a record that may be the viewer's changed in
// what they read of it (playback_reads_record_change), and those that read the chat when it was
// written otherwise than by appending or what a message's visibility reads changed. The next view takes them as they are
// while whom they were built for is the same, the chat (when they read it) was only appended to
// and no message appended since is the source of an entry left out for its source alone, and
// each object they looked for is still listed or not.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

struct KeptPlaybackPart {
  bool built = false;
  // Whom it was built for: the viewer's identity, id, role, scene and source editing.
  std::string viewer_key;
  // The parts in the order of playback_part_keys; none where the view leaves the key out.
  std::vector<std::optional<Json>> parts;
  // The same as compact kept texts (support/json_kept_text); null until written.
  std::vector<Json> texts;
  // The objects the parts looked for in the view, each with whether it was listed.
  std::vector<std::pair<std::string, bool>> looked_for;
  // An entry names a source message.
  bool reads_chat = false;
  // The source messages of the entries left out for their source alone.
  std::set<std::string, std::less<>> hidden_sources;
  // The chat's length when it was last brought up to date: the host's steps drop a part that
  // reads the chat when they hear it written otherwise than by appending.
  std::size_t chat_length = 0;
};

// Whether a participant's record written, as it was (`before`, nullptr when it was not there)
// and as it is (`now`, nullptr when it is gone), may change a kept part built for
// `viewer_identity`: of the records the parts read the viewer's alone (the first active one that
// holds the viewer's identity), and of it whom it is, its role and capabilities and its scene.
bool playback_reads_record_change(std::string_view viewer_identity, const Json* before, const Json* now);

}  // namespace vornakel::domain
