#include "domain/materials/asset_use.hpp"

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "domain/authoring/world_queries.hpp"
#include "domain/materials/material_textures.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/services/asset_choice.hpp"
#include "domain/session/state_access.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;
using support::json_string_member;

const Json null_value;

std::string string_or_empty(const Json& value) {
  const std::string* text = json_string(value);
  return text ? *text : std::string();
}

DomainError kind_error(std::string message) { return domain_error("INVALID_ASSET_KIND", message); }

bool is_asset_id_key(std::string_view key) {
  return key == "asset" || key == "asset_id" || key == "asset_ref" || key.ends_with("_asset_id");
}

bool array_holds(const Json& array, const Json& element) {
  if (!array.is_array()) return false;
  for (const Json& item : array)
    if (support::json_equal(item, element)) return true;
  return false;
}

// The old counterpart of one element of a new array.
const Json& old_element(const Json& old_value, const Json& element, std::size_t index) {
  if (!old_value.is_array()) return null_value;
  if (const std::string* id = json_string_member(element, "id"); id && element.is_object()) {
    for (const Json& candidate : old_value)
      if (const std::string* other = json_string_member(candidate, "id"); other && candidate.is_object() && *other == *id)
        return candidate;
    return null_value;
  }
  return index < old_value.size() ? old_value[index] : null_value;
}

// The parent links and contents of objects as the batch has left them so far.
class BatchObjects {
 public:
  explicit BatchObjects(const Json& document) : document_(document) {}

  void apply(const Json& operation, std::string_view type) {
    if (type == "object.create") {
      const Json& object = member_or_null(operation, "object");
      const std::string* id = json_string_member(object, "id");
      if (!id || !object.is_object()) return;
      Json stored = object;
      if (member_or_null(stored, "parent_id").is_null()) stored["parent_id"] = member_or_null(document_, "root_object_id");
      view()[*id] = std::move(stored);
      return;
    }
    const std::string* target = json_string_member(operation, "target_object_id");
    if (!target) return;
    Json* object = json_member(view(), *target);
    if (!object || !object->is_object()) return;
    if (type == "object.reparent") {
      if (const std::string* parent = json_string_member(operation, "parent_id")) (*object)["parent_id"] = *parent;
    } else if (type == "object.set_component") {
      if (const std::string* component = json_string_member(operation, "component")) {
        Json& components = (*object)["components"];
        if (!components.is_object()) components = Json::object();
        components[*component] = member_or_null(operation, "value");
      }
    } else if (type == "object.delete") {
      for (const std::string& id : subtree(*target)) view().erase(id);
    }
  }

  const Json& objects() const { return view_ ? *view_ : member_or_null(document_, "objects"); }

  // Smallest pending id first; children by the parent links of the current objects.
  std::vector<std::string> subtree(const std::string& root) const {
    const Json& objects_now = objects();
    std::multimap<std::string, std::string> children;
    if (objects_now.is_object())
      for (const auto& [id, object] : objects_now.items())
        if (const std::string* parent = json_string_member(object, "parent_id")) children.emplace(*parent, id);
    std::set<std::string> pending = {root}, visited;
    std::vector<std::string> order;
    while (!pending.empty()) {
      const std::string id = *pending.begin();
      pending.erase(pending.begin());
      if (!visited.insert(id).second) continue;
      order.push_back(id);
      const auto [first, last] = children.equal_range(id);
      for (auto it = first; it != last; ++it) pending.insert(it->second);
    }
    return order;
  }

 private:
  Json& view() {
    if (!view_) {
      const Json& objects_then = member_or_null(document_, "objects");
      view_ = objects_then.is_object() ? objects_then : Json::object();
    }
    return *view_;
  }

  const Json& document_;
  std::optional<Json> view_;
};

// The id under which an upsert of this kind writes its entry: the operation's own id key,
// else the entity's `id`; none (a fresh entry) otherwise.
const Json& written_entry(const Json& document, std::string_view collection, const Json& operation,
                          std::string_view id_key, const Json& value) {
  const std::string* id = json_string_member(operation, id_key);
  if (!id) id = json_string_member(value, "id");
  if (!id) return null_value;
  return member_or_null(member_or_null(document, collection), *id);
}

struct KindUpsert {
  std::string_view type, collection, id_key;
};
constexpr KindUpsert kind_upserts[] = {
    {"scene.upsert", "scene_presets", "scene_id"},         {"cutin.upsert", "cutins", "cutin_id"},
    {"handout.upsert", "handouts", "handout_id"},          {"automation.upsert", "automations", "automation_id"},
    {"lua.upsert", "lua_scripts", "script_id"},            {"character_template.upsert", "character_templates", "character_id"},
};

DomainResult<void> check_edit_batch(const Json& state, const Json& catalog, std::string_view identity,
                                    const Json& payload) {
  const Json& operations = member_or_null(payload, "operations");
  if (!operations.is_array()) return {};
  const Json& document = member_or_null(state, "document");
  BatchObjects objects(document);
  for (const Json& operation : operations) {
    const std::string type = string_or_empty(member_or_null(operation, "type"));
    const Json& value = member_or_null(operation, "value");
    if (type == "object.duplicate") {
      for (const std::string& id : objects.subtree(string_or_empty(member_or_null(operation, "target_object_id"))))
        TRY(check_value_asset_use(state, catalog, identity, null_value, member_or_null(objects.objects(), id)));
    } else if (type == "collection.upsert") {
      const Json& entity = member_or_null(operation, "entity");
      const std::string collection = string_or_empty(member_or_null(operation, "collection"));
      TRY(check_value_asset_use(state, catalog, identity, written_entry(document, collection, operation, "id", entity), entity));
    } else if (type == "object.set_component") {
      const Json& object = member_or_null(objects.objects(), string_or_empty(member_or_null(operation, "target_object_id")));
      const Json& old = member_or_null(member_or_null(object, "components"), string_or_empty(member_or_null(operation, "component")));
      TRY(check_value_asset_use(state, catalog, identity, old, value));
    } else if (type == "document.set_model_lod") {
      const std::string base = *TRY(require_string_field(operation, "base_asset_id"));
      const Json& sets = member_or_null(document, "model_lod_sets");
      const Json& levels = member_or_null(operation, "levels");
      if (!json_member(sets, base) && levels.is_array() && !levels.empty())
        TRY(check_asset_source(state, catalog, identity, base));
      TRY(check_value_asset_use(state, catalog, identity, member_or_null(sets, base), levels));
    } else {
      const KindUpsert* kind = nullptr;
      for (const KindUpsert& candidate : kind_upserts)
        if (candidate.type == type) kind = &candidate;
      if (kind)
        TRY(check_value_asset_use(state, catalog, identity, written_entry(document, kind->collection, operation, kind->id_key, value),
                                  value));
      else
        TRY(check_value_asset_use(state, catalog, identity, null_value, operation));
    }
    objects.apply(operation, type);
  }
  return {};
}

}  // namespace

DomainResult<void> check_asset_source(const Json& state, const Json& catalog, std::string_view identity_id,
                                      std::string_view asset_id) {
  if (asset_id.empty()) return {};
  const Json* record = json_member(catalog, asset_id);
  if (!record || !record->is_object()) return std::unexpected(asset_choice_error(AssetChoiceRefusal::first_use_needs_server));
  const std::string* owner = json_string_member(*record, "owner_identity_id");
  if (!(owner && *owner == identity_id) && support::json_bool_member(*record, "builtin") != true)
    return std::unexpected(asset_choice_error(AssetChoiceRefusal::asset_not_from_own_library));
  if (const Json* scope = json_member(*record, "session_scope"); scope && !scope->is_null())
    if (!support::json_equal(*scope, member_or_null(state, "id")))
      return std::unexpected(asset_choice_error(AssetChoiceRefusal::asset_not_from_own_library));
  return {};
}

DomainResult<void> check_effect_source_kind(const Json& record) {
  const std::string* kind = json_string_member(record, "kind");
  if (record.is_object() && kind && *kind == "effect") return {};
  return std::unexpected(asset_choice_error(AssetChoiceRefusal::effect_asset_required));
}

DomainResult<void> check_effect_asset(const Json& state, std::string_view asset_id) {
  const Json* catalog = json_member(state, "_asset_use_sources");
  if (!catalog || !catalog->is_object()) return {};
  return check_effect_source_kind(member_or_null(*catalog, asset_id));
}

DomainResult<void> check_material_asset_kinds(const Json& catalog, const Json& material) {
  if (auto message = check_material_texture_kinds(material, catalog)) return std::unexpected(kind_error(*message));
  return {};
}

DomainResult<void> check_value_asset_use(const Json& state, const Json& catalog, std::string_view identity_id,
                                         const Json& old_value, const Json& new_value) {
  if (new_value.is_array()) {
    for (std::size_t k = 0; k < new_value.size(); ++k)
      TRY(check_value_asset_use(state, catalog, identity_id, old_element(old_value, new_value[k], k), new_value[k]));
    return {};
  }
  if (!new_value.is_object()) return {};
  TRY(check_material_asset_kinds(catalog, new_value));
  if (const Json* environment = json_member(new_value, "environment")) {
    const PanoramaCheck panorama = check_panorama_background_with_sources(*environment, catalog);
    if (const auto* refusal = std::get_if<PanoramaRefusal>(&panorama)) return std::unexpected(kind_error(refusal->message));
  }

  std::set<std::string> previous;
  if (const std::string* body = json_string_member(old_value, "body"))
    previous = validation::collect_markdown_image_asset_ids(*body);
  if (const Json& ids = member_or_null(old_value, "asset_ids"); ids.is_array())
    for (const Json& id : ids)
      if (const std::string* text = json_string(id)) previous.insert(*text);

  if (const std::string* type = json_string_member(new_value, "type"); type && *type == "effect.play")
    if (const std::string* asset = json_string_member(new_value, "asset_id"))
      if (const Json* record = json_member(catalog, *asset); record && record->is_object())
        TRY(check_effect_source_kind(*record));

  for (const auto& [key, child] : new_value.items()) {
    const Json& old_child = member_or_null(old_value, key);
    if (is_asset_id_key(key)) {
      if (const std::string* id = json_string(child); id && !support::json_equal(child, old_child))
        TRY(check_asset_source(state, catalog, identity_id, *id));
    } else if (key == "body") {
      if (const std::string* text = json_string(child))
        for (const std::string& id : validation::collect_markdown_image_asset_ids(*text))
          if (!previous.contains(id)) TRY(check_asset_source(state, catalog, identity_id, id));
    } else if (key == "assets" || key == "dependency_asset_ids") {
      if (child.is_array())
        for (const Json& element : child)
          if (const std::string* id = json_string(element); id && !array_holds(old_child, element))
            TRY(check_asset_source(state, catalog, identity_id, *id));
    } else if (key == "asset_ids") {
      if (child.is_array())
        for (const Json& element : child)
          if (const std::string* id = json_string(element); id && !previous.contains(*id))
            TRY(check_asset_source(state, catalog, identity_id, *id));
    } else if (key == "asset_refs") {
      if (child.is_object())
        for (const auto& [id, entry] : child.items())
          if (!json_member(old_child, id)) TRY(check_asset_source(state, catalog, identity_id, id));
    } else if (key == "model_lod_sets") {
      if (child.is_object()) {
        for (const auto& [base, set] : child.items())
          if (!json_member(old_child, base)) TRY(check_asset_source(state, catalog, identity_id, base));
        for (const auto& [base, set] : child.items())
          TRY(check_value_asset_use(state, catalog, identity_id, member_or_null(old_child, base), set));
      }
    } else if (key == "_asset_use_sources" || key == "_avatar_set_sources") {
      continue;
    } else {
      TRY(check_value_asset_use(state, catalog, identity_id, old_child, child));
    }
  }
  return {};
}

DomainResult<void> check_operation_asset_use(const Json& state, std::string_view identity_id, std::string_view type,
                                             const Json& payload) {
  const Json* catalog_ptr = json_member(state, "_asset_use_sources");
  if (!catalog_ptr || !catalog_ptr->is_object()) return {};
  const Json& catalog = *catalog_ptr;
  if (type == "motion.play" || type == "motion.stop") return {};
  if (type == "edit.batch") return check_edit_batch(state, catalog, identity_id, payload);
  if (type == "avatar.set") {
    if (const std::string* asset = json_string_member(payload, "asset_id"))
      return check_asset_source(state, catalog, identity_id, *asset);
    return {};
  }
  if (type == "audio.play") {
    const Json* member = TRY(find_member_participant(state, identity_id));
    const Json audio = scene_audio_state(state, participant_scene_id(state, *member));
    const std::string* channel = json_string_member(payload, "channel");
    const Json& old = member_or_null(audio, channel ? std::string_view(*channel) : std::string_view("bgm1"));
    return check_value_asset_use(state, catalog, identity_id, old, payload);
  }
  auto entry = [&](std::string_view collection, std::string_view id_key) -> const Json& {
    return member_or_null(member_or_null(state, collection), string_or_empty(member_or_null(payload, id_key)));
  };
  if (type == "handout.update")
    return check_value_asset_use(state, catalog, identity_id, entry("handouts", "handout_id"), member_or_null(payload, "changes"));
  if (type == "character.update")
    return check_value_asset_use(state, catalog, identity_id, entry("characters", "character_id"),
                                 member_or_null(payload, "changes"));
  if (type == "character.duplicate")
    return check_value_asset_use(state, catalog, identity_id, null_value, entry("characters", "character_id"));
  return check_value_asset_use(state, catalog, identity_id, null_value, payload);
}

}  // namespace vornakel::domain
