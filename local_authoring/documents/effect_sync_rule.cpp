/*
 * Checks the steps of timelines that ask to be shown in time with the effect before them.
 * Automations are gathered from a value's `automations` table and from its `operations` that
 * upsert one, and both go through the same check. Each timeline's steps are grouped by time, and a
 * marked step is judged against the group just before its own. The first broken rule's message is
 * the answer.
 */
#include "local_authoring/documents/effect_sync_rule.hpp"

#include <vector>

#include "validation/timeline_rules.hpp"

namespace vornakel::local_authoring {

namespace {

constexpr const char* kNotBoolean = "表示を合わせる設定にはtrueかfalseを指定してください。";
constexpr const char* kNeedsWait = "表示を合わせる設定は、前の操作から待ち時間がある操作に指定してください。";
constexpr const char* kNeedsScreenEffect = "表示を合わせるには、直前の時刻に画面エフェクトの再生を1つ指定してください。";

// Steps without `at_ms` share one static null, so neighbours that both lack it fall into the same
// group. Being static, it can be returned by reference.
const Json& at_ms_of(const Json& step) {
  static const Json absent;
  const Json* at = support::json_member(step, "at_ms");
  return at != nullptr ? *at : absent;
}

// With steps at 0, 0 and 500 the groups are {0, 0} and {500}. A mark on the third step is judged
// against the first group; a mark on the second is refused, since it does not open its group and
// so has no wait before it.
std::optional<std::string> check_timeline(const Json& steps, const Json& assets) {
  std::vector<std::vector<const Json*>> groups;
  for (const Json& step : steps) {
    // Only neighbours are compared: times 0, 500, 0 make three groups, not two.
    if (groups.empty() || !support::json_equal(at_ms_of(*groups.back().front()), at_ms_of(step))) groups.emplace_back();
    groups.back().push_back(&step);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t position = 0; position < groups[g].size(); ++position) {
      const Json* mark = support::json_member(*groups[g][position], "sync_with_previous_effect");
      // Absent, null and false all mean no request. Any other value that is not a boolean goes on
      // to be refused.
      if (mark == nullptr || mark->is_null() || support::json_bool(*mark) == false) continue;
      if (!mark->is_boolean()) return kNotBoolean;
      if (g == 0 || position > 0) return kNeedsWait;
      auto asset_id = validation::check_timeline_display_alignment(groups[g - 1]);
      if (!asset_id) return asset_id.error();
      const Json* entry = support::json_member(assets, *asset_id);
      // An asset the table does not hold is let through, as is an entry that states no kind or no
      // target. Only a stated kind other than "effect", or a stated target other than "screen", is
      // refused.
      if (entry == nullptr || !entry->is_object()) continue;
      if (const std::string* kind = support::json_string_member(*entry, "kind"); kind != nullptr && *kind != "effect")
        return kNeedsScreenEffect;
      const Json* metadata = support::json_member(*entry, "metadata");
      const Json* effect = metadata != nullptr ? support::json_member(*metadata, "effect") : nullptr;
      if (const std::string* target = effect != nullptr ? support::json_string_member(*effect, "target") : nullptr;
          target != nullptr && *target != "screen")
        return kNeedsScreenEffect;
    }
  }
  return std::nullopt;
}

std::optional<std::string> check_automation(const Json& automation, const Json& assets) {
  const Json* actions = support::json_member(automation, "actions");
  if (actions == nullptr || !actions->is_array()) return std::nullopt;
  for (const Json& action : *actions) {
    const std::string* type = support::json_string_member(action, "type");
    const Json* steps = support::json_member(action, "steps");
    // Other actions carry no steps to align and are passed over.
    if (type == nullptr || *type != "timeline.start" || steps == nullptr || !steps->is_array() || steps->empty()) continue;
    if (auto message = check_timeline(*steps, assets)) return message;
  }
  return std::nullopt;
}

std::optional<std::string> check_effect_sync(const Json& value, const Json& assets) {
  if (const Json* automations = support::json_member(value, "automations"); automations != nullptr && automations->is_object())
    for (const auto& [id, automation] : automations->items())
      if (auto message = check_automation(automation, assets)) return message;
  if (const Json* operations = support::json_member(value, "operations"); operations != nullptr && operations->is_array())
    for (const Json& operation : *operations)
      if (const Json* automation = automation_entity_of_upsert_operation(operation))
        if (auto message = check_automation(*automation, assets)) return message;
  return std::nullopt;
}

}  // namespace

// An automation arrives under `value` in its own operation type, but under `entity` in the generic
// collection one. Null means the operation upserts no automation, or lacks that member.
const Json* automation_entity_of_upsert_operation(const Json& operation) {
  const std::string* type = support::json_string_member(operation, "type");
  if (type == nullptr) return nullptr;
  if (*type == "automation.upsert") return support::json_member(operation, "value");
  const std::string* collection = support::json_string_member(operation, "collection");
  if (*type == "collection.upsert" && collection != nullptr && *collection == "automations")
    return support::json_member(operation, "entity");
  return nullptr;
}

std::optional<std::string> check_automation_effect_sync(const Json& value, const Json& project_assets) {
  return check_effect_sync(value, project_assets);
}
std::optional<std::string> check_archive_automation_effect_sync(const Json& value, const Json& archive_assets) {
  return check_effect_sync(value, archive_assets);
}
std::optional<std::string> check_imported_automation_effect_sync(const Json& value, const Json& imported_assets) {
  return check_effect_sync(value, imported_assets);
}

}  // namespace vornakel::local_authoring
