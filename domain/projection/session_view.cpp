#include "domain/projection/session_view.hpp"

#include "domain/authoring/session_objects.hpp"
#include "domain/characters/audiences.hpp"
#include "domain/characters/character_projection.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

// A log entry made from a chat message carries the message's visibility, which only the chat
// projection can judge; such entries are shown to GMs alone.
bool log_entry_visible(const Json& entry, const Json& viewer) {
  if (!audience_includes_participant(member_or_null(entry, "audience"), viewer, member_or_null(entry, "owner")))
    return false;
  return member_or_null(entry, "message_id").is_null() || participant_is_gm(viewer);
}

}  // namespace

Json collect_recent_visible_entries(const Json& state, const Json& logs, const Json& viewer, std::size_t limit) {
  (void)state;
  Json kept = Json::array();
  if (!logs.is_array()) return kept;
  for (auto it = logs.rbegin(); it != logs.rend() && kept.size() < limit; ++it)
    if (log_entry_visible(*it, viewer)) kept.push_back(*it);
  return kept;
}

DomainResult<Json> project_session_for_participant(const Json& state, std::string_view identity_id) {
  const Json& viewer = *TRY(find_member_participant(state, identity_id));
  TRY(require_string_field(viewer, "id"));
  const bool gm = participant_is_gm(viewer);
  Json view = Json::object();
  view["active_scene_id"] = member_or_null(state, "active_scene_id");
  view["status"] = member_or_null(state, "status");

  Json objects = Json::object();
  Json gm_items = Json::object();
  for (const Json* source : {&member_or_null(member_or_null(state, "document"), "objects"),
                             &member_or_null(state, "runtime_spawned")}) {
    if (!source->is_object()) continue;
    for (const auto& [id, value] : source->items()) {
      auto effective = resolve_effective_object(state, id);
      if (gm)
        if (auto summary = item_summary_entry(state, id, value))
          gm_items[id] = protocol::codec::write_value(*summary);
      if (effective && item_visible_to_participant(state, id, *effective, viewer)) objects[id] = std::move(*effective);
    }
  }
  view["objects"] = std::move(objects);
  if (!gm_items.empty()) view["gm_items"] = std::move(gm_items);

  Json handouts = Json::object();
  if (const Json& stored = member_or_null(state, "handouts"); stored.is_object())
    for (const auto& [id, handout] : stored.items())
      if (resource_visible_to_participant(state, "handout", id, handout, viewer)) handouts[id] = handout;
  view["handouts"] = std::move(handouts);

  view["characters"] = Json::object();
  view["character_hud"] = Json::object();
  project_characters(state, viewer, view);
  view["items"] = collect_session_items(state, viewer);
  for (const char* key : {"audio", "animations", "effects", "presentations", "timelines"})
    view[key] = gm ? member_or_null(state, key) : Json::object();

  Json participants = Json::object();
  if (const Json& stored = member_or_null(state, "participants"); stored.is_object())
    for (const auto& [id, record] : stored.items()) participants[id] = project_participant_record(record);
  view["participants"] = std::move(participants);

  view["automation_logs"] = collect_recent_visible_entries(state, member_or_null(state, "automation_logs"), viewer, 100);
  return view;
}

}  // namespace vornakel::domain
