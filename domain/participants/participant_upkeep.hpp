#pragma once
// The upkeep of participant records that joins, participant changes and voice groups run on the
// session state: the motion target a participant starts again from, and the voice channels.
#include <set>
#include <string>
#include <string_view>

#include "support/json.hpp"
#include "support/keeper_in_use.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

// New "motion_target_generation", "motion_intent_seq" 0, the participant's playback dropped (and
// its render reference too when asked).
void reset_participant_motion_target(Json& state, std::string_view participant_id, bool drop_render_ref,
                                     support::RandomSource& random);

// The voice mode kept in its canonical form ("off" for anything but the three modes).
void refresh_voice_state(Json& state);

// What was written of what the voice upkeep reads since it last ran on a state.
struct VoiceInputWrites {
  // Anything may have been: the voice groups or the settings, the participants replaced whole.
  bool all = true;
  // Else the participants whose records may have been written; nothing else was.
  std::set<std::string, std::less<>> participants;
};

// Whoever follows what is written of a state between its commands' voice upkeeps.
class VoiceUpkeepKeeper {
 public:
  // Of `state`, when this keeper follows it: what was written since the upkeep last ran, taken
  // (the upkeep about to run counts as the last from here on).
  virtual const VoiceInputWrites* voice_writes_of(const Json& state) = 0;

 protected:
  ~VoiceUpkeepKeeper() = default;
};

// Makes a keeper known on this thread while it lives (the innermost asked first).
using VoiceUpkeepInUse = support::KeeperInUse<VoiceUpkeepKeeper>;

// What refresh_voice_state does, on a state whose voice state was in step when a keeper known on
// this thread last heard of it: of the records written since, each brought in step, while there
// are no voice groups and the settings were not written; everything otherwise.
void refresh_followed_voice_state(Json& state);

}  // namespace vornakel::domain
