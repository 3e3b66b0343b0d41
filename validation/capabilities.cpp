/*
 * Works out which capabilities a document needs and checks that its feature_declarations name
 * them. Needs come from the components of its objects, from its Lua scripts, and from the actions
 * of scenes and automations, translated by two constant tables. Three collectors give the needed
 * set: one reads the whole document, one takes object bits gathered beforehand, and one uses the
 * earlier declarations to avoid a full look at objects an edit left alone. The check then compares
 * the set with the declared names.
 */
#include "validation/capabilities.hpp"

#include <array>
#include <utility>
#include <vector>

#include "validation/edited_document_rules.hpp"
#include "validation/timeline_rules.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;

// Several actions share a capability, so declaring audio.playback covers play, stop and volume.
// The array size must match the number of rows: a row too many does not compile, but one too few
// leaves a blank pair at the end that the lookup would compare as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kActionCapabilities = {{
    {"object.set_transform", "object.transform"},
    {"object.animate_transform", "object.transform"},
    {"object.set_visible", "object.visibility"},
    {"object.set_collision", "object.collision"},
    {"object.set_physics", "object.physics"},
    {"object.set_material", "material.preset"},
    {"audio.play", "audio.playback"},
    {"audio.stop", "audio.playback"},
    {"audio.set_volume", "audio.playback"},
    {"effect.play", "effect.playback"},
    {"effect.stop", "effect.playback"},
    {"animation.play", "animation.playback"},
    {"animation.stop", "animation.playback"},
    {"timeline.start", "animation.playback"},
    {"timeline.stop", "animation.playback"},
    {"object.spawn", "object.lifecycle"},
    {"object.despawn", "object.lifecycle"},
    {"object.attach", "object.lifecycle"},
    {"object.detach", "object.lifecycle"},
    {"item.reclaim", "object.lifecycle"},
    {"player.teleport", "player.transform"},
    {"scene.activate", "scene.activate"},
    {"dice.request", "dice.roll"},
    {"presentation.show", "ui.presentation"},
    {"presentation.hide", "ui.presentation"},
    {"state.set", "state.session"},
    {"state.increment", "state.session"},
}};

// Component keys in the order they are looked at, with their capability.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kComponentCapabilities = {{
    {"visibility", "object.visibility"},
    {"collision", "object.collision"},
    {"physics", "object.physics"},
    {"material", "material.preset"},
    {"audio", "audio.playback"},
    {"effect", "effect.playback"},
    {"animation", "animation.playback"},
}};

// A capability used by the tables above must be listed here too. Otherwise a document needing it
// could not pass: declaring it would be refused as unknown, and leaving it out as missing.
// state.scene and player.physics are in neither table, so they may be declared but are not
// required by the collectors.
constexpr std::array<std::string_view, 17> kDeclarable = {
    "object.transform", "object.visibility", "object.collision", "object.physics",
    "material.preset",  "audio.playback",    "effect.playback",  "animation.playback",
    "object.lifecycle", "player.transform",  "scene.activate",   "dice.roll",
    "ui.presentation",  "state.session",     "lua.execute",      "state.scene",
    "player.physics"};

// An action type without a capability, such as event.emit, adds nothing; refusing unknown types is
// left to the automation rules.
void add_for_type(const Json& action, std::set<std::string>& out) {
  if (const std::string* type = support::json_string_member(action, "type")) {
    if (auto capability = capability_for_action_type(*type)) out.emplace(*capability);
  }
}

}  // namespace

// Bit i follows the order of kComponentCapabilities. An object with visibility (index 0) and
// physics (index 2) gives 1 | 4 = 5. A component set to null does not count. Reordering the table
// changes the meaning of the bits, so they must not be kept beyond the program that made them.
ComponentBits component_capability_bits(const Json& components) {
  if (!components.is_object() || components.empty()) return 0;
  ComponentBits bits = 0;
  for (std::size_t i = 0; i < kComponentCapabilities.size(); ++i) {
    const Json* component = json_member(components, kComponentCapabilities[i].first);
    if (component && !component->is_null()) bits |= ComponentBits{1} << i;
  }
  return bits;
}

std::optional<std::string_view> capability_for_action_type(std::string_view type) {
  for (const auto& [action, capability] : kActionCapabilities) {
    if (action == type) return capability;
  }
  return std::nullopt;
}

bool is_declarable_capability(std::string_view name) {
  for (std::string_view known : kDeclarable) {
    if (known == name) return true;
  }
  return false;
}

namespace {

// Bit i stands for kComponentCapabilities[i]: objects are many and their capabilities few, so
// each object only sets bits and the names go into the set once per document.
ComponentBits object_component_bits(const Json& object) {
  const Json* components = json_member(object, "components");
  return components ? component_capability_bits(*components) : 0;
}

void add_component_capabilities(ComponentBits bits, std::set<std::string>& out) {
  for (std::size_t i = 0; i < kComponentCapabilities.size(); ++i)
    if (bits & (ComponentBits{1} << i)) out.emplace(kComponentCapabilities[i].second);
}

void add_object_capabilities(const Json& object, std::set<std::string>& out) {
  // An object needs this capability even without components.
  out.emplace("object.transform");
  add_component_capabilities(object_component_bits(object), out);
}

// Everything apart from the objects: scripts, scene enter actions and automation actions.
void add_catalog_capabilities(const Json& document, std::set<std::string>& out) {
  if (const Json* scripts = json_member(document, "lua_scripts"); scripts && scripts->is_object() && !scripts->empty()) {
    // One script is enough to need lua.execute, whether or not it lists actions.
    out.emplace("lua.execute");
    for (const Json& script : *scripts) {
      const Json* allowed = json_member(script, "allowed_actions");
      if (!allowed || !allowed->is_array()) continue;
      for (const Json& type : *allowed) {
        // Entries that are not strings or have no capability are passed over here;
        // validate_lua_scripts is what refuses them.
        if (const std::string* name = support::json_string(type)) {
          if (auto capability = capability_for_action_type(*name)) out.emplace(*capability);
        }
      }
    }
  }
  if (const Json* presets = json_member(document, "scene_presets"); presets && presets->is_object()) {
    for (const Json& preset : *presets) {
      const Json* actions = json_member(preset, "enter_actions");
      if (!actions || !actions->is_array()) continue;
      for (const Json& action : *actions) add_for_type(action, out);
    }
  }
  if (const Json* automations = json_member(document, "automations"); automations && automations->is_object()) {
    for (const Json& automation : *automations) {
      const Json* actions = json_member(automation, "actions");
      if (!actions || !actions->is_array()) continue;
      for (const Json& action : *actions) {
        auto expanded = validate_timeline(action);
        if (!expanded) {
          // A timeline that does not validate still counts with the type of the entry itself, so
          // the collection goes on. The error is reported by validate_automation, which runs the
          // same expansion.
          add_for_type(action, out);
          continue;
        }
        for (const Json* each : *expanded) add_for_type(*each, out);
      }
    }
  }
}

}  // namespace

// Reads each object and is the reference for the other two collectors. The component bits of the
// objects are merged with OR first, so the set is touched at most once per component kind however
// many objects there are.
std::set<std::string> collect_required_capabilities(const Json& document) {
  std::set<std::string> out;
  if (const Json* objects = json_member(document, "objects"); objects && objects->is_object() && !objects->empty()) {
    out.emplace("object.transform");
    ComponentBits bits = 0;
    for (const Json& object : *objects) bits |= object_component_bits(object);
    add_component_capabilities(bits, out);
  }
  add_catalog_capabilities(document, out);
  return out;
}

// For a caller that already has the OR of component_capability_bits over the objects. It adds
// object.transform without looking, so the document must have at least one object to give the same
// result as the full collection.
std::set<std::string> collect_required_capabilities(const Json& document, ComponentBits object_bits) {
  std::set<std::string> out{"object.transform"};
  add_component_capabilities(object_bits, out);
  add_catalog_capabilities(document, out);
  return out;
}

// Gives the full collection's result only if declared_before covered what the untouched objects
// need, and edited_objects names each object the edit wrote. An object left out of that set could
// bring in a new capability unnoticed.
std::set<std::string> collect_required_capabilities_after_edit(const Json& document,
                                                               const std::set<std::string, std::less<>>& edited_objects,
                                                               const Json& declared_before) {
  std::set<std::string> out;
  add_catalog_capabilities(document, out);
  const Json* objects = json_member(document, "objects");
  // Without an object catalog or a list of earlier declarations the shortcut has nothing to rest
  // on, so the whole document is read.
  if (!objects || !objects->is_object() || !declared_before.is_array()) return collect_required_capabilities(document);
  for (const std::string& id : edited_objects) {
    // An id that is no longer in the document was removed by the edit and needs nothing.
    if (const Json* object = json_member(*objects, id)) add_object_capabilities(*object, out);
  }
  // An object the edit did not write is as it was, so what it needs was declared before: a
  // capability that was not declared comes from no such object. The others are looked for
  // among those objects until each is found.
  std::vector<std::pair<std::string_view, std::string_view>> wanted;
  if (!objects->empty() && !out.contains("object.transform")) out.emplace("object.transform");
  for (const auto& [key, capability] : kComponentCapabilities) {
    // Example: physics and audio.playback were declared before, and the edit wrote one object that
    // has physics. Physics is then already in the set, so only audio is searched for, and the walk
    // ends at the first untouched object with an audio component. If none has one, audio.playback
    // is no longer required.
    if (out.contains(std::string(capability)) || !list_contains_string(declared_before, capability)) continue;
    wanted.emplace_back(key, capability);
  }
  for (auto it = objects->begin(); it != objects->end() && !wanted.empty(); ++it) {
    if (edited_objects.contains(it.key())) continue;
    const Json* components = json_member(it.value(), "components");
    if (!components) continue;
    // The index moves on only when nothing was erased, because erasing shifts the next wanted
    // entry into the current place.
    for (std::size_t i = 0; i < wanted.size();) {
      const Json* component = json_member(*components, wanted[i].first);
      if (component && !component->is_null()) {
        out.emplace(wanted[i].second);
        wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  return out;
}

// The set is ordered and free of duplicates, so the same needs give the same list whatever the
// order in the document.
Json feature_declaration_list(const std::set<std::string>& capabilities) {
  Json list = Json::array();
  for (const std::string& capability : capabilities) list.push_back(capability);
  return list;
}

RuleResult check_feature_declarations(const Json& document) {
  return check_feature_declarations(document, collect_required_capabilities(document));
}

RuleResult check_feature_declarations(const Json& document, const std::set<std::string>& required_capabilities) {
  const Json* declarations = json_member(document, "feature_declarations");
  // The list must be there even if the document needs nothing; an empty array then passes.
  if (!declarations || !declarations->is_array()) return rule_failure("機能宣言が必要です");
  // Holds views into the document's own strings, which stay valid because the document is not
  // changed here.
  std::set<std::string_view> declared;
  for (const Json& element : *declarations) {
    const std::string* name = support::json_string(element);
    if (!name || !is_declarable_capability(*name)) return rule_failure("未対応の機能宣言です");
    declared.insert(*name);
  }
  // Declaring more than is needed is accepted. The message names the first missing capability in
  // alphabetical order: with dice.roll and object.physics both missing it is dice.roll.
  for (const std::string& required : required_capabilities) {
    if (!declared.contains(required)) return rule_failure("機能宣言が不足しています: " + required);
  }
  return {};
}

}  // namespace vornakel::validation
