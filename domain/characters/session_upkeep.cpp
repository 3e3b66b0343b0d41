/*
 * Brings the session state back in step after it was written (motion targets, voice revision,
 * possessions, placements, finished playbacks) and refuses motion assets in the payloads of other
 * commands. Comparisons read the earlier state through StateBefore and, where the written ids are
 * known, look at those first; otherwise they go through whole maps. UpkeepWrites is shared between
 * steps, so a step that writes participants or characters reads it again for the next one.
 * CharacterUpkeepScope narrows the walk over possessions and placements in the same way.
 */
#include "domain/characters/session_upkeep.hpp"

#include <cmath>
#include <optional>
#include <set>

#include "domain/participants/audiences.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_selections.hpp"
#include "domain/characters/character_upkeep_scope.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/participants/audience_selections.hpp"
#include "domain/participants/participant_upkeep.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::domain {

namespace {

}  // namespace

void reset_changed_motion_targets(const StateBefore& before, Json& after, support::RandomSource& random,
                                  UpkeepWrites* writes) {
  // The list is complete before the first reset, so a reset does not influence which participants
  // are found.
  const auto changed = writes != nullptr ? collect_changed_motion_participants(before, after, &writes->participants,
                                                                               &writes->characters)
                                         : collect_changed_motion_participants(before, after);
  for (const auto& [id, gone] : changed) reset_participant_motion_target(after, id, gone, random);
  // A reset can write records that the ids taken earlier do not hold; later steps would miss them
  // without a new lookup.
  if (writes != nullptr && !changed.empty()) *writes = UpkeepWrites::of(before);
}

std::optional<std::string> participant_voice_route(const Json& state, std::string_view participant_id) {
  const Json& record = member_or_null(member_or_null(state, "participants"), participant_id);
  if (!record.is_object() || member_is_true(record, "removed") || member_is_true(record, "banned")) return std::nullopt;
  const std::string* mode = string_member(member_or_null(state, "settings"), "voice_mode");
  if (mode == nullptr || (*mode != "proximity" && *mode != "group")) return std::nullopt;
  if (*mode == "proximity") return std::string("proximity");
  return participant_voice_channel(state, participant_id);
}

namespace {

// The safety preferences the state holds for the participant's identity (null when missing).
const Json& voice_safety_of(const Json& state, const Json& participant) {
  // Preferences are stored by identity, not by participant, so participants with the same
  // identity_id share them.
  const std::string* identity = string_member(participant, "identity_id");
  if (identity == nullptr) return support::null_json();
  return member_or_null(member_or_null(member_or_null(state, "preferences"), *identity), "safety");
}

// The same, of the state before.
const Json& voice_safety_before(const StateBefore& before, const Json& participant) {
  const std::string* identity = string_member(participant, "identity_id");
  if (identity == nullptr) return support::null_json();
  return member_or_null(before.entry("preferences", *identity), "safety");
}

// Compares only what counts for voice: four fields of the record and the safety preferences. A
// participant who changed nothing but a name, for example, is equal.
bool voice_records_equal(const StateBefore& before, const Json& after, const Json& old, const Json& record) {
  for (const char* key : {"role", "removed", "banned", "server_muted"})
    if (!support::json_equal(member_or_null(record, key), member_or_null(old, key))) return false;
  // Each side looks up its own identity, so a changed identity_id counts only when the safety
  // preferences behind it differ.
  return support::json_equal(voice_safety_of(after, record), voice_safety_before(before, old));
}

// Checks the written entries alone when their ids are known, otherwise compares the two maps
// whole.
bool preferences_unchanged(const StateBefore& before, const Json& after) {
  const Json& preferences = member_or_null(after, "preferences");
  if (const auto written = before.changed_entries("preferences")) {
    for (const std::string& id : *written) {
      const Json* old = before.find_entry("preferences", id);
      const Json* now = preferences.is_object() ? support::json_member(preferences, id) : nullptr;
      // A written entry may hold the same value as before, so its content decides; an entry that
      // was added or dropped counts as a change.
      if ((old == nullptr) != (now == nullptr) || (old != nullptr && !support::json_equal(*old, *now))) return false;
    }
    return true;
  }
  return support::json_equal(before.map("preferences"), preferences);
}

// With the written ids, compares those participants first and walks the others only when a
// preference changed. Without them, compares both maps entry by entry.
bool voice_participants_equal(const StateBefore& before, const Json& after,
                              const std::optional<std::vector<std::string>>& written) {
  if (written) {
    // The entries not written are as they were; their safety preferences may not be.
    const Json& participants = member_or_null(after, "participants");
    for (const std::string& id : *written) {
      const Json* old = before.find_entry("participants", id);
      const Json* record = participants.is_object() ? support::json_member(participants, id) : nullptr;
      if ((old == nullptr) != (record == nullptr)) return false;
      if (old != nullptr && !voice_records_equal(before, after, *old, *record)) return false;
    }
    // Only a changed preference can make an unwritten participant differ, so unchanged preferences
    // spare the walk over the whole map.
    if (preferences_unchanged(before, after)) return true;
    if (!participants.is_object()) return true;
    for (const auto& [id, record] : participants.items())
      if (!voice_records_equal(before, after, before.entry("participants", id), record)) return false;
    return true;
  }
  const Json& old_participants = before.map("participants");
  const Json& participants = member_or_null(after, "participants");
  const std::size_t old_count = old_participants.is_object() ? old_participants.size() : 0;
  const std::size_t count = participants.is_object() ? participants.size() : 0;
  // The counts must be equal before the walk below, because old_it advances with the new map and
  // could otherwise run past its end.
  if (old_count != count) return false;
  if (count == 0) return true;
  auto old_it = old_participants.items().begin();
  // Both maps are walked side by side, so the keys must match at each position: {a, b} against {a,
  // c} stops at the second pair.
  for (const auto& [id, record] : participants.items()) {
    if (old_it.key() != id) return false;
    if (!voice_records_equal(before, after, old_it.value(), record)) return false;
    ++old_it;
  }
  return true;
}

// Names and owners of groups don't count; their members do. The groups are written whole when
// they change, so a work that wrote none left them as they were.
bool voice_groups_unchanged(const StateBefore& before, const Json& after) {
  if (const auto written = before.changed_entries("voice_channels")) return written->empty();
  return voice_groups_equal(before.map("voice_channels"), member_or_null(after, "voice_channels"));
}

}  // namespace

void bump_voice_revision_on_change(const StateBefore& state_before, Json& after, const UpkeepWrites* writes) {
  // Kept as a lambda so that the costliest comparison runs last, and only when the voice mode and
  // the groups turned out equal.
  const auto participants_equal = [&] {
    if (writes != nullptr) return voice_participants_equal(state_before, after, writes->participants);
    return voice_participants_equal(state_before, after, state_before.changed_entries("participants"));
  };
  const bool changed =
      !support::json_equal(state_before.entry("settings", "voice_mode"),
                           member_or_null(member_or_null(after, "settings"), "voice_mode")) ||
      !voice_groups_unchanged(state_before, after) || !participants_equal();
  // One step per call, however many of the compared values changed.
  if (changed) bump_state_counter(after, "voice_revision");
}

// Any one of the reasons below is enough to end a possession; a record that names no character has
// none to end.
bool possession_needs_release(const Json& state, const Json& record) {
  const std::string* character_id = string_member(member_or_null(record, "possession"), "character_id");
  if (character_id == nullptr) return false;
  const Json& character = member_or_null(member_or_null(state, "characters"), *character_id);
  // Access is judged on the character and the participant as they stand now, so a change to either
  // can end the possession.
  if (!character_viewer_access(character, record).sees_private) return true;
  if (member_equals_text(state, "status", "archived") || member_equals_text(state, "status", "closed")) return true;
  if (member_is_true(record, "banned") || member_is_true(record, "removed") || !member_is_true(record, "connected"))
    return true;
  if (member_equals_text(record, "role", "spectator")) return true;
  if (!character_avatar_facts(character).usable()) return true;
  // A placement in a scene the document no longer holds ends the possession, even if the
  // participant's own scene has the same id.
  const std::string* placed_in = string_member(member_or_null(character, "avatar_placement"), "scene_id");
  if (placed_in != nullptr &&
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), *placed_in).is_null())
    return true;
  const SceneId scene = participant_scene_id(state, record);
  // Participant and character must be in the same place. A character placed in scene A is kept by
  // a participant in A and released by one in B or in no scene; an unplaced character is kept only
  // while the participant has no scene either.
  return placed_in != nullptr ? !scene || *scene != *placed_in : scene.has_value();
}

namespace {

// A stowed character, or one without an avatar, stands nowhere.
// True when it dropped one.
bool drop_stowed_placement(Json& state, const std::string& id, Json& character) {
  // A missing and an empty avatar_asset_id both count as having no avatar.
  const std::string* asset = string_member(character, "avatar_asset_id");
  if (character.is_object() && (member_is_true(character, "stowed") || asset == nullptr || asset->empty()) &&
      character.contains("avatar_placement")) {
    // Comes before the erase, while the entry still holds its old value.
    entry_for_write(state, "characters", id);
    character.erase("avatar_placement");
    return true;
  }
  return false;
}

// The characters that may hold a placement to drop, where a scope names those written before the
// work and the work names those it wrote (every other one was left without any by the last
// upkeep); none when any may.
std::optional<std::set<std::string, std::less<>>> characters_to_place(const Json& state, const StateRollback* work,
                                                                      const UpkeepWrites* writes) {
  CharacterUpkeepScope* scope = CharacterUpkeepScope::on(state);
  if (work == nullptr || scope == nullptr || !scope->ids()) return std::nullopt;
  // Keeps looked-up ids alive for the reference below, which binds to the ids in `writes` when
  // those are given.
  std::optional<std::vector<std::string>> looked_up;
  const std::optional<std::vector<std::string>>& written =
      writes != nullptr ? writes->characters : (looked_up = work->written_entries("characters"));
  if (!written) return std::nullopt;
  // Both sources are needed: the scope knows what was written before the work, the work knows its
  // own writes. A scope naming {a} and a work that wrote {b, a} give {a, b}.
  std::set<std::string, std::less<>> ids = *scope->ids();
  ids.insert(written->begin(), written->end());
  return ids;
}

// The participants that may hold a possession to end, where a scope names those written before
// the work and the work names those it wrote, while neither wrote a character or what else every
// possession reads (every other one was left holding none to end by the last upkeep); none when
// any may.
std::optional<std::set<std::string, std::less<>>> participants_to_release(const Json& state,
                                                                          const StateRollback* work,
                                                                          const UpkeepWrites* writes) {
  CharacterUpkeepScope* scope = CharacterUpkeepScope::on(state);
  // The scope's character ids must be present and empty. An absent set means that any character
  // may have been written, and a filled one that some may have been; either can affect the
  // possession of a participant nobody wrote.
  if (work == nullptr || scope == nullptr || !scope->participant_ids() || !scope->ids() || !scope->ids()->empty() ||
      scope->possessions_read_written() || work->may_write_document())
    return std::nullopt;
  // Status and active scene enter into every possession check, so a change to either during the
  // work means looking at all participants.
  for (const char* key : {"status", "active_scene_id"})
    if (!support::json_equal(work->found_value(key), member_or_null(state, key))) return std::nullopt;
  std::optional<std::vector<std::string>> looked_up;
  const std::optional<std::vector<std::string>>& characters =
      writes != nullptr ? writes->characters : (looked_up = work->written_entries("characters"));
  // A written character may be possessed by a participant whose own record was not written, so the
  // narrow list holds only when no character was written.
  if (!characters || !characters->empty()) return std::nullopt;
  // Without `writes`, `characters` refers to looked_up, which is filled again here; it must not be
  // read after this point.
  const std::optional<std::vector<std::string>>& written =
      writes != nullptr ? writes->participants : (looked_up = work->written_entries("participants"));
  if (!written) return std::nullopt;
  std::set<std::string, std::less<>> ids = *scope->participant_ids();
  ids.insert(written->begin(), written->end());
  return ids;
}

}  // namespace

// Ends possessions first and drops placements afterwards, so that placements are judged on the
// characters as the releases left them.
void release_stowed_character_possessions(Json& state, support::RandomSource& random, const StateRollback* work,
                                          UpkeepWrites* writes) {
  // The ids in `writes` describe a work, and reading them again below dereferences `work`, so one
  // is of no use without the other.
  if (work == nullptr) writes = nullptr;
  // The list is complete before the first release, so a release does not change who is on it;
  // it is in key order either way.
  std::vector<std::string> releasing;
  // Where the participants to release are named, neither the scope nor the work named a
  // character; unless a release writes one, none may hold a placement to drop.
  bool characters_named = true;
  if (const auto named = participants_to_release(state, work, writes)) {
    const Json& participants = member_or_null(state, "participants");
    if (participants.is_object())
      for (const std::string& id : *named)
        if (const Json* record = support::json_member(participants, id);
            record != nullptr && possession_needs_release(state, *record))
          releasing.push_back(id);
    characters_named = !releasing.empty();
  } else {
    releasing = collect_possessions_to_release(state);
  }
  for (const std::string& id : releasing) release_possession_and_return(state, id, random);
  // Has to come before characters_to_place, which takes the written characters from `writes`: a
  // character that a release wrote must be among them.
  if (writes != nullptr && !releasing.empty()) *writes = UpkeepWrites::of(StateBefore(*work));
  bool dropped = false;
  // Looked up after the releases, since these may write to the state.
  Json* characters = characters_named ? support::json_member(state, "characters") : nullptr;
  if (characters != nullptr && characters->is_object()) {
    if (const auto named = characters_to_place(state, work, writes)) {
      // The call stands to the left of the ||, so it runs for each character even when an earlier
      // one already set `dropped`.
      for (const std::string& id : *named)
        if (Json* character = support::json_member(*characters, id))
          dropped = drop_stowed_placement(state, id, *character) || dropped;
    } else {
      for (auto& [id, character] : characters->items()) dropped = drop_stowed_placement(state, id, character) || dropped;
    }
  }
  if (writes != nullptr && dropped) *writes = UpkeepWrites::of(StateBefore(*work));
  // Marked even when nothing was released or dropped: the mark says that the upkeep looked, not
  // that it wrote.
  if (CharacterUpkeepScope* scope = CharacterUpkeepScope::on(state)) scope->mark_placed();
}

bool tick_avatar_motion_playbacks(const Json& state, std::int64_t now) {
  return any_motion_playback_due(state, now);
}

bool expire_finished_motion_playbacks(Json& state, std::int64_t now) {
  // The ids are collected before the first erase, so the map is not altered while it is being
  // walked.
  const std::vector<std::string> due = collect_for_expire_motion_playbacks(state, now);
  for (const std::string& id : due)
    if (existing_entry_for_write(state, "avatar_motion_playbacks", id) != nullptr)
      state["avatar_motion_playbacks"].erase(id);
  return !due.empty();
}

namespace {

// Sources are keyed by asset id, so a string names a motion asset when it is a key there.
bool names_motion(const Json& sources, const Json& value) {
  return value.is_string() && sources.contains(value.get_ref<const std::string&>());
}

// Walks the payload depth first, and the key decides how a value is read. With a source "m1",
// {"avatar_asset_id": "m1"} is a reference and {"name": "m1"} is not.
bool references_motion_asset(const Json& sources, std::string_view key, const Json& value) {
  if ((key == "asset_id" || key.ends_with("_asset_id")) && names_motion(sources, value)) return true;
  if ((key == "asset_ids" || key == "dependency_asset_ids") && value.is_array())
    for (const Json& element : value)
      if (names_motion(sources, element)) return true;
  // A text body can embed assets as Markdown images, so the image ids inside it are looked up too.
  if (key == "body" && value.is_string())
    for (const std::string& id : validation::collect_markdown_image_asset_ids(value.get_ref<const std::string&>()))
      if (sources.contains(id)) return true;
  if (value.is_object())
    for (const auto& [entry_key, entry] : value.items())
      if (references_motion_asset(sources, entry_key, entry)) return true;
  // Elements are visited without a key, so a bare string in an array counts only under the two
  // list keys above, while objects in an array are searched by their own keys.
  if (value.is_array())
    for (const Json& element : value)
      if (references_motion_asset(sources, "", element)) return true;
  return false;
}

}  // namespace

DomainResult<void> check_motion_asset_reference(const Json& state, std::string_view type, const Json& payload) {
  // Motion assets are played only through the motion commands, never shown or attached elsewhere.
  if (type == "motion.play" || type == "motion.stop") return {};
  // While the state holds no motion sources there is nothing to refer to, and the payload passes.
  const Json& sources = member_or_null(state, "avatar_motion_sources");
  if (sources.is_object() && references_motion_asset(sources, "", payload))
    return std::unexpected(
        domain_error("INVALID_MOTION_REFERENCE", "モーション素材はモーションの再生から使用してください"));
  return {};
}

}  // namespace vornakel::domain
