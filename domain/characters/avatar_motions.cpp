/*
 * Starts and stops the motions that participants' avatars play, finds the playbacks that are due
 * to end, and builds what a viewer sees of them. A playback stores a snapshot of what it was
 * started for: target key, possession, scene, avatar and content hash.
 * motion_playback_matches_target holds that snapshot against the live state, and both the expiry
 * scan and the viewer's projection rest on it. Commands carry a sequence number that must exceed
 * the one in the participant's record, so repeated or late ones are answered without a write. A
 * separate comparison of the states before and after some work tells whose motion target changed.
 */
#include "domain/characters/avatar_motions.hpp"

#include <algorithm>
#include <optional>

#include "domain/characters/character_avatars.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Five minutes. A longer source is refused outright, not cut short.
constexpr std::uint64_t max_motion_ms = 300000;

// Null when nobody is possessed. The reference points into `participant`, or to a null value, so
// it must not outlive the record.
const Json& possessed_id(const Json& participant) {
  return member_or_null(member_or_null(participant, "possession"), "character_id");
}

// An unknown id gives a null record, which later fails the `record` flag instead of needing a
// check of its own.
const Json& stored_participant(const Json& state, std::string_view id) {
  return member_or_null(member_or_null(state, "participants"), id);
}

// The asset the motion plays on: nullopt when the avatar cannot play motions, an empty optional
// string (null) for the standard avatar.
struct MotionAvatar {
  bool supported = false;
  // Null both for the standard avatar and for an unsupported one, so `supported` has to be read
  // first.
  Json asset_id;
};

// Preset "none" wins even over an asset id; otherwise a non-empty asset id plays whatever the
// preset says. {"preset": "standard", "asset_id": "a1"} gives a1, and {"preset": "standard"} alone
// gives the standard avatar. With neither an asset nor that preset, motions are unsupported.
MotionAvatar motion_avatar_source(const Json& avatar) {
  const std::string* preset = string_member(avatar, "preset");
  if (preset != nullptr && *preset == "none") return {};
  const Json& asset = member_or_null(avatar, "asset_id");
  if (asset.is_string()) {
    if (asset.get_ref<const std::string&>().empty()) return {};
    return {true, asset};
  }
  if (preset != nullptr && *preset == "standard" && asset.is_null()) return {true, nullptr};
  return {};
}

// As returned by the lookup below, the hash is not empty and the duration lies between 1 and
// max_motion_ms.
struct MotionSource {
  std::string asset_content_hash;
  std::uint64_t duration_ms = 0;
};

// Used both when a play is admitted and when a stored playback is checked again, so a source that
// stops being usable also ends what already plays from it.
std::optional<MotionSource> find_usable_motion_source(const Json& state, const Json& participant,
                                                      std::string_view motion_asset_id) {
  const Json& source = member_or_null(member_or_null(state, "avatar_motion_sources"), motion_asset_id);
  if (!source.is_object()) return std::nullopt;
  const std::string* owner = string_member(source, "owner_identity_id");
  const std::string* identity = string_member(participant, "identity_id");
  // Built-in motions are open to everyone, others to their owner. A missing identity on either
  // side refuses, so two records that both lack one do not count as a match.
  if (!member_is_true(source, "builtin") && (owner == nullptr || identity == nullptr || *owner != *identity))
    return std::nullopt;
  const std::optional<std::uint64_t> duration = support::json_u64_member(source, "duration_ms");
  // Both ends are allowed: 1 and 300000 pass, 0 and 300001 do not.
  if (!duration || *duration < 1 || *duration > max_motion_ms) return std::nullopt;
  const std::string* hash = string_member(source, "asset_content_hash");
  if (hash == nullptr || hash->empty()) return std::nullopt;
  return MotionSource{*hash, *duration};
}

// A record without a number reads as 0, and since a new number must be greater, the first one
// accepted is 1 or more.
std::uint64_t stored_intent_seq(const Json& participant) {
  return support::json_u64_member(participant, "motion_intent_seq").value_or(0);
}

// A `scene` that is no string stands for no scene, and matches only a participant who is in none.
bool scene_matches(const Json& state, const Json& participant, const Json& scene) {
  const SceneId current = participant_scene_id(state, participant);
  if (scene.is_string()) return current && *current == scene.get_ref<const std::string&>();
  return !current;
}

// The time played is the stored elapsed time plus the time since the start. With 2000 elapsed, a
// start at 10000 and a duration of 5000, it is unfinished at 12999 and finished at 13000. Without
// a start time the stored part counts alone.
bool finished_at(const Json& playback, std::int64_t now) {
  const MotionPlaybackTiming timing = read_motion_playback_timing(playback);
  if (timing.loop) return false;
  std::int64_t elapsed = timing.elapsed_ms;
  if (timing.started_at) {
    // A clock reading before the start counts as zero, so it cannot take away time already played;
    // the saturating sums keep extreme stored values from overflowing.
    const std::int64_t since = support::sat_sub(now, *timing.started_at);
    elapsed = support::sat_add(elapsed, since < 0 ? std::int64_t{0} : since);
  }
  return elapsed >= timing.duration_ms;
}

// A looping playback does not finish by time, so it falls due only when its target no longer
// matches.
bool playback_due(const Json& state, const std::string& id, const Json& playback, std::int64_t now) {
  return !motion_playback_matches_target(state, id, playback) || finished_at(playback, now);
}

// The avatar a participant's body shows, `character` the one it possesses, if any.
Json avatar_with_character(const Json& participant, const Json& character) {
  // Someone possessing a character does not fall back to their own avatar: an unusable character
  // gives preset "none", which motion_avatar_source refuses.
  if (member_or_null(participant, "possession").is_object() && possessed_id(participant).is_string()) {
    if (!character_avatar_facts(character).usable()) return Json{{"asset_id", nullptr}, {"preset", "none"}};
    const Json& config = member_or_null(character, "avatar_config");
    if (config.is_object()) return config;
    // The "standard" preset keeps a character with a null asset id able to play motions, since a
    // null asset is accepted under that preset alone.
    return Json{{"asset_id", member_or_null(character, "avatar_asset_id")}, {"height", 1.7}, {"preset", "standard"}};
  }
  return member_or_null(participant, "avatar");
}

// Reads through StateBefore so that one lookup serves both the earlier state and, by way of
// effective_avatar, the current one.
const Json& possessed_character(const StateBefore& state, const Json& participant) {
  const Json& character_id = possessed_id(participant);
  if (!character_id.is_string()) return support::null_json();
  return state.entry("characters", character_id.get_ref<const std::string&>());
}

// Compares what a playback's validity hangs on, with the plain members first and the avatars,
// which have to be built as copies, last.
bool motion_target_changed(const StateBefore& before, const Json& after, const Json& old, const Json& record) {
  for (const char* key : {"avatar", "presence_generation", "connected", "ready", "removed", "banned"})
    if (!support::json_equal(member_or_null(record, key), member_or_null(old, key))) return true;
  if (!support::json_equal(possessed_id(record), possessed_id(old))) return true;
  // Just the event id counts: other changes within the same pending teleport leave the target as
  // it was.
  if (!support::json_equal(member_or_null(member_or_null(record, "pending_teleport"), "event_id"),
                           member_or_null(member_or_null(old, "pending_teleport"), "event_id")))
    return true;
  // The old record has to be resolved against the old active scene. Using the new one for both
  // would hide a move caused by the active scene changing.
  if (participant_scene_id_with_active(before.member("active_scene_id"), old) != participant_scene_id(after, record))
    return true;
  // Catches an edit to the possessed character's avatar, which leaves the participant's own record
  // untouched.
  return !support::json_equal(avatar_with_character(old, possessed_character(before, old)),
                              effective_avatar(after, record));
}

}  // namespace

// The values fill the struct by position, so their order must follow its fields. Nothing is
// decided here; callers weigh the flags differently.
ParticipantMotionFlags participant_can_play_motion(const Json& participant) {
  return ParticipantMotionFlags{participant.is_object(),
                                member_is_true(participant, "connected"),
                                member_is_true(participant, "ready"),
                                member_is_true(participant, "removed"),
                                member_is_true(participant, "banned"),
                                member_or_null(participant, "pending_teleport").is_object()};
}

// Missing numbers read as 0, so a record with neither elapsed time nor duration counts as finished
// at once unless it loops. A missing start stays empty, which differs from a start at 0.
MotionPlaybackTiming read_motion_playback_timing(const Json& playback) {
  MotionPlaybackTiming timing;
  timing.started_at = support::json_i64_member(playback, "started_at");
  timing.elapsed_ms = support::json_i64_member(playback, "elapsed_ms").value_or(0);
  timing.duration_ms = support::json_i64_member(playback, "duration_ms").value_or(0);
  timing.loop = member_is_true(playback, "loop");
  return timing;
}

// Generation "g1" with presence "p4" gives "g1:p4"; without a generation the id takes its place,
// as in "u7:p4", and without a presence the colon still stands, as in "u7:". A new presence
// generation therefore makes earlier playbacks and commands stale.
std::string participant_motion_target_key(const Json& participant) {
  std::string key;
  if (const std::string* generation = string_member(participant, "motion_target_generation"))
    key = *generation;
  else if (const std::string* id = string_member(participant, "id"))
    key = *id;
  key += ':';
  if (const std::string* presence = string_member(participant, "presence_generation")) key += *presence;
  return key;
}

Json effective_avatar(const Json& state, const Json& participant) {
  // The temporary StateBefore lives until the whole expression ends, which suffices because the
  // avatar is returned by value.
  return avatar_with_character(participant, possessed_character(StateBefore(state), participant));
}

// One difference anywhere is enough to fail. Elapsed time is not judged here, so a playback that
// has run out can still match.
bool motion_playback_matches_target(const Json& state, std::string_view participant_id, const Json& playback) {
  const Json& p = stored_participant(state, participant_id);
  const ParticipantMotionFlags flags = participant_can_play_motion(p);
  if (!flags.record || !flags.connected || !flags.ready || flags.removed || flags.banned || flags.teleport_pending)
    return false;
  const std::string* generation = string_member(playback, "motion_target_generation");
  if (generation == nullptr || *generation != participant_motion_target_key(p)) return false;
  if (!support::json_equal(member_or_null(playback, "possession_character_id"), possessed_id(p))) return false;
  if (!scene_matches(state, p, member_or_null(playback, "scene_id"))) return false;
  const std::string* motion = string_member(playback, "motion_asset_id");
  if (motion == nullptr) return false;
  const std::optional<MotionSource> source = find_usable_motion_source(state, p, *motion);
  if (!source) return false;
  // The content hash is compared as well as the asset id, so a playback does not carry on with
  // content that was replaced under the same id.
  const std::string* hash = string_member(playback, "asset_content_hash");
  if (hash == nullptr || *hash != source->asset_content_hash) return false;
  const MotionAvatar avatar = motion_avatar_source(effective_avatar(state, p));
  return avatar.supported && support::json_equal(member_or_null(playback, "avatar_asset_id"), avatar.asset_id);
}

namespace {

// The participants whose shown avatar can differ between the two states, when the work's notices
// tell: those whose records were written and those who possess a character whose record was.
// Any other participant's record, character and scene read as they were. None (every one may
// differ) when the active scene changed or either map was written in a way the notices don't
// name entry by entry.
std::optional<std::vector<std::string>> motion_candidates(
    const StateBefore& before, const Json& after, const Json& participants,
    const std::optional<std::vector<std::string>>* participants_written,
    const std::optional<std::vector<std::string>>* characters_written) {
  if (!support::json_equal(before.member("active_scene_id"), member_or_null(after, "active_scene_id")))
    return std::nullopt;
  // A null pointer means the caller has no list, so the notices are asked. A pointer to an empty
  // optional is an answer in itself: any record may have changed.
  std::optional<std::vector<std::string>> written =
      participants_written != nullptr ? *participants_written : before.changed_entries("participants");
  if (!written) return std::nullopt;
  // Holds the looked-up list so that `characters` can refer either to it or to the caller's list
  // without a copy.
  std::optional<std::vector<std::string>> looked_up;
  const std::optional<std::vector<std::string>>& characters =
      characters_written != nullptr ? *characters_written : (looked_up = before.changed_entries("characters"));
  if (!characters) return std::nullopt;
  if (!characters->empty()) {
    for (const auto& [id, record] : participants.items()) {
      const std::string* character = support::json_string(possessed_id(record));
      // The binary search relies on the list of characters being sorted.
      if (character != nullptr && std::binary_search(characters->begin(), characters->end(), *character))
        written->push_back(id);
    }
    // A participant can be listed both for their own record and for their character. If "b" was
    // written and "a" and "b" both possess a written character, the list is b, a, b and becomes a,
    // b, so nobody is judged twice.
    std::sort(written->begin(), written->end());
    written->erase(std::unique(written->begin(), written->end()), written->end());
  }
  return written;
}

}  // namespace

// The flag beside each id is true when the participant is now disconnected, removed or banned.
// Participants whose records are gone from `after` are not reported.
std::vector<std::pair<std::string, bool>> collect_changed_motion_participants(
    const StateBefore& before, const Json& after,
    const std::optional<std::vector<std::string>>* participants_written,
    const std::optional<std::vector<std::string>>* characters_written) {
  std::vector<std::pair<std::string, bool>> changed;
  const Json& participants = member_or_null(after, "participants");
  if (!participants.is_object()) return changed;
  const auto judge = [&](const std::string& id, const Json& record) {
    if (!motion_target_changed(before, after, before.entry("participants", id), record)) return;
    const ParticipantMotionFlags flags = participant_can_play_motion(record);
    changed.emplace_back(id, !flags.connected || flags.removed || flags.banned);
  };
  if (const std::optional<std::vector<std::string>> candidates = motion_candidates(before, after, participants, participants_written, characters_written)) {
    // A written id may have been deleted since. Skipping it gives the same result as the full walk
    // below, which sees just the records still there.
    for (const std::string& id : *candidates)
      if (const Json* record = support::json_member(participants, id)) judge(id, *record);
    return changed;
  }
  for (const auto& [id, record] : participants.items()) judge(id, record);
  return changed;
}

// The map's keys are participant ids, which is what the target check needs. The due ones are named
// but not erased.
std::vector<std::string> collect_for_expire_motion_playbacks(const Json& state, std::int64_t now) {
  std::vector<std::string> due;
  const Json& playbacks = member_or_null(state, "avatar_motion_playbacks");
  if (!playbacks.is_object()) return due;
  for (const auto& [id, playback] : playbacks.items())
    if (playback_due(state, id, playback, now)) due.push_back(id);
  return due;
}

// Uses the same test as the collector above, so it is true exactly when that list would not be
// empty, but stops at the first hit.
bool any_motion_playback_due(const Json& state, std::int64_t now) {
  const Json& playbacks = member_or_null(state, "avatar_motion_playbacks");
  if (!playbacks.is_object()) return false;
  for (const auto& [id, playback] : playbacks.items())
    if (playback_due(state, id, playback, now)) return true;
  return false;
}

namespace {

struct MotionStep {
  std::string id;  // the acting participant's
  Json p;          // its stored record
  std::uint64_t seq = 0;
  // When set, the command must return this answer and write nothing.
  std::optional<Json> ignored;  // the answer to a sequence number already taken
};

// The target and the sequence number, which both commands check first, in this order.
template <class R>
DomainResult<MotionStep> check_motion_step(const CommandContext& context, const PayloadReading<R>& payload) {
  MotionStep step;
  step.id = *TRY(require_string_field(context.participant, "id"));
  // Copied, so the checks that follow keep reading the record as it stood before the command's own
  // writes.
  step.p = stored_participant(context.state, step.id);
  TRY(payload.template check_through<&R::motion_target_generation>());
  // Tested before the number, so a stale target is an error even when the number was already
  // taken.
  if (payload.record.motion_target_generation != participant_motion_target_key(step.p))
    return std::unexpected(motion_rules::stale_target());
  TRY(payload.template check_through<&R::intent_seq>());
  step.seq = payload.record.intent_seq;
  // An equal number counts as taken, and gaps are fine: with 7 stored, 5 and 7 are ignored and
  // answered with 7, while 8 or 12 goes on.
  if (step.seq <= stored_intent_seq(step.p))
    step.ignored = Json{{"ignored", true}, {"intent_seq", stored_intent_seq(step.p)}};
  return step;
}

Json* participant_for_write(Json& state, const std::string& id) {
  return existing_entry_for_write(state, "participants", id);
}

DomainResult<Json> stop_motion(const CommandContext& context, const PayloadReading<protocol::MotionStop>& payload) {
  const MotionStep step = TRY(check_motion_step(context, payload));
  if (step.ignored) return *step.ignored;
  Json& state = context.state;
  const Json& named = payload.record.playback_id.value;
  const Json& current = member_or_null(member_or_null(member_or_null(state, "avatar_motion_playbacks"), step.id),
                                       "playback_id");
  // A null id stops whatever plays, while a named one must be the current playback, so a late stop
  // cannot end a newer motion. This is settled before the writes because `current` may point into
  // the entry erased below.
  const bool applies = named.is_null() || support::json_equal(named, current);
  // The number is taken even when the stop does not apply, so an older play arriving afterwards is
  // ignored.
  if (Json* record = participant_for_write(state, step.id); record != nullptr && record->is_object())
    (*record)["motion_intent_seq"] = step.seq;
  // Only the playback goes; the participant's render refs stay.
  if (applies && existing_entry_for_write(state, "avatar_motion_playbacks", step.id) != nullptr)
    state["avatar_motion_playbacks"].erase(step.id);
  return Json{{"stopped", applies}, {"intent_seq", step.seq}};
}

DomainResult<Json> play_motion(const CommandContext& context, const PayloadReading<protocol::MotionPlay>& payload) {
  const MotionStep checked = TRY(check_motion_step(context, payload));
  if (checked.ignored) return *checked.ignored;
  Json& state = context.state;
  const std::string& id = checked.id;
  const Json& p = checked.p;
  const std::uint64_t seq = checked.seq;
  const protocol::MotionPlay& read = payload.record;
  const std::string& target = read.motion_target_generation;
  Json* record = participant_for_write(state, id);
  if (!member_equals_text(state, "status", "open"))
    return std::unexpected(domain_error("FORBIDDEN", "入室準備が完了するとモーションを再生できます"));
  const ParticipantMotionFlags flags = participant_can_play_motion(p);
  if (!flags.connected || !flags.ready || flags.teleport_pending)
    return std::unexpected(domain_error("FORBIDDEN", "セッションに参加してから再生してください"));
  const Json avatar = effective_avatar(state, p);
  const MotionAvatar source_avatar = motion_avatar_source(avatar);
  if (!source_avatar.supported)
    return std::unexpected(domain_error("UNSUPPORTED_MOTION_AVATAR", "VRMアバターを選ぶと利用できます"));
  // The command names the avatar and the possession it was made for. If either has changed since,
  // it is answered as a stale target.
  if (!support::json_equal(read.avatar_asset_id.value, member_or_null(avatar, "asset_id")) ||
      !support::json_equal(read.possession_character_id.value, possessed_id(p)))
    return std::unexpected(motion_rules::stale_target());
  TRY(payload.check_through<&protocol::MotionPlay::motion_asset_id>());
  const std::string motion = read.motion_asset_id;
  const std::optional<MotionSource> source = find_usable_motion_source(state, p, motion);
  // Missing, foreign, overlong and hashless sources all get this same answer.
  if (!source)
    return std::unexpected(
        domain_error("MOTION_NOT_OWNED", "自分のモーションまたは標準モーションを選択してください"));

  // Drawn after the checks, so a refused play uses up no random value.
  const std::string playback_id = new_prefixed_id("motion", context.random);
  const SceneId scene = participant_scene_id(state, p);

  // The target key, possession, scene, hash and avatar asset are what
  // motion_playback_matches_target compares later, so they must be stored in the form it reads.
  // Zero elapsed time with the start at `now` is where finished_at counts from.
  Json playback{{"playback_id", playback_id},
                {"motion_asset_id", motion},
                {"asset_content_hash", source->asset_content_hash},
                {"participant_id", id},
                {"motion_target_generation", target},
                {"intent_seq", seq},
                {"avatar_asset_id", source_avatar.asset_id},
                {"state_epoch", member_or_null(state, "state_epoch")},
                {"elapsed_ms", std::uint64_t{0}},
                {"duration_ms", source->duration_ms},
                {"loop", read.loop},
                {"playing", true},
                {"scene_id", scene ? Json(*scene) : Json(nullptr)},
                {"presence_generation", member_or_null(p, "presence_generation")},
                {"possession_character_id", possessed_id(p)},
                {"started_at", context.now}};
  // Reached after the checks above, so a play they refuse does not use up its number.
  if (record != nullptr && record->is_object()) (*record)["motion_intent_seq"] = seq;
  Json* playbacks = entry_for_write(state, "avatar_motion_playbacks", id);
  Json* refs = entry_for_write(state, "avatar_motion_render_refs", id);
  if (playbacks == nullptr || refs == nullptr)
    return std::unexpected(domain_error("INVALID_SESSION", "操作を読み取れませんでした"));
  (*playbacks)[id] = std::move(playback);
  // Refs gather by motion while the playback is replaced: playing m1 and then m2 leaves refs to
  // both but a playback of m2 alone.
  Json& own_refs = (*refs)[id];
  if (!own_refs.is_object()) own_refs = Json::object();
  own_refs[motion] = Json{{"motion_asset_id", motion}, {"operator_participant_id", id}, {"permission", "render_only"}};
  return Json{{"playback_id", playback_id}, {"intent_seq", seq}};
}

}  // namespace

DomainResult<Json> run_motion_command(const CommandContext& context, const AdmittedCommand& command) {
  if (context.type == "motion.play") return play_motion(context, rule_reading<protocol::MotionPlay>(command));
  if (context.type == "motion.stop") return stop_motion(context, rule_reading<protocol::MotionStop>(command));
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "不明なモーション操作です"));
}

// Playbacks are filtered by target and scene but not by elapsed time, so one that has run out
// stays visible until it is removed from the state.
AvatarMotionParts avatar_motion_parts(const Json& state, const Json& viewer) {
  Json playbacks = Json::object();
  Json refs = Json::object();
  const std::string* viewer_id_text = string_member(viewer, "id");
  // A viewer without an id gets the empty text, which skips the viewer's own refs at the end.
  const std::string viewer_id = viewer_id_text != nullptr ? *viewer_id_text : std::string();
  if (const Json& stored = member_or_null(state, "avatar_motion_playbacks"); stored.is_object())
    for (const auto& [pid, playback] : stored.items()) {
      const Json& record = stored_participant(state, pid);
      if (!motion_playback_matches_target(state, pid, playback) || !participants_in_same_scene(state, record, viewer))
        continue;
      Json copy = playback;
      // The change is made on the copy: others lose the character's id when its placement view is
      // null, while viewers keep it on their own playback.
      if (pid != viewer_id && character_avatar_placement_view(state, record).is_null())
        copy["possession_character_id"] = nullptr;
      // For other participants the ref is built from what plays now, so the rest of their stored
      // refs are not shown.
      if (const std::string* motion = string_member(playback, "motion_asset_id"))
        refs[pid][*motion] =
            Json{{"motion_asset_id", *motion}, {"operator_participant_id", pid}, {"permission", "render_only"}};
      playbacks[pid] = std::move(copy);
    }
  // The viewer also gets their own stored refs, playing or not, as long as the source is still
  // usable by them.
  if (!viewer_id.empty())
    if (const Json& own = member_or_null(member_or_null(state, "avatar_motion_render_refs"), viewer_id);
        own.is_object())
      for (const auto& [motion, ref] : own.items())
        if (find_usable_motion_source(state, viewer, motion)) refs[viewer_id][motion] = ref;
  return AvatarMotionParts{std::move(playbacks), std::move(refs)};
}

// Both members are replaced even when there is nothing to show, so no older content stays in the
// view.
void project_avatar_motions(const Json& state, const Json& viewer, Json& view) {
  AvatarMotionParts parts = avatar_motion_parts(state, viewer);
  view["avatar_motion_playbacks"] = std::move(parts.playbacks);
  view["avatar_motion_render_refs"] = std::move(parts.render_refs);
}

}  // namespace vornakel::domain
