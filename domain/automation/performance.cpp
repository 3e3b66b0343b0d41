/*
 * Turns timeline steps that share a time, and are synchronized with a neighbouring group, into
 * cues that tell each participant which effects or arrivals belong together. A group is cut from
 * the run's steps, its actions are tagged with keys derived from the run and step, and once those
 * actions have been carried out run_performance_cues compares the state with the one before. It
 * finds the played effects by their keys, refreshes the run's earlier cues and appends new ones.
 * Cues of one run share a retention, so none of them is let go before the others.
 */
#include "domain/automation/performance.hpp"

#include <algorithm>
#include <map>

#include "automation/automation_values.hpp"
#include "domain/automation/performance_cues.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/retained_playback.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/automation/automation_selections.hpp"
#include "domain/scenes/scene_and_step_order.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "support/saturating.hpp"

namespace vornakel::domain {

namespace {

// Every cue of a run stays at least this long after its effect or wait ends.
constexpr std::int64_t cue_linger_ms = 30'000;
// Longer fades are cut to one minute when retention is worked out.
constexpr std::int64_t max_fade_out_ms = 60'000;
// Holds for the session's whole cue list, not for each run.
constexpr std::size_t max_performance_cues = 256;

const Json& step_action(const Json& step) { return member_or_null(step, "action"); }

bool action_is(const Json& step, std::string_view type) { return member_equals_text(step_action(step), "type", type); }

Json scene_json(const SceneId& scene) { return scene ? Json(*scene) : Json(); }

// Visits nothing when participants is not an object, and skips entries that are not present.
template <class Visit>
void for_each_present_participant(const Json& state, Visit&& visit) {
  const Json& participants = member_or_null(state, "participants");
  if (!participants.is_object()) return;
  for (const auto& [key, record] : participants.items())
    if (is_present_participant_entry(record)) visit(key, record);
}

// Both tests must pass: the effect's own visibility and that of the message it came from.
bool effect_visible(const Json& state, const Json& effect, const Json& participant) {
  return resource_visible_to_participant(state, "effects", effect, participant) &&
         source_message_visible_to_participant(state, effect, participant);
}

using OldCueKey = std::pair<std::optional<std::uint64_t>, bool>;

// The step index alone is not unique, because an arrival cue can stand at the step of an effect
// cue. A group with a single effect at step 4 gives the keys (4, true) and (4, false).
OldCueKey old_cue_key(const Json& cue) {
  return {support::json_u64(member_or_null(cue, "step_index")), member_or_null(cue, "effect").is_object()};
}

std::map<OldCueKey, Json> index_old_cues(const Json& cues, std::string_view run_id) {
  std::map<OldCueKey, Json> index;
  if (!cues.is_array()) return index;
  // Works on a clone, so its entries can be moved out. If two cues share a key, the later one
  // wins.
  for (RunStepEntry& entry : collect_run_step_entries(clone_json_array_or_empty(cues), run_id))
    index[{entry.step_index, entry.has_effect}] = std::move(entry.entry);
  return index;
}

// The retention an existing cue of the run asks for, marking it stopping when the group stops
// its effect.
std::int64_t cue_retention_candidate(Json& cue, const PerformanceGroup& group, std::int64_t now) {
  Json* effect = support::json_member(cue, "effect");
  const std::string* effect_id = effect != nullptr ? string_member(*effect, "id") : nullptr;
  // An effect already marked as stopping is passed over, so its stop_elapsed_ms keeps the value
  // from the first stop.
  if (effect_id != nullptr && !member_is_true(*effect, "stopping")) {
    const bool stopped = std::ranges::any_of(group.steps, [&](const Json& step) {
      return action_is(step, "effect.stop") && member_equals_text(step_action(step), "id", *effect_id);
    });
    // Elapsed time is measured on the run's clock: a cue at 2000 stopped by a group at 5000 gets
    // 3000.
    if (const auto cue_at = read_time(member_or_null(cue, "at_ms")); stopped && cue_at) {
      (*effect)["stopping"] = true;
      (*effect)["stop_elapsed_ms"] = support::sat_sub(group.at_ms, *cue_at);
      // A missing fade counts as 0 and the rest is held between 0 and 60,000. A fade of 2000 gives
      // 32,000 once the linger is added.
      const std::int64_t fade = std::clamp<std::int64_t>(read_time(member_or_null(*effect, "fade_out_ms")).value_or(0), 0,
                                                         max_fade_out_ms);
      return fade + cue_linger_ms;
    }
  }
  // With no new stop, the cue asks for what it already has: a stored retain_ms first, else the
  // time left until expires_at.
  if (const auto retain = read_time(member_or_null(cue, "retain_ms"))) return *retain;
  if (const auto expires = read_time(member_or_null(cue, "expires_at"))) return support::sat_sub(*expires, now);
  return 0;
}

// Where in the group the arrival cue stands: at the scene change, else after the leading effects.
std::uint64_t arrival_position(const PerformanceGroup& group) {
  // The index is relative to the group, and the caller adds first_index. An effect, an effect and
  // then a scene change give 2.
  for (std::size_t i = 0; i < group.steps.size(); ++i)
    if (action_is(group.steps[i], "scene.activate")) return i;
  std::size_t leading = 0;
  while (leading < group.steps.size() && action_is(group.steps[leading], "effect.play")) ++leading;
  // When the group holds nothing but effects there is no later step to stand at, so the arrival
  // goes to the front.
  return leading == group.steps.size() ? 0 : leading;
}

void restart_run_clock(const PerformanceGroup& group, Json& state, Json& run, std::string_view timeline_id,
                       std::int64_t now, bool hold_clock) {
  existing_entry_for_write(state, "timelines", timeline_id);
  // The run follows the scene that the group activated. Its scene_id changes only if it already
  // had one, so a run without a scene stays that way, while context_scene_id is set regardless.
  if (group.activated_scene) {
    if (run.contains("scene_id") && !run["scene_id"].is_null()) run["scene_id"] = *group.activated_scene;
    run["context_scene_id"] = *group.activated_scene;
  }
  // Puts the run exactly at the group's time, with the gap to the next group remaining: at 2000
  // with the next at 5000, 3000 remain.
  run["elapsed_ms"] = group.at_ms;
  run["remaining_ms"] = support::sat_sub(group.next_at_ms, group.at_ms);
  performance_clock_state(state, "timelines", timeline_id, now, hold_clock);
}

}  // namespace

// Run "r1" and step 7 give "r1.7". Tagging and cue building both use this form, so a change here
// keeps them matched.
std::string performance_step_key(std::string_view run_id, std::uint64_t index) {
  return std::string(run_id) + "." + std::to_string(index);
}

// Gives no group when the index is out of range, the time or run id is unreadable, or no
// synchronization touches the steps. With steps at 0, 0 and 1000 and the third flagged, index 0
// gives two steps with next_at_ms 1000, and index 2 gives one step without a next.
std::optional<PerformanceGroup> performance_step_actions(const Json& run, std::uint64_t index) {
  const Json& steps = member_or_null(run, "steps");
  if (!steps.is_array() || steps.size() <= index || !steps[index].is_object()) return std::nullopt;
  const std::optional<std::int64_t> at = read_time(member_or_null(steps[index], "at_ms"));
  if (!at) return std::nullopt;
  const JsonList rest(steps.begin() + static_cast<std::ptrdiff_t>(index), steps.end());
  const std::size_t count = count_leading_steps_at(rest, *at);
  PerformanceGroup group;
  // The flag on the first step after the group ties that step to this group, but only if its time
  // can be read.
  if (index + count < steps.size() && member_is_true(steps[index + count], "sync_with_previous_effect") &&
      read_time(member_or_null(steps[index + count], "at_ms"))) {
    group.sync_next = true;
    group.next_at_ms = *read_time(steps[index + count]["at_ms"]);
  } else if (!member_is_true(steps[index], "sync_with_previous_effect")) {
    // Neither the next group nor this one asks for synchronization, so no cues are needed.
    return std::nullopt;
  }
  // Only the group's own steps are searched, so a scene change at a later time has no influence.
  // Of several in the group, the last decides.
  if (const Json* step = automation::last_scene_activate_step(std::span<const Json>(rest).first(count)))
    if (const std::string* scene = string_member(step_action(*step), "scene_id")) group.activated_scene = *scene;
  const std::string* run_id = string_member(run, "run_id");
  if (run_id == nullptr) return std::nullopt;
  group.run_id = *run_id;
  group.steps.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count));
  group.at_ms = *at;
  group.first_index = index;
  return group;
}

// Must run before the action is carried out, because run_performance_cues recognizes a played
// effect by the event_id set here. A stop only gets the run mark, and a play without an asset_id
// is left as it is.
void tag_performance_step_action(const PerformanceGroup& group, Json& action, std::uint64_t index) {
  if (member_equals_text(action, "type", "effect.stop")) {
    action["_performance_run"] = group.run_id;
    return;
  }
  if (!member_equals_text(action, "type", "effect.play") || string_member(action, "asset_id") == nullptr) return;
  const std::string key = performance_step_key(group.run_id, index);
  action["event_id"] = key;
  // An id from the document is kept. The step key stands in only for a missing one, and
  // run_performance_cues makes the same choice to find the effect.
  if (member_or_null(action, "id").is_null()) action["id"] = key;
  if (member_or_null(action, "scene_id").is_null() && group.activated_scene) action["scene_id"] = *group.activated_scene;
  action["_performance_run"] = group.run_id;
}

// Builds the part that effect and arrival cues share. The caller adds the effect or arrivals and
// then the retention, without which the cue has no expiry.
Json new_performance_cue(const PerformanceGroup& group, const Json& state, std::string_view timeline_id,
                         std::uint64_t step_index, Json recipients) {
  return Json{{"epoch", member_or_null(state, "state_epoch")},
              {"timeline_id", std::string(timeline_id)},
              {"run_id", group.run_id},
              {"at_ms", group.at_ms},
              {"step_index", step_index},
              {"recipients", std::move(recipients)}};
}

// While the clock is held there is no meaningful deadline, so the length is stored and expires_at
// is cleared. Otherwise the deadline is fixed: 35,000 at time 100,000 gives 135,000.
void performance_cue_retention(Json& cue, std::int64_t retention, std::int64_t now, bool hold_clock) {
  if (hold_clock) {
    cue["retain_ms"] = retention;
    cue["expires_at"] = nullptr;
  } else {
    cue["expires_at"] = support::sat_add(now, retention);
  }
}

// Lists the present participants whose scene changed or who got a new teleport since the state
// before, each with the current scene and teleport id.
Json collect_performance_arrivals(const Json& state, const StateBefore& state_before) {
  Json arrivals = Json::object();
  for_each_present_participant(state, [&](const std::string& key, const Json& record) {
    const Json& before = state_before.entry("participants", key);
    const SceneId scene = participant_scene_id(state, record);
    // The old scene is worked out with the scene that was active then. Using the current one could
    // hide a change caused by activating another scene.
    const SceneId old_scene = participant_scene_id_with_active(state_before.member("active_scene_id"), before);
    const Json& teleport = member_or_null(member_or_null(record, "pending_teleport"), "event_id");
    const Json& old_teleport = member_or_null(member_or_null(before, "pending_teleport"), "event_id");
    // A teleport counts only if its id is text and differs from the old one, so one that is still
    // pending or has just been cleared is no arrival.
    if (scene == old_scene && !(teleport.is_string() && !support::json_equal(teleport, old_teleport))) return;
    arrivals[key] = Json{{"scene_id", scene_json(scene)}, {"teleport_id", teleport}};
  });
  return arrivals;
}

std::pair<Json, Json> effect_cue_recipients(const Json& state, const Json& effect) {
  Json recipients = Json::object();
  const std::string* effect_scene = string_member(effect, "scene_id");
  for_each_present_participant(state, [&](const std::string& key, const Json& record) {
    const SceneId scene = participant_scene_id(state, record);
    // An effect without a scene_id is not limited by scene and goes to all present participants
    // who may see it.
    if (effect_scene != nullptr && scene != *effect_scene) return;
    if (effect_visible(state, effect, record)) recipients[key] = scene_json(scene);
  });
  Json view = project_animation_entry(effect);
  // These members are put on the view because refresh_cue_recipients later judges visibility from
  // the effect stored in the cue.
  for (const char* key : {"audience", "owner", "source_message_id"})
    if (const Json* value = support::json_member(effect, key)) view[key] = *value;
  return {std::move(view), std::move(recipients)};
}

// Keeps the participants the old cue applied to, drops those who are no longer present or may no
// longer see its effect, and records the scene each is in now. Nobody is added, so a late arrival
// does not join an old cue.
Json refresh_cue_recipients(const Json& old_cue, const StateBefore& state_before, const Json& state) {
  Json recipients = Json::object();
  const Json* effect = support::json_member(old_cue, "effect");
  // What the cue's recipients were read against: the scene active before.
  const Json scene_before{{"active_scene_id", state_before.member("active_scene_id")}};
  for_each_present_participant(state, [&](const std::string& key, const Json& record) {
    const Json& before = state_before.entry("participants", key);
    if (!performance_cue_for_participant(old_cue, scene_before, before)) return;
    if (effect != nullptr && !effect_visible(state, *effect, record)) return;
    recipients[key] = scene_json(participant_scene_id(state, record));
  });
  return recipients;
}

// Call it after the group's actions have run, with the state from before them. It works on a copy
// of the cue list and puts the result back at the end.
void run_performance_cues(const PerformanceGroup& group, const StateBefore& state_before, Json& state,
                          std::string_view timeline_id, std::int64_t now, bool hold_clock) {
  Json* timelines = support::json_member(state, "timelines");
  Json* run = timelines != nullptr ? support::json_member(*timelines, timeline_id) : nullptr;
  // The group's own actions may have ended or replaced the run, and then its clock and cues must
  // not be touched.
  if (run == nullptr || !member_equals_text(*run, "run_id", group.run_id) ||
      member_is_true(member_or_null(member_or_null(state, "timeline_receipts"), group.run_id), "terminated"))
    return;
  if (group.sync_next) restart_run_clock(group, state, *run, timeline_id, now, hold_clock);

  std::vector<std::pair<std::uint64_t, Json>> played;
  for (std::size_t i = 0; i < group.steps.size(); ++i) {
    const std::uint64_t index = group.first_index + i;
    const std::string key = performance_step_key(group.run_id, index);
    const std::string* own_id = string_member(step_action(group.steps[i]), "id");
    const std::string id = own_id != nullptr ? *own_id : key;
    const Json* found = support::json_member(member_or_null(state, "effects"), id);
    // The event_id must be this step's key. An effect with the same id that was started elsewhere,
    // or one already stopping, gets no cue.
    if (found == nullptr || !member_equals_text(*found, "event_id", key) || member_is_true(*found, "stopping")) continue;
    Json* effect = existing_entry_for_write(state, "effects", id);
    if (hold_clock) (*effect)["_performance_timeline"] = std::string(timeline_id);
    performance_clock_state(state, "effects", id, now, hold_clock);
    // Copied after the clock update, so the cue shows the effect with its adjusted timing.
    played.emplace_back(index, state["effects"][id]);
  }

  // The longest of the gap to the next group and the effects' durations counts. A gap of 3000 and
  // an effect of 8000 give 8000, which becomes 38,000 with the linger.
  std::int64_t hold = group.sync_next ? support::sat_sub(group.next_at_ms, group.at_ms) : 0;
  for (const auto& [index, effect] : played)
    hold = std::max(hold, read_time(member_or_null(effect, "duration_ms")).value_or(0));
  const Json arrivals = collect_performance_arrivals(state, state_before);

  JsonList cues = clone_json_array_or_empty(member_or_null(state, "performance_cues"));
  const std::map<OldCueKey, Json> old_cues = index_old_cues(state_before.map("performance_cues"), group.run_id);
  // Added before the comparison with the older cues, whose candidates already contain their own
  // linger.
  hold = support::sat_add(hold, cue_linger_ms);

  Json arrival_recipients = Json::object();
  for (Json& cue : cues) {
    if (!member_equals_text(cue, "run_id", group.run_id)) continue;
    // Recipients are derived again from the cue as it was before the actions. A cue without such a
    // counterpart keeps the recipients it has.
    if (auto old = old_cues.find(old_cue_key(cue)); old != old_cues.end())
      cue["recipients"] = refresh_cue_recipients(old->second, state_before, state);
    // A cue pointing at this group's time belongs to the group before it, so its recipients are
    // the first candidates for the arrival cue.
    if (const auto next = read_time(member_or_null(cue, "next_at_ms")); next && *next == group.at_ms) {
      const Json& recipients = member_or_null(cue, "recipients");
      arrival_recipients = recipients.is_object() ? recipients : Json::object();
    }
    hold = std::max(hold, cue_retention_candidate(cue, group, now));
  }
  // A second pass is needed because the common retention is known only after every cue of the run
  // has been asked.
  for (Json& cue : cues)
    if (member_equals_text(cue, "run_id", group.run_id)) performance_cue_retention(cue, hold, now, hold_clock);

  // Marks where the new cues begin, so the sort below leaves the older ones in place.
  const std::size_t base = cues.size();
  for (const auto& [index, effect] : played) {
    auto [view, recipients] = effect_cue_recipients(state, effect);
    // A participant who sees the effect joins the arrival cue if they arrived, and otherwise
    // leaves it, since the effect cue already reaches them. The loop must finish before recipients
    // is moved into the cue.
    for (const auto& [participant_id, scene] : recipients.items()) {
      if (arrivals.contains(participant_id)) arrival_recipients[participant_id] = scene;
      else arrival_recipients.erase(participant_id);
    }
    Json cue = new_performance_cue(group, state, timeline_id, index, std::move(recipients));
    cue["effect"] = std::move(view);
    // The next group finds its predecessors by this value.
    if (group.sync_next) cue["next_at_ms"] = group.next_at_ms;
    performance_cue_retention(cue, hold, now, hold_clock);
    cues.push_back(std::move(cue));
  }
  if (!arrival_recipients.empty()) {
    Json cue = new_performance_cue(group, state, timeline_id, group.first_index + arrival_position(group),
                                   std::move(arrival_recipients));
    cue["arrivals"] = arrivals;
    performance_cue_retention(cue, hold, now, hold_clock);
    cues.push_back(std::move(cue));
    // The arrivals' cue goes among the run's other cues by its step.
    sort_cues_by_step_index(std::span<Json>(cues).subspan(base));
  }
  // Cues without recipients go first, so they do not push useful ones over the limit. Then the
  // front of the list is cut: 260 cues lose the first 4, whichever run they belong to.
  retain_entries_with_recipients(cues);
  if (cues.size() > max_performance_cues)
    cues.erase(cues.begin(), cues.begin() + static_cast<std::ptrdiff_t>(cues.size() - max_performance_cues));
  Json out = Json::array();
  for (Json& cue : cues) out.push_back(std::move(cue));
  member_for_replace(state, "performance_cues");
  state["performance_cues"] = std::move(out);
}

}  // namespace vornakel::domain
