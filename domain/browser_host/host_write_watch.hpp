#pragma once
// One step of the host that may write the state, heard for what the keepers of the state's
// large members read: when the step ends, the host's HeardWrites learn whether it may have
// written the document or the spawned objects, and which objects' runtime entries it wrote.
// A write to the hosted state outside every such step leaves each keeper reading afresh.
#include <optional>
#include <span>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/characters/character_upkeep_scope.hpp"
#include "domain/chat/dice_job_index.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The outermost step of a host keeps the host's indexes of the dice jobs and of the objects'
// children known on its thread, each brought up to date with what the step has written so far
// whenever it is asked.
class HostWriteWatch : private DiceJobIndexKeeper, private ObjectChildrenKeeper {
 public:
  explicit HostWriteWatch(BrowserHost& host);
  HostWriteWatch(const HostWriteWatch&) = delete;
  HostWriteWatch& operator=(const HostWriteWatch&) = delete;
  ~HostWriteWatch();

  // The receipts' index brought up to date with the state: with what earlier steps wrote and
  // what this one has written so far, of which it hears again when it ends.
  const ChatReceiptIndex& chat_receipts();
  // The playback entries' schedule brought up to date with the state: with what earlier steps
  // wrote and what this one has written so far, of which it hears again when it ends. None
  // inside another step, whose writes so far are not heard yet.
  const PlaybackSchedule* playback_schedule();
  // What the physics sets are worked out from, heard as far as this step has written it (heard
  // again when it ends).
  void hear_physics();
  // The characters the command's privacy and placement upkeeps read: those heard written, with
  // their access entries, since they last ran (none, for all of them, after a write no watch
  // heard or a map replaced whole). Taken just before the command is admitted; once it was, the
  // scope gives back what its upkeeps did not both read (a command answered or refused before
  // it was applied, or before its placements were looked at).
  // With them come the participants whose records were heard written since the capabilities'
  // upkeep and the placement upkeep (the possessions it ends) last read them, and whether
  // anything else every possession reads may have been written. `stood`: the command was not
  // refused.
  CharacterUpkeepScope::Names take_character_upkeep();
  void give_back_character_upkeep(const CharacterUpkeepScope& scope, bool stood);

 private:
  void hear_receipts();
  const DiceJobIndex* dice_jobs_of(const Json& state) override;
  const ObjectChildrenIndex* object_children_of(const Json& state) override;

  BrowserHost& host_;
  const Json* found_state_;
  StateWriteNotes notes_;
  HostWriteWatch* enclosing_physics_watch_;
  std::optional<DiceJobIndexInUse> dice_jobs_in_use_;
  std::optional<ObjectChildrenInUse> object_children_in_use_;
};

// Adds what the notes heard on one state.
void hear_writes(HeardWrites& heard, const StateWriteNotes::Written& written);
// Of the members `followed` alone: which were replaced, and the entries written of the others
// (HeardWrites::followed_replaced, followed_entries).
void hear_followed_writes(HeardWrites& heard, const StateWriteNotes::Written& written,
                          std::span<const std::string_view> followed);
// The same, with the items and characters written; `state` is the state as it stands now.
void hear_object_writes(HeardWrites& heard, const StateWriteNotes::Written& written, const Json& state);
// The host's index of the receipts brought up to date with what was heard written of them (read
// whole again after a write no watch heard).
const ChatReceiptIndex& hosted_chat_receipts(BrowserHost& host);
// The same of the host's index of the dice jobs.
const DiceJobIndex& hosted_dice_jobs(BrowserHost& host);
// The same of the host's schedule of the playback entries.
const PlaybackSchedule& hosted_playback_schedule(BrowserHost& host);
// The same of the host's index of the objects' children (read whole again after a write no
// watch heard, the document or its objects map replaced, or the runtime or spawned objects
// replaced).
const ObjectChildrenIndex& hosted_object_children(BrowserHost& host);

}  // namespace vornakel::domain
