#include "validation/world_document_rules.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "protocol/world/world_document.hpp"
#include "validation/automation_rules.hpp"
#include "validation/capabilities.hpp"
#include "validation/document_catalogs.hpp"
#include "validation/object_rule_seams.hpp"
#include "validation/scene_preset_rules.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;


using support::member_or_null;

bool is_object_kind(const std::string& kind) {
  static constexpr std::string_view kKinds[] = {"group",   "mesh",   "light",  "audio",   "effect",
                                                "collider", "volume", "spawn", "socket",  "trigger",
                                                "panel",   "character_entity", "note"};
  for (std::string_view known : kKinds) {
    if (known == kind) return true;
  }
  return false;
}

// Walks up from each object towards a root. Ids whose walk already ended at a root are kept,
// so a walk stops as soon as it meets one and a long chain costs linear time overall. A walk
// that meets a kept id would have followed that id's walk to the same end, and that walk
// cannot lead back into this one (it would have been a cycle), so the answers are the same
// as a fresh walk per object.
class HierarchyWalk {
 public:
  explicit HierarchyWalk(const Json& objects) : objects_(objects) {
    reaches_root_.reserve(objects.size());
    entered_.reserve(objects.size());
  }

  // Called once per object; the first failure ends the document check.
  RuleResult check(std::string_view start) {
    path_.clear();
    std::size_t budget = objects_.size();
    std::string_view current = start;
    while (!reaches_root_.contains(current)) {
      auto it = objects_.find(current);
      if (it == objects_.end()) return rule_failure("親が存在しません");
      const std::string* parent = support::json_string_member(*it, "parent_id");
      if (!parent) {
        reaches_root_.insert(it.key());
        break;
      }
      // Every id entered by an earlier walk reaches the root (else that walk failed), so an
      // entered id that does not is on this walk's path.
      if (!entered_.insert(it.key()).second || budget == 0) return rule_failure("階層が循環しています");
      path_.push_back(it.key());
      --budget;
      current = *parent;
    }
    reaches_root_.insert(path_.begin(), path_.end());
    return {};
  }

 private:
  const Json& objects_;
  // Views into the keys of `objects_`, which outlive the walk. Neither set is cleared between
  // walks: clearing a hash set costs its bucket count, which would make the walks quadratic.
  std::unordered_set<std::string_view> reaches_root_;
  std::unordered_set<std::string_view> entered_;
  std::vector<std::string_view> path_;
};

RuleResult check_object(const std::string& key, const Json& object, const Json& document, const Json& objects,
                        const std::string& root_id, HierarchyWalk& walk) {
  if (const std::string* id = support::json_string_member(object, "id"); !id || *id != key) {
    return rule_failure("辞書キーとIDの不一致: " + key);
  }
  const std::string* kind = support::json_string_member(object, "kind");
  if (!kind || !is_object_kind(*kind)) return rule_failure("未知のObject種別: " + key);
  TRY(validate_transform_value(member_or_null(object, "transform")));
  const Json& components = member_or_null(object, "components");
  TRY(validate_audience_value(member_or_null(member_or_null(components, "visibility"), "audience")));
  const Json* parent = json_member(object, "parent_id");
  if (key == root_id) {
    if (parent && !parent->is_null()) return rule_failure("rootに親を指定できません");
  } else {
    const std::string* parent_id = parent ? support::json_string(*parent) : nullptr;
    if (!parent_id || !objects.contains(*parent_id)) return rule_failure("親が存在しません: " + key);
  }
  TRY(walk.check(key));
  if (const std::string* scene_id = support::json_string_member(object, "scene_id")) {
    const Json* preset = json_member(member_or_null(document, "scene_presets"), *scene_id);
    if (!preset || preset->is_null()) return rule_failure("場面参照が存在しません: " + *scene_id);
  }
  TRY(validate_object_components(member_or_null(object, "kind"), components));
  return {};
}

}  // namespace

RuleResult validate_world_document(const Json& document, TypedReading typed) {
  const std::string* schema = support::json_string_member(document, "schema_version");
  if (!schema || *schema != "1.0.0") return rule_failure("未対応のWorld schemaです");
  const Json* objects = json_member(document, "objects");
  if (!objects || !objects->is_object()) return rule_failure("ID辞書が必要です");
  if (objects->size() > max_document_objects) return rule_failure("Object上限を超えています");
  const std::string* root_id = support::json_string_member(document, "root_object_id");
  if (!root_id) return rule_failure("root_object_idが必要です");
  if (!objects->contains(*root_id)) return rule_failure("rootが存在しません");

  HierarchyWalk walk(*objects);
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    TRY(check_object(it.key(), it.value(), document, *objects, *root_id, walk));
  }
  TRY(validate_model_lod_sets(document));
  TRY(validate_document_catalogs(document));
  TRY(validate_lua_scripts(document));
  TRY(validate_scene_presets(document, *objects));
  TRY(validate_soundproof_parent_audience(document));
  for (const Json& automation : *json_member(document, "automations")) {
    TRY(validate_automation(automation, document, *objects));
  }
  TRY(check_feature_declarations(document));
  if (typed == TypedReading::passed) return {};
  if (auto read = protocol::parse_world_document_json(document); !read) {
    return rule_failure("Worldの型が不正です: " + read.error());
  }
  return {};
}

}  // namespace vornakel::validation
