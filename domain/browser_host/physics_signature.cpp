#include "domain/browser_host/physics_signature.hpp"

#include <array>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/session/counters.hpp"
#include "domain/leases/leases.hpp"
#include "domain/browser_host/world_selections.hpp"
#include "support/canonical_json.hpp"
#include "support/json_same_text.hpp"

namespace vornakel::domain {
using namespace support;  // the JSON readers

namespace {

Json copy_of(const Json& state, std::string_view key) { return member_or_null(state, key); }

Json spawned_keys(const Json& state) {
  Json keys = Json::array();
  for (std::string& key : collect_spawned_object_keys(state)) keys.push_back(std::move(key));
  return keys;
}

Json live_leases(const Json& state, std::int64_t now) {
  Json out = Json::array();
  for (auto& [id, lease] : collect_physics_lease_entries(state, now)) out.push_back(Json::array({id, std::move(lease)}));
  return out;
}

bool same_scene(const SceneId& a, const SceneId& b) { return a == b; }

// What a participant's sight of the physics objects reads of the state, each looked up once
// for all of them.
struct PhysicsSight {
  const Json& spawned;
  const Json& stored;
  const Json& acl;
  bool any_acl;

  explicit PhysicsSight(const Json& state)
      : spawned(member_or_null(state, "runtime_spawned")),
        stored(member_or_null(member_or_null(state, "document"), "objects")),
        acl(member_or_null(state, "resource_acl")),
        any_acl(acl.is_object() && !acl.empty()) {}

  // The raw object behind a physics object id: spawned first, then the document's.
  const Json* raw_object(const std::string& id) const {
    if (const Json* own = json_member(spawned, id)) return own;
    return json_member(stored, id);
  }
};

// audience_includes_participant(audience, participant, owner()), with the owner and the viewer's
// role read only when the audience may turn on them: an absent audience, and an object one
// without a scope or with the scope "all", admit everyone.
template <class Owner>
bool audience_admits(const Json& audience, const Json& participant, const Owner& owner) {
  if (audience.is_null() || (audience.is_object() && audience_is_all(audience))) return true;
  return audience_includes_participant(audience, participant, owner());
}

// `entry` is the set's reduced object of the id (none when the set holds no object of it).
bool sees_object(const PhysicsSight& sight, const Json& participant, const std::string& id, const Json* entry) {
  if (entry == nullptr) return false;
  const Json* raw = sight.raw_object(id);
  if (raw == nullptr) return false;
  const auto entry_owner = [entry]() -> const Json& { return member_or_null(*entry, "owner"); };
  if (sight.any_acl)
    if (const Json& acl = member_or_null(sight.acl, "object:" + id);
        !acl.is_null() && !audience_admits(acl, participant, entry_owner))
      return false;
  const Json& raw_audience = member_or_null(member_or_null(member_or_null(*raw, "components"), "visibility"), "audience");
  if (!audience_admits(raw_audience, participant, [raw]() -> const Json& { return member_or_null(*raw, "owner"); }))
    return false;
  return audience_admits(member_or_null(*entry, "audience"), participant, entry_owner);
}

}  // namespace

Json browser_physics_signature(const Json& state) {
  return Json{{"epoch", copy_of(state, "state_epoch")},
              {"authoring", copy_of(state, "authoring_revision")},
              {"entities", copy_of(state, "entity_revisions")},
              {"spawned", spawned_keys(state)},
              {"animations", copy_of(state, "animations")},
              {"leases", copy_of(state, "leases")},
              {"participants", physics_participant_summaries(state)},
              {"acl", copy_of(state, "resource_acl")}};
}

void bump_browser_physics_revision(Json& state, const Json& before) {
  if (!json_equal(browser_physics_signature(state), before)) bump_state_counter(state, "_browser_physics_revision");
}

namespace {

// The maps of the signature left in place by a step; each is signed by value ("entities",
// "animations", "leases", "acl") or by its keys alone ("spawned").
struct SignedMap {
  std::string_view key;
  bool keys_only;
};
constexpr SignedMap signed_maps[] = {{"entity_revisions", false}, {"animations", false}, {"leases", false},
                                     {"resource_acl", false},     {"runtime_spawned", true}};

using SmallParts = PhysicsSignatureWatch::SmallParts;
static_assert(std::tuple_size_v<decltype(SmallParts::maps)> == std::size(signed_maps));

// What stands for a map in the small parts: none for a map (its entries are followed by the
// notices), else its value. Keys of anything but a map are none, as of an empty map.
bool map_stands_in(const Json& value, const SignedMap& map) { return !value.is_object() && !map.keys_only; }

// The members of a state the small parts are taken from, each looked up once.
struct SignedMembers {
  const Json& epoch;
  const Json& authoring;
  const Json& participants;
  std::array<const Json*, std::size(signed_maps)> maps;

  explicit SignedMembers(const Json& state)
      : epoch(member_or_null(state, "state_epoch")),
        authoring(member_or_null(state, "authoring_revision")),
        participants(member_or_null(state, "participants")) {
    for (std::size_t i = 0; i < std::size(signed_maps); ++i) maps[i] = &member_or_null(state, signed_maps[i].key);
  }
};

// The participants are signed by a summary of each record; a map of them is told apart from
// anything else (whose summaries are none, as of an empty map).
SmallParts small_signature(const SignedMembers& members) {
  SmallParts small{members.epoch, members.authoring, members.participants.is_object(), {}};
  for (std::size_t i = 0; i < std::size(signed_maps); ++i)
    if (map_stands_in(*members.maps[i], signed_maps[i])) small.maps[i] = *members.maps[i];
  return small;
}

// Whether a map of the state now stands as `found` says it stood.
bool same_stand_in(const std::optional<Json>& found, const Json& now, const SignedMap& map) {
  const bool stands_in = map_stands_in(now, map);
  return found.has_value() == stands_in && (!stands_in || json_equal(*found, now));
}

// Whether the participants' summaries differ from those of the state found, of which `found`
// is the small signature.
bool participant_summaries_changed(const SmallParts& found, const Json& now, const Json& state,
                                   std::span<const StateWriteNotes::Written* const> written) {
  const bool found_map = found.participant_map;
  const bool now_map = now.is_object();
  bool replaced = false;
  for (const StateWriteNotes::Written* side : written)
    replaced = replaced || (side != nullptr && side->replaced.contains("participants"));
  if (replaced || found_map != now_map) {
    // A state found with no map had no summaries; a map replaced whole is taken as a change, as
    // the other maps are (the host's steps replace it only where there was none).
    if (!found_map) return !physics_participant_summaries(state).empty();
    return true;
  }
  if (!now_map) return false;
  // The records written, as first named: an entry named on both states was first named on the
  // one found.
  std::map<std::string_view, const std::optional<Json>*> records;
  for (const StateWriteNotes::Written* side : written) {
    if (side == nullptr) continue;
    const auto entries = side->entries.find("participants");
    if (entries == side->entries.end()) continue;
    for (const auto& [id, before] : entries->second) records.emplace(id, &before);
  }
  for (const auto& [id, before] : records) {
    const Json* after = json_member(now, id);
    if (before->has_value() != (after != nullptr)) return true;
    if (after != nullptr && !same_physics_participant_summary(**before, *after))
      return true;
  }
  return false;
}

}  // namespace

// The signed maps whose entries are compared as they were, and the participants, whose records
// written are summarised as they were; of the others only whether they were there.
constexpr std::string_view valued_signed_maps[] = {"entity_revisions", "animations", "leases", "resource_acl",
                                                   "participants"};

PhysicsSignatureWatch::PhysicsSignatureWatch(const Json& state)
    : found_state_(&state), small_(small_signature(SignedMembers(state))), notes_(valued_signed_maps) {}

bool PhysicsSignatureWatch::changed(const Json& state) const {
  const SignedMembers now(state);
  if (!json_equal(now.epoch, small_.epoch) || !json_equal(now.authoring, small_.authoring)) return true;
  for (std::size_t i = 0; i < std::size(signed_maps); ++i)
    if (!same_stand_in(small_.maps[i], *now.maps[i], signed_maps[i])) return true;
  const StateWriteNotes::Written* written[] = {notes_.on(*found_state_),
                                               found_state_ == &state ? nullptr : notes_.on(state)};
  if (participant_summaries_changed(small_, now.participants, state, written)) return true;
  for (const StateWriteNotes::Written* side : written) {
    if (side == nullptr) continue;
    for (std::size_t i = 0; i < std::size(signed_maps); ++i) {
      const SignedMap& map = signed_maps[i];
      // A map replaced whole is taken as a change: the host's steps replace one only where there
      // was no map (which the stand-in tells) or together with the epoch.
      if (side->replaced.contains(map.key)) return true;
      const auto entries = side->entries.find(map.key);
      if (entries == side->entries.end()) continue;
      const Json& map_now = *now.maps[i];
      for (const auto& [id, before] : entries->second) {
        const Json* after = map_now.is_object() ? json_member(map_now, id) : nullptr;
        if (before.has_value() != (after != nullptr)) return true;
        if (!map.keys_only && after != nullptr && !json_equal(*before, *after)) return true;
      }
    }
  }
  return false;
}

void bump_browser_physics_revision(Json& state, const PhysicsSignatureWatch& before) {
  if (before.changed(state)) bump_state_counter(state, "_browser_physics_revision");
}

std::string json_sha256_hex_for_physics(const Json& value) { return canonical_json_digest(value); }

Json scene_physics_revision_input(const Json& state, const SceneId& scene, std::int64_t now) {
  return Json{{"authoring", copy_of(state, "authoring_revision")},
              {"epoch", copy_of(state, "state_epoch")},
              {"leases", live_leases(state, now)},
              {"revision", copy_of(state, "_browser_physics_revision")},
              {"scene", scene ? Json(*scene) : Json()},
              {"status", copy_of(state, "status")}};
}

namespace {

// A revision as last signed, with what it signed: a step and each view after it ask for the
// same scene's revision while none of its inputs changed, and signing them again costs a
// canonical text and a digest each time.
struct SignedRevision {
  Json authoring;
  Json epoch;
  Json revision;
  Json status;
  SceneId scene;
  std::vector<std::pair<std::string, Json>> leases;
  std::string digest;
};

// Per thread, a few scenes (or hosts) at a time; an entry stands for its inputs alone, so any
// state may read it. Inputs are compared as texts: 0.0 and -0.0 sign differently.
constexpr std::size_t signed_revision_slots = 8;
thread_local std::array<std::optional<SignedRevision>, signed_revision_slots> signed_revisions;
thread_local std::size_t next_signed_revision = 0;

bool same_leases(const std::vector<std::pair<std::string, Json>>& a, const std::vector<std::pair<std::string, Json>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || !json_same_text(a[i].second, b[i].second)) return false;
  return true;
}

}  // namespace

std::string scene_physics_revision(const Json& state, const SceneId& scene, std::int64_t now) {
  const Json& authoring = member_or_null(state, "authoring_revision");
  const Json& epoch = member_or_null(state, "state_epoch");
  const Json& revision = member_or_null(state, "_browser_physics_revision");
  const Json& status = member_or_null(state, "status");
  std::vector<std::pair<std::string, Json>> leases = collect_physics_lease_entries(state, now);
  for (const std::optional<SignedRevision>& slot : signed_revisions)
    if (slot && slot->scene == scene && json_same_text(slot->revision, revision) &&
        json_same_text(slot->epoch, epoch) && json_same_text(slot->authoring, authoring) &&
        json_same_text(slot->status, status) && same_leases(slot->leases, leases))
      return slot->digest;
  // The compact text of scene_physics_revision_input hashed as it is written, with no tree built.
  std::string digest = support::canonical_text_digest([&](support::CanonicalTextOut& out) {
    out.raw("{\"authoring\":");
    out.value(authoring);
    out.raw(",\"epoch\":");
    out.value(epoch);
    out.raw(",\"leases\":[");
    for (std::size_t i = 0; i < leases.size(); ++i) {
      out.raw(i == 0 ? "[" : ",[");
      out.string(leases[i].first);
      out.raw(",");
      out.value(leases[i].second);
      out.raw("]");
    }
    out.raw("],\"revision\":");
    out.value(revision);
    out.raw(",\"scene\":");
    if (scene)
      out.string(*scene);
    else
      out.raw("null");
    out.raw(",\"status\":");
    out.value(status);
    out.raw("}");
  });
  signed_revisions[next_signed_revision] =
      SignedRevision{authoring, epoch, revision, status, scene, std::move(leases), digest};
  next_signed_revision = (next_signed_revision + 1) % signed_revision_slots;
  return digest;
}

bool participant_may_report_physics(const Json& state, std::string_view identity_id, const SceneId& scene) {
  auto found = find_member_participant(state, identity_id);
  if (!found) return false;
  const Json& participant = **found;
  return member_is_true(participant, "connected") && member_is_true(participant, "ready") &&
         !member_equals_text(participant, "role", "spectator") && !participant_has_pending_teleport(participant) &&
         same_scene(participant_scene_id(state, participant), scene) && member_equals_text(state, "status", "open");
}

bool participant_sees_physics_objects(const PhysicsObjectSet& set, const Json& state, std::string_view identity_id) {
  auto found = find_member_participant(state, identity_id);
  if (!found) return false;
  return participant_record_sees_physics_objects(set, state, **found);
}

bool participant_record_sees_physics_objects(const PhysicsObjectSet& set, const Json& state, const Json& participant) {
  const PhysicsSight sight(state);
  // The objects are held by id in the order of the ids, so one pass finds each id's object.
  auto entry = set.objects.begin();
  for (const std::string& id : set.physics_object_ids) {
    while (entry != set.objects.end() && entry->first < id) ++entry;
    const bool held = entry != set.objects.end() && entry->first == id;
    if (!sees_object(sight, participant, id, held ? &entry->second : nullptr)) return false;
  }
  return true;
}

std::optional<PhysicsCandidate> physics_candidate_from_readiness(const PhysicsObjectSet& set, const Json& state,
                                                                 std::string_view identity_id,
                                                                 const ReadinessReport& report) {
  if (!same_scene(report.scene_id, set.scene_id) || report.revision != set.revision) return std::nullopt;
  if (report.state_epoch != json_u64(member_or_null(state, "state_epoch")).value_or(0)) return std::nullopt;
  if (!participant_sees_physics_objects(set, state, identity_id)) return std::nullopt;
  auto found = find_member_participant(state, identity_id);
  if (!found) return std::nullopt;
  const Json& participant = **found;
  const std::string* participant_id = json_string(member_or_null(participant, "id"));
  if (participant_id == nullptr) return std::nullopt;
  const Json digest_input = Json::array({member_or_null(participant, "role"), member_or_null(participant, "capabilities"),
                                         member_or_null(participant, "presence_generation")});
  return PhysicsCandidate{std::string(identity_id), *participant_id,
                          member_equals_text(participant, "role", "gm") ? 0 : 1,
                          json_sha256_hex_for_physics(digest_input)};
}

}  // namespace vornakel::domain
