#include "domain/world/session_objects.hpp"

#include <map>
#include <set>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/components/parent_chain_rules.hpp"

namespace vornakel::domain {

namespace {

double preset_order(const Json& preset) {
  const Json& order = member_or_null(preset, "order");
  return order.is_number() ? order.get<double>() : 0.0;
}

}  // namespace

std::weak_ordering compare_scenes_by_order(std::string_view id_a, const Json& preset_a, std::string_view id_b,
                                           const Json& preset_b) {
  const double a = preset_order(preset_a);
  const double b = preset_order(preset_b);
  if (a < b) return std::weak_ordering::less;
  if (b < a) return std::weak_ordering::greater;
  const int c = id_a.compare(id_b);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

std::optional<std::string> first_scene_id_by_order(const Json& document) {
  const Json& presets = member_or_null(document, "scene_presets");
  if (!presets.is_object()) return std::nullopt;
  const std::string* best_id = nullptr;
  const Json* best = nullptr;
  for (const auto& [id, preset] : presets.items()) {
    if (best == nullptr || compare_scenes_by_order(id, preset, *best_id, *best) < 0) {
      best_id = &id;
      best = &preset;
    }
  }
  if (best_id == nullptr) return std::nullopt;
  return *best_id;
}

void init_session_scenes(Json& state, const Json& document) {
  const std::optional<std::string> scene_id = first_scene_id_by_order(document);
  if (!scene_id) return;
  const Json& preset = member_or_null(member_or_null(document, "scene_presets"), *scene_id);
  if (!preset.is_object()) return;
  member_for_write(state, "active_scene_id") = *scene_id;
  const Json& overrides = member_or_null(preset, "object_overrides");
  member_for_replace(state, "runtime_objects");
  state["runtime_objects"] = overrides.is_null() ? Json::object() : overrides;
  const Json& variables = member_or_null(preset, "variables");
  object_entry_for_write(state, "variables", "scene") = variables.is_null() ? Json::object() : variables;
}

void stop_object_subtree_motion(Json& state, std::string_view object_id, bool asleep) {
  // Children by the effective parent (a runtime "parent_id" wins), over stored then spawned
  // objects, deleted ones left out.
  const Json& runtime_view = member_or_null(state, "runtime_objects");
  std::map<std::string, std::vector<std::string>, std::less<>> children;
  bool met = false;
  for (const Json* objects : {&member_or_null(member_or_null(state, "document"), "objects"),
                              &member_or_null(state, "runtime_spawned")}) {
    if (!objects->is_object()) continue;
    for (const auto& [id, object] : objects->items()) {
      const Json& runtime = member_or_null(runtime_view, id);
      if (member_is_true(runtime, "deleted")) continue;
      if (id == object_id) met = true;
      const Json* changed = support::json_member(runtime, "parent_id");
      const std::string* parent = changed != nullptr ? support::json_string(*changed) : string_member(object, "parent_id");
      if (parent != nullptr) children[*parent].push_back(id);
    }
  }
  if (!met) return;
  Json* runtime = object_member_for_write(state, "runtime_objects");
  if (runtime == nullptr) return;
  std::set<std::string, std::less<>> visited;
  std::vector<std::string> pending{std::string(object_id)};
  while (!pending.empty()) {
    const std::string id = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(id).second || object_is_item(state, id)) continue;
    if (const auto found = children.find(id); found != children.end())
      pending.insert(pending.end(), found->second.begin(), found->second.end());
    entry_for_write(state, "runtime_objects", id);
    Json& entry = (*runtime)[id];
    if (!entry.is_object()) entry = Json::object();
    entry.erase("item_dropping");
    entry.erase("item_drop_origin");
    const std::uint64_t zero = 0;
    entry["velocity"] = Json::array({zero, zero, zero});
    entry["angular_velocity"] = Json::array({zero, zero, zero});
    entry["sleeping"] = asleep;
  }
}

namespace {

// The components of the object as the session shows it (spawned, its runtime entry laid over
// it), read in place; null when the session shows no such object.
const Json& shown_components(const Json& state, std::string_view id) {
  const Json* components = effective_object_member(state, id, "components");
  return components != nullptr ? *components : support::null_json();
}

// check_soundproof_object_parents of the document as the session shows it, walked in place: the
// objects whose components hold "soundproof" (or a scene's override of them does) and every
// parent up from each.
std::set<std::string> shown_soundproof_parents(const Json& state) {
  std::set<std::string> soundproof;
  const auto holds_soundproof = [](const Json& components) {
    return components.is_object() && components.contains("soundproof");
  };
  const auto look = [&](const std::string& id) {
    if (holds_soundproof(shown_components(state, id))) soundproof.insert(id);
  };
  const Json& document = member_or_null(state, "document");
  const Json& spawned = member_or_null(state, "runtime_spawned");
  if (const Json& objects = member_or_null(document, "objects"); objects.is_object()) {
    // The stored objects and the runtime entries walked side by side in id order, each stored
    // object with its entry laid over it as shown_components reads them: looking up every
    // object's layers costs more than the walk.
    static const Json no_entries = Json::object();
    const Json& runtime = member_or_null(state, "runtime_objects");
    const Json& entries = runtime.is_object() ? runtime : no_entries;
    auto entry = entries.begin();
    for (const auto& [id, object] : objects.items()) {
      if (spawned.is_object() && spawned.contains(id)) continue;
      while (entry != entries.end() && entry.key() < id) ++entry;
      const Json* layer = entry != entries.end() && entry.key() == id ? &entry.value() : nullptr;
      if (const Json* components = layered_object_member(object, layer, "components");
          components != nullptr && holds_soundproof(*components))
        soundproof.insert(id);
    }
  }
  if (spawned.is_object())
    for (const auto& [id, object] : spawned.items()) look(id);
  if (const Json& presets = member_or_null(document, "scene_presets"); presets.is_object())
    for (const Json& preset : presets)
      if (const Json& overrides = member_or_null(preset, "object_overrides"); overrides.is_object())
        for (const auto& [id, entry] : overrides.items()) {
          const Json& components = member_or_null(entry, "components");
          if (components.is_object() && components.contains("soundproof")) soundproof.insert(id);
        }
  std::set<std::string> found;
  for (const std::string& start : soundproof) {
    std::string current = start;
    while (found.insert(current).second) {
      const Json* parent = effective_object_member(state, current, "parent_id");
      const std::string* parent_id = parent != nullptr ? support::json_string(*parent) : nullptr;
      if (parent_id == nullptr) break;
      current = *parent_id;
    }
  }
  return found;
}

}  // namespace

DomainResult<void> check_soundproof_audience(const Json& state) {
  // Soundproof objects, and every parent they sit in, must be heard by everyone: in the stored
  // document and as the session shows it.
  std::set<std::string> ids = validation::check_soundproof_object_parents(member_or_null(state, "document"));
  ids.merge(shown_soundproof_parents(state));
  const auto open_to_all = [](const Json& audience) {
    return audience.is_null() || (audience.is_object() && member_equals_text(audience, "scope", "all"));
  };
  const Json& acl = member_or_null(state, "resource_acl");
  for (const std::string& id : ids) {
    const Json& audience = member_or_null(member_or_null(shown_components(state, id), "visibility"), "audience");
    if (!open_to_all(member_or_null(acl, "object:" + id)) || !open_to_all(audience))
      return std::unexpected(domain_error("FORBIDDEN", "遮音空間と親の公開範囲は全員にしてください"));
  }
  return {};
}

}  // namespace vornakel::domain
