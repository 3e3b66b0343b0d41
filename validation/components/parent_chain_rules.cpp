/*
 * Follows parent ids upwards to check starting points and the visibility of soundproof spaces. The
 * soundproof rule works in two stages: first it collects the soundproof objects and their
 * ancestors as a set of ids, then it tests the audience of each id in the document and in the
 * presets. The overloads differ in where objects are read from and whether the soundproof ones are
 * already known; they share the same two stages. Every walk remembers the ids it has visited, so a
 * parent cycle cannot keep it running.
 */
#include "validation/components/parent_chain_rules.hpp"

#include <unordered_set>
#include <utility>

#include "validation/components/member_access.hpp"

namespace vornakel::validation {
namespace {

using members::get;

// Presence alone counts: "soundproof": null, or one with enabled false, still makes the entry
// soundproof.
bool is_soundproof_entry(const Json& entry) {
  const Json& components = get(entry, "components");
  return components.is_object() && members::has(components, "soundproof");
}

}  // namespace

// Walks from the spawn object to the root and succeeds only on reaching an object without a
// parent. The start must be a spawn object; its ancestors need only exist and fit the scene.
RuleResult check_spawn_object(const DocumentObjects& objects, std::string_view scene_id,
                              std::string_view spawn_object_id) {
  if (spawn_object_id.empty()) return rule_failure("開始地点のIDを指定してください");
  if (!objects.is_map()) return rule_failure("ID辞書が必要です");
  if (!objects.contains(spawn_object_id)) return rule_failure("開始地点が存在しません");
  if (!objects.is_spawn(spawn_object_id)) return rule_failure("開始地点には出現地点を指定してください");
  // Views into the objects' parent ids, or into the caller's id for the first step.
  std::unordered_set<std::string_view> visited;
  std::string_view current = spawn_object_id;
  while (true) {
    // The second visit to an id means a cycle: with a under b and b under a, the third step meets
    // a again and fails.
    if (!visited.insert(current).second) return rule_failure("開始地点の親階層が循環しています");
    if (!objects.contains(current)) return rule_failure("開始地点の親が存在しません");
    // An object without a scene id belongs to the shared space and fits any scene. The test covers
    // each ancestor too, so a spawn object in the right scene fails under a parent from another.
    if (const std::string* own_scene = support::json_string(objects.scene_id(current)); own_scene && *own_scene != scene_id) {
      return rule_failure("開始地点は移動先のシーンまたは共通空間に配置してください");
    }
    const std::string* parent = objects.parent_id(current);
    if (!parent) return {};
    current = *parent;
  }
}

RuleResult check_spawn_object(const Json& document, std::string_view scene_id, std::string_view spawn_object_id) {
  return check_spawn_object(JsonDocumentObjects(get(document, "objects")), scene_id, spawn_object_id);
}

namespace {

// The ancestors walk of check_soundproof_object_parents, from the soundproof objects of the
// document's objects already found.
std::set<std::string> soundproof_parents(const Json& document, const DocumentObjects& objects,
                                        std::set<std::string> soundproof) {
  const Json& presets = get(document, "scene_presets");
  if (presets.is_object()) {
    for (const Json& preset : presets) {
      const Json& overrides = get(preset, "object_overrides");
      if (!overrides.is_object()) continue;
      for (const auto& [id, entry] : overrides.items()) {
        // An object made soundproof only by a preset joins the set, so its ancestors in the
        // document are checked as well.
        if (is_soundproof_entry(entry)) soundproof.insert(id);
      }
    }
  }
  std::set<std::string> result;
  for (const std::string& start : soundproof) {
    const std::string* current = &start;
    // The result doubles as the visited set. An id already in it had its ancestors added by an
    // earlier walk, or closes a cycle, so the climb can stop. With a and b both under c, a adds a
    // and c, then b adds itself and stops at c.
    while (current && result.insert(*current).second) {
      current = objects.parent_id(*current);
    }
  }
  return result;
}

// One audience that is not public, in the document or in any preset, fails the id. The ids are
// sorted, so the message names the first failing one in byte order.
RuleResult check_parent_audiences(const Json& document, const DocumentObjects& objects, const std::set<std::string>& ids) {
  const Json& presets = get(document, "scene_presets");
  for (const std::string& id : ids) {
    bool ok = objects.is_public(id);
    if (presets.is_object()) {
      for (const Json& preset : presets) ok = ok && is_public_audience(get(get(preset, "object_overrides"), id));
    }
    if (!ok) return rule_failure("遮音空間と親の公開範囲は全員にしてください: " + id);
  }
  return {};
}

}  // namespace

// Returns ids, not a verdict. Without an objects dictionary the presets can still contribute.
std::set<std::string> check_soundproof_object_parents(const Json& document) {
  const Json& objects = get(document, "objects");
  std::set<std::string> soundproof;
  if (objects.is_object()) {
    for (const auto& [id, entry] : objects.items()) {
      if (is_soundproof_entry(entry)) soundproof.insert(id);
    }
  }
  return soundproof_parents(document, JsonDocumentObjects(objects), std::move(soundproof));
}

RuleResult validate_soundproof_parent_audience(const Json& document) {
  return check_parent_audiences(document, JsonDocumentObjects(get(document, "objects")),
                                check_soundproof_object_parents(document));
}

RuleResult validate_soundproof_parent_audience(const Json& document, const DocumentObjects& objects,
                                               std::span<const std::string_view> soundproof_objects) {
  // The views are copied into owned strings because ids from the presets are added to the same
  // set.
  return check_parent_audiences(
      document, objects,
      soundproof_parents(document, objects, std::set<std::string>(soundproof_objects.begin(), soundproof_objects.end())));
}

RuleResult validate_soundproof_parent_audience(const Json& document, std::span<const std::string_view> soundproof_objects) {
  return validate_soundproof_parent_audience(document, JsonDocumentObjects(get(document, "objects")), soundproof_objects);
}

// Answers for a single object without building the ancestor set. False means a non-public audience
// was found or the document has no objects dictionary.
bool is_public_up_to_root(const Json& document, std::string_view object_id) {
  const Json& objects = get(document, "objects");
  const Json& presets = get(document, "scene_presets");
  if (!objects.is_object()) return false;
  // Views into the keys of `objects`, or into the caller's id for the first step.
  std::unordered_set<std::string_view> visited;
  std::string_view current = object_id;
  while (visited.insert(current).second) {
    auto it = objects.find(current);
    // An id without an object ends the chain like a root does, so an unknown object_id gives true.
    if (it == objects.end()) return true;
    if (!is_public_audience(*it)) return false;
    if (presets.is_object()) {
      for (const Json& preset : presets)
        if (!is_public_audience(get(get(preset, "object_overrides"), it.key()))) return false;
    }
    const std::string* parent = support::json_string(get(*it, "parent_id"));
    if (!parent) return true;
    current = *parent;
  }
  // Reached only through a parent cycle, when each object on it has already passed the tests
  // above.
  return true;
}

}  // namespace vornakel::validation
