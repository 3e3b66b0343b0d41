#include "domain/projection/session_view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/participants/audience_selections.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/characters/avatar_motions.hpp"
#include "domain/characters/character_avatars.hpp"
#include "domain/characters/character_projection.hpp"
#include "domain/characters/voice_groups.hpp"
#include "domain/participants/blocking.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/personal_data.hpp"
#include "domain/projection/manual_controls.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/retained_playback.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_object_builder.hpp"
#include "support/json_text.hpp"
#include "validation/markdown/handout_markdown.hpp"

namespace vornakel::domain {

namespace {


// The same for every view: built once.
const Json& lease_policy() {
  static const Json policy = support::JsonObjectBuilder()
                                 .add("duration_ms", nullptr)
                                 .add("object_lifetime", "hold")
                                 .add("renew_ms", nullptr)
                                 .add("resource_duration_ms", std::uint64_t{5000})
                                 .add("resource_renew_ms", std::uint64_t{1000})
                                 .take();
  return policy;
}

const std::string& lease_policy_text() {
  static const std::string text = support::to_compact_json(lease_policy());
  return text;
}

std::string resume_cursor(const Json& state) {
  return support::to_compact_json(member_or_null(state, "state_epoch")) + ":" +
         support::to_compact_json(member_or_null(state, "state_revision"));
}

bool viewer_is_session_owner(const ViewerContext& viewer) {
  const std::string* owner = string_member(viewer.state, "owner");
  return owner != nullptr && *owner == viewer.identity_id;
}

void hide_foreign_owners(const ViewerContext& viewer, Json& view) {
  for (const char* key : {"characters", "handouts", "channels"})
    if (Json* map = support::json_member(view, key); map != nullptr && map->is_object())
      for (auto& [id, entry] : map->items()) hide_foreign_owner(entry, viewer);
  if (Json* messages = support::json_member(view, "messages"); messages != nullptr && messages->is_array())
    for (Json& entry : *messages) hide_foreign_owner(entry, viewer);
}

Json timeline_entry(std::string_view id, const Json& run) {
  Json entry{{"id", id}};
  for (const char* key : {"name", "next_index", "elapsed_ms", "started_at", "due_at", "remaining_ms", "scene_id"})
    entry[key] = member_or_null(run, key);
  const Json& steps = member_or_null(run, "steps");
  entry["step_count"] = std::uint64_t{steps.is_array() ? steps.size() : 0};
  return entry;
}

Json timer_entry(std::string_view id, const Json& timer) {
  Json entry{{"id", id}};
  for (const char* key : {"name", "remaining_ms", "due_at", "scene_id"}) entry[key] = member_or_null(timer, key);
  entry["paused"] = member_is_true(timer, "paused");
  return entry;
}

bool timer_in_viewer_scene(const ViewerContext& viewer, const Json& timer) {
  if (viewer.gm) return true;
  const Json& scene = member_or_null(timer, "scene_id");
  if (scene.is_null()) return true;
  if (const std::string* text = support::json_string(scene)) return viewer.scene && *viewer.scene == *text;
  return !viewer.scene;
}

// What a kept people part was built for beside the state.
std::string people_viewer_key(const ViewerContext& viewer) {
  const std::string scene = viewer.scene ? "s" + *viewer.scene : std::string("-");
  return viewer_part_key(viewer, {scene, viewer.voice_channel});
}

void project_people(const ViewerContext& viewer, Json& view);
std::optional<Json> participant_view_entry(const ViewerContext& viewer, const std::string& id, const Json& record);

// Builds the characters a kept part names by their owners again; their texts go when one changed.
void refresh_owned_characters(const ViewerContext& viewer, KeptPeoplePart& kept) {
  const Json& characters = member_or_null(viewer.state, "characters");
  if (!characters.is_object()) return;
  const auto put = [](Json& part, const std::string& key, std::optional<Json> entry, Json& text) {
    Json* was = part.is_object() ? support::json_member(part, key) : nullptr;
    if (!entry) {
      if (was == nullptr) return;
      part.erase(key);
    } else if (was == nullptr || !support::json_equal(*was, *entry)) {
      part[key] = std::move(*entry);
    } else {
      return;
    }
    text = Json();
  };
  for (const auto& [key, character] : characters.items()) {
    if (!character_reads_owner(viewer.state, character, kept.stale_owners)) continue;
    CharacterViewEntries entries = project_character_entries(viewer.state, viewer.viewer, character);
    if (entries.character) hide_foreign_owner(*entries.character, viewer);
    // The two texts are written together.
    put(kept.character_hud, key, std::move(entries.hud), kept.characters_text);
    put(kept.characters, key, std::move(entries.character), kept.characters_text);
  }
}

// Builds the named entries of a kept participants part again; its text goes when one changed.
void refresh_people_entries(const ViewerContext& viewer, KeptPeoplePart& kept) {
  if (!kept.stale_owners.empty()) refresh_owned_characters(viewer, kept);
  kept.stale_owners.clear();
  const Json& stored = member_or_null(viewer.state, "participants");
  for (const std::string& id : kept.stale) {
    const Json* record = stored.is_object() ? support::json_member(stored, id) : nullptr;
    std::optional<Json> entry = record != nullptr ? participant_view_entry(viewer, id, *record) : std::nullopt;
    const Json* was = support::json_member(kept.participants, id);
    if (!entry) {
      if (was == nullptr) continue;
      kept.participants.erase(id);
    } else if (was == nullptr || !support::json_equal(*was, *entry)) {
      kept.participants[id] = std::move(*entry);
    } else {
      continue;
    }
    kept.participants_text = Json();
    kept.participant_texts.erase(id);
  }
  kept.stale.clear();
}

// The participants' compact text, joined from their entries' texts (each written where missing),
// as the compact writer writes the map: its keys in order, each beside its entry's text.
Json joined_participants_text(KeptPeoplePart& kept) {
  // The entries and their texts are both in key order, so each text is found walking beside them.
  std::vector<const std::string*> members;
  std::size_t size = 2;
  if (kept.participants.is_object()) {
    members.reserve(kept.participants.size());
    auto written = kept.participant_texts.begin();
    for (const auto& [id, entry] : kept.participants.get_ref<const Json::object_t&>()) {
      while (written != kept.participant_texts.end() && written->first < id) ++written;
      if (written == kept.participant_texts.end() || written->first != id) {
        std::string member = support::to_compact_json(Json(id)) + ':' + support::to_compact_json(entry);
        written = kept.participant_texts.emplace_hint(written, id, std::move(member));
      }
      members.push_back(&written->second);
      size += written->second.size() + 1;
    }
  }
  std::vector<std::uint8_t> text;
  text.reserve(size);
  text.push_back('{');
  for (const std::string* member : members) {
    if (text.size() > 1) text.push_back(',');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(member->data());
    text.insert(text.end(), bytes, bytes + member->size());
  }
  text.push_back('}');
  return support::json_compact_kept_text_of_bytes(std::move(text));
}

// "participants", "characters" and "character_hud" from the kept part, built first when it was
// dropped or built for another viewer, and the entries it names as stale built again.
void bring_people(const ViewerContext& viewer, Json& view, KeptPeoplePart& kept, bool as_text, ViewTextMembers* text) {
  std::string key = people_viewer_key(viewer);
  if (!kept.built || kept.viewer_key != key) {
    Json built = Json::object();
    project_people(viewer, built);
    if (Json* characters = support::json_member(built, "characters"); characters != nullptr && characters->is_object())
      for (auto& [id, entry] : characters->items()) hide_foreign_owner(entry, viewer);
    kept = KeptPeoplePart{true, std::move(key), std::move(built["participants"]), {}, {}, std::move(built["characters"]),
                          std::move(built["character_hud"]), Json(), Json(), Json(), {}};
  } else if (!kept.stale.empty() || !kept.stale_owners.empty()) {
    refresh_people_entries(viewer, kept);
  }
  if (as_text && kept.participants_text.is_null()) kept.participants_text = joined_participants_text(kept);
  if (as_text) {
    if (kept.characters_text.is_null()) {
      kept.characters_text = support::json_compact_kept_text_of(kept.characters);
      kept.character_hud_text = support::json_compact_kept_text_of(kept.character_hud);
    }
    if (text != nullptr) {
      text->add_kept("participants", kept.participants_text);
      text->add_kept("characters", kept.characters_text);
      text->add_kept("character_hud", kept.character_hud_text);
      return;
    }
    view["participants"] = kept.participants_text;
    view["characters"] = kept.characters_text;
    view["character_hud"] = kept.character_hud_text;
    return;
  }
  view["participants"] = kept.participants;
  view["characters"] = kept.characters;
  view["character_hud"] = kept.character_hud;
}

// What of a participant's record the other participants' entries and the characters read: whom
// it is (its id and identity) and whether it was removed or banned, which is read as whether
// the flag is true (a record that comes back gets `"removed": false` where it had none).
constexpr std::string_view record_shared_members[] = {"id", "identity_id"};

// The record changed only in what its own entry reads.
bool record_keeps_others(const Json& before, const Json& now) {
  if (!before.is_object() || !now.is_object()) return false;
  for (std::string_view key : record_shared_members)
    if (!support::json_equal(member_or_null(before, key), member_or_null(now, key))) return false;
  for (const char* flag : {"removed", "banned"})
    if (member_is_true(before, flag) != member_is_true(now, flag)) return false;
  return true;
}

}  // namespace

void note_participant_written(KeptPeoplePart& kept, const std::string& id, const Json* before, const Json* now) {
  // Whom the part was built for (the first active record that holds the viewer's identity) may
  // change too: the next view compares that with whom it is built for, and builds the part
  // afresh when they differ. While they are the same, the part read of the viewer's record only
  // what that key holds, and the record's own entry and owned characters are built again below.
  if (before == nullptr || now == nullptr || !record_keeps_others(*before, *now)) {
    kept.stale_owners.emplace_back(id);
    for (const Json* record : {before, now})
      if (record != nullptr) kept.stale_owners.push_back(member_or_null(*record, "identity_id"));
  }
  kept.stale.insert(id);
}

void hide_foreign_owner(Json& entry, const ViewerContext& viewer) {
  if (viewer.gm || !entry.is_object()) return;
  const Json* owner = support::json_member(entry, "owner");
  if (owner == nullptr) return;
  const std::string* text = support::json_string(*owner);
  if (text == nullptr || *text != viewer.identity_id) entry.erase("owner");
}

namespace {

// A game master's capabilities, with source editing or without, and their compact texts.
struct GameMasterCapabilities {
  Json list;
  std::string text;
};

const GameMasterCapabilities& game_master_capabilities(bool source_editor) {
  static const auto make = [](Json list) {
    std::string text = support::to_compact_json(list);
    return GameMasterCapabilities{std::move(list), std::move(text)};
  };
  static const GameMasterCapabilities moderating = make(Json::array({"session_editor", "moderator"}));
  static const GameMasterCapabilities editing = make(Json::array({"session_editor", "moderator", "source_editor"}));
  return source_editor ? editing : moderating;
}

}  // namespace

Json capability_list(const Json& record) {
  const RoleReading role = participant_role(record, true);
  if (role.role != ParticipantRole::gm) return Json::array();
  return game_master_capabilities(role.source_editor).list;
}

namespace {

// capability_list's compact text.
std::string_view capability_list_text(const Json& record) {
  const RoleReading role = participant_role(record, true);
  if (role.role != ParticipantRole::gm) return "[]";
  return game_master_capabilities(role.source_editor).text;
}

}  // namespace

Json collect_recent_visible_entries(const Json& state, const Json& logs, const Json& viewer, std::size_t limit) {
  Json kept = Json::array();
  if (!logs.is_array()) return kept;
  for (auto it = logs.rbegin(); it != logs.rend() && kept.size() < limit; ++it)
    if (message_audience_and_source_visible(state, *it, viewer)) kept.push_back(*it);
  return kept;
}

Json collect_recent_visible_entries(const Json& logs, const Json& viewer, std::size_t limit,
                                    SourceMessageLookup& sources) {
  Json kept = Json::array();
  if (!logs.is_array()) return kept;
  for (auto it = logs.rbegin(); it != logs.rend() && kept.size() < limit; ++it)
    if (audience_includes_participant(member_or_null(*it, "audience"), viewer, member_or_null(*it, "owner")) &&
        sources.visible(*it, viewer))
      kept.push_back(*it);
  return kept;
}

namespace {

// The part key (ViewerContext::part_key) of the viewer of that identity, id and record.
std::string viewer_part_key_of(std::string_view identity_id, std::string_view participant_id, const Json& record) {
  std::string key;
  key.reserve(identity_id.size() + participant_id.size() + 24);
  key.append(identity_id).push_back('\n');
  key.append(participant_id).push_back('\n');
  append_compact_json(key, member_or_null(record, "role"));
  return key;
}

}  // namespace

std::string viewer_part_key(const ViewerContext& viewer, std::initializer_list<std::string_view> more) {
  std::size_t size = viewer.part_key.size();
  for (std::string_view line : more) size += line.size() + 1;
  std::string key;
  key.reserve(size);
  key.append(viewer.part_key);
  for (std::string_view line : more) key.append(1, '\n').append(line);
  return key;
}

bool record_source_visible(const ViewerContext& viewer, const Json& record) {
  if (viewer.sources != nullptr) return viewer.sources->visible(record, viewer.viewer);
  return source_message_visible_to_participant(viewer.state, record, viewer.viewer);
}

namespace {

// The viewer's entry of one participant, none for one removed or banned. It reads of the other
// records only the viewer's (its id, identity, role, scene and voice group) and their
// identities (whom the viewer blocked).
std::optional<Json> participant_view_entry(const ViewerContext& viewer, const std::string& id, const Json& record) {
  if (participant_exclusion(record) != ParticipantExclusion::active) return std::nullopt;
  const bool session_owner = viewer_is_session_owner(viewer);
  const Json& owner = member_or_null(viewer.state, "owner");
  const SceneId scene = participant_scene_id(viewer.state, record);
  const bool own = id == viewer.participant_id;
  const bool same_scene = own || participants_in_same_scene(viewer.state, viewer.viewer, record);
  const std::string channel = participant_voice_channel_or_proximity(viewer.state, id);
  const bool same_group = channel != "proximity" && channel == viewer.voice_channel;
  const bool hears = viewer.gm || own || same_group;
  // Built member by member in key order, each put at the end, and given up to the projection at
  // the end: a list of pairs would copy each value once more.
  support::JsonObjectBuilder entry;
  if (same_scene) entry.add("avatar", member_or_null(record, "avatar"));
  entry.add("blocked_by_me", is_blocked_by(viewer.state, viewer.participant_id, id));
  if (same_scene) entry.add("body_position", member_or_null(record, "body_position"));
  if (same_scene && own) entry.add("body_rotation", member_or_null(record, "body_rotation"));
  if (own || session_owner) entry.add("capabilities", capability_list(record));
  entry.add("connected", member_or_null(record, "connected"));
  entry.add("display_name", sanitize_display_name(member_or_null(record, "display_name")));
  if (same_scene) entry.add("effective_avatar", effective_avatar(viewer.state, record));
  entry.add("id", id);
  if (same_scene && own) entry.add("identity_id", member_or_null(record, "identity_id"));
  entry.add("is_owner", support::json_equal(member_or_null(record, "identity_id"), owner));
  if (same_scene && own)
    entry.add("motion_intent_seq", support::json_u64(member_or_null(record, "motion_intent_seq")).value_or(0));
  if (same_scene) {
    entry.add("motion_target_generation", participant_motion_target_key(record));
    entry.add("moving", member_or_null(record, "pending_teleport").is_object());
  }
  if (same_scene && own) entry.add("pending_teleport", member_or_null(record, "pending_teleport"));
  if (same_scene) entry.add("possession", character_avatar_placement_view(viewer.state, record));
  if (hears || same_scene) entry.add("presence_generation", member_or_null(record, "presence_generation"));
  entry.add("ready", member_or_null(record, "ready"));
  entry.add("role", member_or_null(record, "role"));
  entry.add("scene_id", scene ? Json(*scene) : Json(nullptr));
  entry.add("server_muted", member_or_null(record, "server_muted"));
  if (hears) entry.add("voice_channel", channel);
  entry.add("voice_grouped", channel != "proximity");
  return project_participant_record(std::move(entry).take());
}

}  // namespace

void project_participants_view(const ViewerContext& viewer, Json& view) {
  Json participants = Json::object();
  if (const Json& stored = member_or_null(viewer.state, "participants"); stored.is_object())
    for (const auto& [id, record] : stored.items())
      if (std::optional<Json> entry = participant_view_entry(viewer, id, record)) participants[id] = std::move(*entry);
  view["participants"] = std::move(participants);
}

namespace {

void project_people(const ViewerContext& viewer, Json& view) {
  view["participants"] = Json::object();
  view["character_hud"] = Json::object();
  view["characters"] = Json::object();
  project_characters(viewer.state, viewer.viewer, view);
  project_participants_view(viewer, view);
}

}  // namespace

namespace {

// The running timelines the viewer may see.
Json running_timelines(const ViewerContext& viewer) {
  Json timelines = Json::object();
  if (const Json& runs = member_or_null(viewer.state, "timelines"); runs.is_object())
    for (const auto& [id, run] : runs.items())
      if (!member_is_true(run, "completed") &&
          resource_visible_to_participant(viewer.state, "timeline", id, run, viewer.viewer))
        timelines[id] = timeline_entry(id, run);
  return timelines;
}

}  // namespace

void project_running_lists_view(const ViewerContext& viewer, Json& view, KeptLogPage* kept, bool as_text,
                                bool logs_shown, ViewTextMembers* text) {
  // Answered as text, the caller writes the timelines (a small member).
  if (text == nullptr) view["timelines"] = running_timelines(viewer);
  if (!logs_shown) {
    view["automation_logs"] = Json::array();
    return;
  }
  if (kept != nullptr) {
    project_kept_automation_logs(viewer, view, *kept, as_text, text);
    return;
  }
  const Json& logs = member_or_null(viewer.state, "automation_logs");
  view["automation_logs"] = viewer.sources != nullptr
                                ? collect_recent_visible_entries(logs, viewer.viewer, 100, *viewer.sources)
                                : collect_recent_visible_entries(viewer.state, logs, viewer.viewer, 100);
}

void project_session_lists_view(const ViewerContext& viewer, Json& view) {
  Json timers = Json::object();
  if (const Json& stored = member_or_null(viewer.state, "timers"); stored.is_object())
    for (const auto& [id, timer] : stored.items())
      if (!member_is_true(timer, "completed") && timer_in_viewer_scene(viewer, timer)) timers[id] = timer_entry(id, timer);
  view["timers"] = std::move(timers);

  Json cutins = Json::object();
  if (viewer.gm)
    if (const Json& stored = member_or_null(member_or_null(viewer.state, "document"), "cutins"); stored.is_object())
      for (const auto& [id, cutin] : stored.items())
        if (resource_visible_to_participant(viewer.state, "cutin", id, cutin, viewer.viewer)) cutins[id] = cutin;
  view["cutins"] = std::move(cutins);

  Json groups = Json::object();
  if (const Json& stored = member_or_null(viewer.state, "voice_channels"); stored.is_object())
    for (const auto& [id, group] : stored.items())
      if (member_equals_text(group, "kind", "group") && (viewer.gm || id == viewer.voice_channel)) groups[id] = group;
  view["voice_channels"] = std::move(groups);
}

namespace {

// "timers", "cutins" and "voice_channels" as project_session_lists_view gives them, each written
// as text by `put(key, write)`: the cutins and groups shown are written where they stand.
template <class Put>
void write_session_lists_text(const ViewerContext& viewer, const Put& put) {
  // Each timer's members in key order, as timer_entry gives them.
  put("timers", [&](std::string& text) {
  append_kept_entries(text, member_or_null(viewer.state, "timers"), [&](const std::string&, const Json& timer) {
    return !member_is_true(timer, "completed") && timer_in_viewer_scene(viewer, timer);
  }, [](std::string& out, const std::string& id, const Json& timer) {
    const auto put = [&](char separator, std::string_view key, const Json& value) {
      out.push_back(separator);
      append_compact_key(out, key);
      append_compact_json(out, value);
    };
    put('{', "due_at", member_or_null(timer, "due_at"));
    out.push_back(',');
    append_compact_key(out, "id");
    support::append_json_string(out, id);
    put(',', "name", member_or_null(timer, "name"));
    out.append(member_is_true(timer, "paused") ? ",\"paused\":true" : ",\"paused\":false");
    put(',', "remaining_ms", member_or_null(timer, "remaining_ms"));
    put(',', "scene_id", member_or_null(timer, "scene_id"));
    out.push_back('}');
  });
  });
  put("cutins", [&](std::string& text) {
    const Json& cutins =
        viewer.gm ? member_or_null(member_or_null(viewer.state, "document"), "cutins") : support::null_json();
    append_kept_entries(text, cutins, [&](const std::string& id, const Json& cutin) {
      return resource_visible_to_participant(viewer.state, "cutin", id, cutin, viewer.viewer);
    });
  });
  put("voice_channels", [&](std::string& text) {
    append_kept_entries(text, member_or_null(viewer.state, "voice_channels"), [&](const std::string& id, const Json& group) {
      return member_equals_text(group, "kind", "group") && (viewer.gm || id == viewer.voice_channel);
    });
  });
}

}  // namespace

void project_asset_list(const Json& state, Json& view) {
  std::set<std::string> ids;
  collect_view_asset_ids(view, ids);
  const std::string* session = string_member(state, "id");
  const std::string session_id = session != nullptr ? *session : std::string();
  const Json& motions = member_or_null(state, "avatar_motion_sources");
  Json assets = Json::object();
  for (const std::string& id : ids) {
    Json entry{{"id", id},
               {"url", "/api/assets/" + validation::percent_encode_asset_id(id) + "/content?session_id=" + session_id}};
    if (member_or_null(motions, id).is_object()) {
      entry["kind"] = "avatar_motion";
      entry["permission"] = "render_only";
    }
    assets[id] = std::move(entry);
  }
  view["assets"] = std::move(assets);
}

namespace {

// `build` called with the identity's viewer, found as every view finds it.
template <class Build>
DomainResult<Json> with_viewer(const Json& state, std::string_view identity_id, KeptMessageIds* message_ids,
                               const Build& build) {
  const Json& record = *TRY(find_member_participant(state, identity_id));
  const std::string participant_id = *TRY(require_string_field(record, "id"));
  const RoleReading role = participant_role(record, true);
  SourceMessageLookup sources(state, message_ids);
  const ViewerContext viewer{state,
                             record,
                             std::string(identity_id),
                             participant_id,
                             participant_scene_id(state, record),
                             participant_voice_channel_or_proximity(state, participant_id),
                             role.role == ParticipantRole::gm,
                             role.role == ParticipantRole::gm && role.source_editor,
                             message_ids != nullptr ? &sources : nullptr,
                             viewer_part_key_of(identity_id, participant_id, record)};
  return build(viewer);
}

DomainResult<Json> project_view(const ViewerContext& viewer, ViewParts parts) {
  const Json& state = viewer.state;
  const Json& record = viewer.viewer;
  const std::string_view identity_id = viewer.identity_id;
  const std::string& participant_id = viewer.participant_id;

  const std::uint64_t operation_revision = TRY(participant_operation_revision(state, record));
  const bool shows_draft = member_is_true(state, "preview_only") && viewer_is_session_owner(viewer);
  ViewTextMembers* text = parts.objects_as_text && !parts.asset_list ? parts.text : nullptr;
  // The view's first members in key order, each put at the end of those before it; the parts
  // its steps always fill stand empty until they do. Answered as text, the others are written
  // there instead, read where they stand.
  support::JsonObjectBuilder head;
  const auto put = [&](const char* key, const Json& value) {
    if (text != nullptr)
      text->add(key, value);
    else
      head.add(key, value);
  };
  const auto put_built = [&](const char* key, Json value) {
    if (text != nullptr)
      text->add(key, value);
    else
      head.add(key, std::move(value));
  };
  // A small member answered as text, written by `write`: with kept members, from the text kept
  // while it stands (written there first where it is missing).
  KeptViewMembers* kept_members = text != nullptr ? parts.kept_members : nullptr;
  // None kept when the view began (dropped since the last): each member is missing, and added
  // without looking for it among those this view already added (a view asks for each key once).
  const bool members_dropped = kept_members != nullptr && kept_members->texts.empty();
  const auto put_text = [&](std::string_view key, const auto& write) {
    if (kept_members == nullptr) {
      write(text->open(key));
      return;
    }
    std::string* found = nullptr;
    if (members_dropped) {
      found = &kept_members->texts.emplace_back(key, std::string()).second;
      kept_members->next = kept_members->texts.size();
      write(*found);
    } else {
      const auto [kept, missing] = kept_members->find_or_add(key);
      if (missing) write(*kept);
      found = kept;
    }
    text->add_kept_text(key, *found);
  };
  // Built only where it is written: a kept text stands for it.
  const auto put_made = [&](const char* key, const auto& make) {
    if (text != nullptr)
      put_text(key, [&](std::string& out) { append_compact_json(out, make()); });
    else
      head.add(key, make());
  };
  // Answered as text, the parts a step always writes as text (or puts in the tree itself) stand
  // nowhere until it does: the tree holds only what the steps read there.
  const auto put_empty = [&](const char* key, Json empty) {
    if (text == nullptr) head.add(key, std::move(empty));
  };
  // A member read from the viewer's record and the state's non-bookkeeping members alone: answered
  // as text, kept with the small members (and read only where it is missing there).
  const auto put_read = [&](const char* key, const auto& read) {
    if (text != nullptr)
      put_text(key, [&](std::string& out) { append_compact_json(out, read()); });
    else
      head.add(key, read());
  };
  const auto put_state = [&](const char* key) {
    put_read(key, [&]() -> const Json& { return member_or_null(state, key); });
  };
  head.add("active_scene_id", viewer.scene ? Json(*viewer.scene) : Json(nullptr));
  put_empty("animations", Json::object());
  head.add("assets", Json::object());
  put_empty("audio", Json::object());
  put_state("authoring_revision");
  if (text != nullptr)
    put_text("capabilities", [&](std::string& out) { out.append(capability_list_text(record)); });
  else
    head.add("capabilities", capability_list(record));
  put_empty("channels", Json::object());
  put_empty("effects", Json::object());
  head.add("entity_revisions", Json::object());
  put_empty("handouts", Json::object());
  put_state("id");
  put_read("is_owner", [&] { return Json(viewer_is_session_owner(viewer)); });
  put_made("items", [&] { return collect_session_items(viewer.state, viewer.viewer); });
  if (text != nullptr)
    text->add_text("lease_policy", lease_policy_text());
  else
    head.add("lease_policy", lease_policy());
  put_empty("leases", Json::object());
  // Left out, the messages stay an empty list; shown, their step writes them.
  if (text == nullptr || !parts.messages) head.add("messages", Json::array());
  put_state("name");
  head.add("objects", Json::object());
  put_built("operation_revision", operation_revision);
  put_read("participant_id", [&] { return Json(participant_id); });
  put_made("preferences", [&] { return participant_preferences_view(state, identity_id); });
  put_empty("presentations", Json::object());
  if (shows_draft) put_state("preview_only");
  put_built("resume_cursor", resume_cursor(state));
  put_read("role", [&]() -> const Json& { return member_or_null(record, "role"); });
  // The objects step reads it.
  head.add("root_object_id", member_or_null(member_or_null(state, "document"), "root_object_id"));
  put_empty("scene_presets", Json::object());
  put_made("settings", [&] { return project_settings_view(state); });
  if (shows_draft) {
    put_state("source_draft_id");
    put_state("source_draft_revision");
  }
  put_state("state_epoch");
  put("state_revision", member_or_null(state, "state_revision"));
  put_state("status");
  put_built("voice_revision", read_counter(member_or_null(state, "voice_revision")));
  put_state("world_id");
  put_state("world_version_id");
  Json view = std::move(head).take();
  if (text != nullptr) {
    // Both read the viewer's record and the state's non-bookkeeping members alone: kept with the
    // other small members, and built together where either is missing.
    std::optional<AvatarMotionParts> motions;
    const auto motion_part = [&](Json AvatarMotionParts::*part) {
      return [&, part](std::string& out) {
        if (!motions) motions = avatar_motion_parts(state, record);
        append_compact_json(out, (*motions).*part);
      };
    };
    put_text("avatar_motion_playbacks", motion_part(&AvatarMotionParts::playbacks));
    put_text("avatar_motion_render_refs", motion_part(&AvatarMotionParts::render_refs));
  } else {
    project_avatar_motions(state, record, view);
  }
  if (parts.kept_people != nullptr)
    bring_people(viewer, view, *parts.kept_people, parts.objects_as_text && !parts.asset_list, text);
  else
    project_people(viewer, view);
  if (viewer.gm) {
    project_running_lists_view(viewer, view, parts.kept_logs, parts.objects_as_text && !parts.asset_list,
                               parts.automation_logs, text);
    if (text != nullptr) {
      put_made("timelines", [&] { return running_timelines(viewer); });
      put_text("manual_controls", [&](std::string& out) { append_manual_controls_text(out, state, record); });
      put_text("scene_order_revision", [&](std::string& out) {
        append_compact_json(out, Json(read_counter(member_or_null(state, "authoring_revision"))));
      });
    } else {
      view["manual_controls"] = project_manual_controls(state, record);
      view["scene_order_revision"] = read_counter(member_or_null(state, "authoring_revision"));
      // Answered as text, the scenes step writes them.
      view["scene_spawn_points"] = Json::object();
    }
  }
  if (viewer.source_editor) {
    // Answered as text, the id is a small member (kept with the others: it reads the document and
    // the viewer's record); its revision joins the objects' ones.
    if (text != nullptr)
      put_text("initial_scene_id", [&](std::string& out) { append_compact_json(out, initial_scene_id(viewer)); });
    project_initial_scene_view(viewer, view, text == nullptr);
  }
  if (text != nullptr)
    write_session_lists_text(viewer, put_text);
  else
    project_session_lists_view(viewer, view);
  ObjectIdSet built_listed;
  const ObjectIdSet& listed = project_objects_view(viewer, view, built_listed, parts.kept_objects,
                                                   parts.objects_as_text && !parts.asset_list);
  // Answered as text, the handouts and channels are small members, their foreign owners hidden
  // as hide_foreign_owners hides them from the tree.
  if (text != nullptr)
    for (const char* key : {"channels", "handouts"})
      put_text(key, [&](std::string& out) { append_shared_records_text(out, viewer, key); });
  project_shared_records_view(viewer, view, parts.kept_messages, parts.objects_as_text && !parts.asset_list,
                              parts.messages, text, text == nullptr);
  project_scenes_view(viewer, view, parts.kept_objects, text);
  if (parts.kept_playback != nullptr) {
    project_kept_playback_view(viewer, view, listed, *parts.kept_playback, parts.objects_as_text && !parts.asset_list,
                               text);
  } else {
    project_playback_and_leases_view(viewer, view, listed);
    project_retained_playback(state, record, view, viewer.sources);
  }
  hide_foreign_owners(viewer, view);
  if (parts.asset_list) project_asset_list(state, view);
  if (parts.kept_objects != nullptr && parts.kept_objects->lent) project_objects_text(*parts.kept_objects, view, text);
  return view;
}

}  // namespace

DomainResult<Json> project_session_for_participant(const Json& state, std::string_view identity_id, ViewParts parts) {
  return with_viewer(state, identity_id, parts.message_ids,
                     [&](const ViewerContext& viewer) { return project_view(viewer, parts); });
}

DomainResult<Json> project_automation_logs_for_participant(const Json& state, std::string_view identity_id,
                                                           KeptMessageIds* message_ids) {
  return with_viewer(state, identity_id, message_ids, [&](const ViewerContext& viewer) -> DomainResult<Json> {
    // The one refusal the whole view may meet past finding the viewer.
    TRY(participant_operation_revision(state, viewer.viewer));
    if (!viewer.gm) return Json::array();
    Json view = Json::object();
    project_running_lists_view(viewer, view, nullptr, false, true);
    return std::move(view["automation_logs"]);
  });
}

}  // namespace vornakel::domain
