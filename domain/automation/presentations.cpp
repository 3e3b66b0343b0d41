// Presentations and cut-ins shown to a session, and the stop of timed playback entries.
#include <algorithm>

#include "domain/world/world_queries.hpp"
#include "domain/automation/performance_cues.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/automation/playback.hpp"
#include "domain/session/counters.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/saturating.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// How long a presentation stays when neither the payload nor the content gives a duration and it
// is not persistent.
constexpr std::int64_t default_presentation_ms = 3000;

// Both callers pass on the value check's own message, so the sender learns which rule was broken
// under one common code.
DomainError invalid_presentation(std::string message) {
  return domain_error("INVALID_PRESENTATION", std::move(message));
}

// A holder that is null or has no text in "scope" does not count as restricted; only a text other
// than "all" does. The callers below rely on this, as the access entry they look up may be absent.
bool restricted_scope(const Json& holder) {
  const std::string* scope = string_member(holder, "scope");
  return scope != nullptr && *scope != "all";
}

// A cut-in is secret when its own audience or its access entry keeps it from someone. The entry is
// looked up under the collection key and, when it differs, under the cut-in's own id as well: a
// mismatched record must not be shown more widely than either entry allows.
bool cutin_is_secret(const Json& state, const std::string& key, const Json& cutin) {
  if (restricted_scope(member_or_null(cutin, "audience"))) return true;
  const Json& acl = member_or_null(state, "resource_acl");
  if (restricted_scope(member_or_null(acl, "cutin:" + key))) return true;
  // A cut-in stored under "a" with the id "b" is checked under both "cutin:a" and "cutin:b", and
  // one restricted entry is enough. When key and id agree, the second lookup would only repeat the
  // first.
  const std::string* own = string_member(cutin, "id");
  return own != nullptr && *own != key && restricted_scope(member_or_null(acl, "cutin:" + *own));
}

// Tells a stored whole number from a missing, null or fractional one before json_i64 reads it.
bool is_integer(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

}  // namespace

// Builds the entry from the payload, fills the gaps from the content and stores it under `slot`,
// replacing whatever the slot held. Every check that can refuse the request comes before the
// store, so a refusal leaves no half-built presentation behind.
DomainResult<void> show_presentation(Json& state, const Json& participant,
                                     const PayloadReading<protocol::Presentation>& reading, const Json& content,
                                     std::string_view slot, std::int64_t now) {
  const Json& payload = reading.whole();
  const protocol::Presentation& read = reading.record;
  // The content is checked as well as the payload, because its duration, opacity and fades can end
  // up in the entry too.
  for (const Json* value : {&payload, &content})
    if (auto valid = validation::validate_presentation_values(*value); !valid)
      return std::unexpected(invalid_presentation(valid.error()));
  // A value the payload gives stands; the content (a cut-in as stored) fills in the rest.
  const auto from_content = [&](const char* key) -> const Json* {
    return content.is_object() && content.contains(key) ? &content[key] : nullptr;
  };
  // The payload decides first, then a true or false in the content, and otherwise the presentation
  // is not persistent. The result also governs the default duration below, so it has to be known
  // first.
  const Json& content_persistent = member_or_null(content, "persistent");
  const bool persistent = read.persistent                 ? *read.persistent
                          : content_persistent.is_boolean() ? content_persistent.get<bool>()
                                                            : false;
  std::optional<std::int64_t> duration;
  // A payload that gives the key without a value still wins over the content: `duration` stays
  // empty and the entry gets no due time. With nothing in the payload and 5000 in the content,
  // 5000 is used. With neither, a persistent entry gets no duration and any other gets 3000.
  if (reading.given<&protocol::Presentation::duration_ms>()) {
    if (read.duration_ms) duration = static_cast<std::int64_t>(*read.duration_ms);  // at most a day, by the value rules
  }
  else if (const Json* given = from_content("duration_ms")) duration = support::json_i64(*given);
  else if (!persistent) duration = default_presentation_ms;
  // The audience comes from the payload alone. The content's own audience is not carried over to
  // the entry, so a payload without one is shown with the default for all.
  const Json audience =
      TRY(normalize_audience(state, reading.given<&protocol::Presentation::audience>() ? read.audience.value : default_audience_all()));
  if (!payload.is_object()) return std::unexpected(domain_error("INVALID_COMMAND", "演出は辞書です"));

  // The entry starts as the whole payload, so the assignments below also overwrite values the
  // sender supplied under the same keys, such as "owner", "started_at" or "epoch".
  Json entry = payload;
  // The release mark serves only the permission check of show_presentation_from_action and is not
  // kept as a field of the entry.
  entry.erase("_secret_release_authorized");
  entry["id"] = slot;
  entry["event_id"] = new_prefixed_id("event");
  entry["content"] = content;
  entry["owner"] = member_or_null(participant, "identity_id");
  entry["actor"] = member_or_null(participant, "identity_id");
  entry["audience"] = audience;
  entry["persistent"] = persistent;
  entry["one_shot"] = !persistent;
  entry["started_at"] = now;
  entry["elapsed_ms"] = 0;
  // The scheduler compares this stamp with the state's current epoch when the entry falls due.
  entry["epoch"] = member_or_null(state, "state_epoch");
  for (const char* key : {"opacity", "fade_in_ms", "fade_out_ms"})
    if (!reading.given(key))
      if (const Json* value = from_content(key)) entry[key] = *value;
  // Shown at 10000 with a duration of 5000, the entry is due at 15000. The sum saturates, so a
  // very late `now` cannot wrap round into the past. Without a duration none of the three fields
  // is set here.
  if (duration) {
    entry["duration_ms"] = *duration;
    entry["remaining_ms"] = *duration;
    entry["due_at"] = support::sat_add(now, *duration);
  }
  Json* presentations = entry_for_write(state, "presentations", slot);
  if (presentations == nullptr) return std::unexpected(domain_error("INVALID_COMMAND", "演出は辞書です"));
  (*presentations)[std::string(slot)] = std::move(entry);
  return {};
}

// Resolves what an action shows, either the action's own values or a stored cut-in, and hands it
// to show_presentation. The values are checked before the slot and the cut-in id are read from
// them.
DomainResult<void> show_presentation_from_action(Json& state, const Json& actor, const Json& action,
                                                 std::int64_t now) {
  if (auto valid = validation::validate_presentation_values(action); !valid)
    return std::unexpected(invalid_presentation(valid.error()));
  const PayloadReading<protocol::Presentation> read = read_payload<protocol::Presentation>(action);
  // An action that names its slot replaces the presentation already there; one without an id gets
  // a slot of its own.
  const std::string slot = read.record.id ? *read.record.id : new_prefixed_id("presentation");
  Json content = action;
  if (read.record.cutin_id) {
    const std::string& cutin_id = *read.record.cutin_id;
    const Json& cutin = member_or_null(member_or_null(member_or_null(state, "document"), "cutins"), cutin_id);
    if (cutin.is_null()) return std::unexpected(domain_error("NOT_FOUND", "カットインがありません"));
    // A secret cut-in needs all three: the release mark, a game master as actor, and that game
    // master's own right to see it. One that is not secret skips these conditions.
    if (cutin_is_secret(state, cutin_id, cutin) &&
        !(member_is_true(action, "_secret_release_authorized") && participant_is_gm(actor) &&
          resource_visible_to_participant(state, "cutin", cutin_id, cutin, actor)))
      return std::unexpected(
          domain_error("FORBIDDEN", "非公開の演出の公開には閲覧可能なGMの明示操作が必要です"));
    content = cutin;
  }
  Json presentation = action;
  // A manual action that names no scene is tied to the scene found for its actor, or to null when
  // there is none. Only the copy is changed, so `content` keeps the action as it was sent.
  if (member_is_true(action, "_manual_scene_scope") && member_or_null(action, "scene_id").is_null()) {
    const SceneId scene = action_scene_id(state, actor, action);
    presentation["scene_id"] = scene ? Json(*scene) : Json();
  }
  return show_presentation(state, actor, read_payload<protocol::Presentation>(presentation), content, slot, now);
}

// An entry without a scene may be handled from anywhere. One with a scene requires the participant
// to be in that same scene, and a participant who is in no scene is refused.
DomainResult<void> check_presentation_scene(const Json& state, const Json& participant, const Json& entry) {
  const std::string* scene = string_member(entry, "scene_id");
  if (scene == nullptr) return {};
  const SceneId own = participant_scene_id(state, participant);
  if (!own || *own != *scene) return std::unexpected(domain_error("FORBIDDEN", "このシーンの演出ではありません"));
  return {};
}

// Removes the entry at once, or turns it into a fade-out that ends at a new due time. An entry
// that is missing, completed or already stopping counts as success, so a repeated stop does not
// start the fade again.
DomainResult<void> stop_playback_entry(Json& state, std::string_view collection, std::string_view id,
                                       std::int64_t now, const std::optional<std::string>& run_id) {
  // Done before the entry is looked up, so the cues are dropped even if the effect itself is
  // already gone.
  if (collection == "effects") drop_superseded_effect_cues(state, id, run_id);
  Json* entries = support::json_member(state, collection);
  Json* entry = entries == nullptr || !entries->is_object() ? nullptr : support::json_member(*entries, id);
  if (entry == nullptr || !entry->is_object()) return {};
  if (member_is_true(*entry, "completed") || member_is_true(*entry, "stopping")) return {};
  // The entry's own fade goes first and the content's is the fallback. An own fade of 0 is still a
  // whole number, so it hides the content's fade and the entry is removed at once.
  const Json& own_fade = member_or_null(*entry, "fade_out_ms");
  const Json& content_fade = member_or_null(member_or_null(*entry, "content"), "fade_out_ms");
  const std::optional<std::int64_t> fade = is_integer(own_fade)       ? support::json_i64(own_fade)
                                           : is_integer(content_fade) ? support::json_i64(content_fade)
                                                                      : std::nullopt;
  existing_entry_for_write(state, collection, id);
  if (!fade || *fade <= 0) {
    entries->erase(std::string(id));
    return {};
  }
  const std::string* scene = string_member(*entry, "scene_id");
  // Time passes for the entry only while the session is open and somebody is present in its scene.
  // Otherwise no playing time is added and the fade gets no due time; resume_timed_entry can later
  // set one from "remaining_ms".
  const bool runs = member_equals_text(state, "status", "open") &&
                    participant_is_present_in_scene(state, scene != nullptr ? SceneId(*scene) : SceneId());
  // Started at 1000 with 500 already elapsed and stopped at 4000, the entry has played 3000 more
  // and stores 3500 as "stop_elapsed_ms". With a fade of 800 it is then due at 4800. A start later
  // than `now` counts as 0.
  std::int64_t played = 0;
  if (const Json& started = member_or_null(*entry, "started_at"); runs && is_integer(started))
    played = std::max<std::int64_t>(0, support::sat_sub(now, support::json_i64(started).value_or(now)));
  const Json& elapsed = member_or_null(*entry, "elapsed_ms");
  const std::int64_t before = is_integer(elapsed) ? support::json_i64(elapsed).value_or(0) : 0;
  (*entry)["stopping"] = true;
  (*entry)["stop_elapsed_ms"] = support::sat_add(before, played);
  (*entry)["fade_out_ms"] = *fade;
  (*entry)["remaining_ms"] = *fade;
  (*entry)["due_at"] = runs ? Json(support::sat_add(now, *fade)) : Json();
  return {};
}

}  // namespace vornakel::domain
