/*
 * Validates the distance-based model sets of a document, and copies into another document the sets
 * its models need. Sets are keyed by the near model's asset id, which is how model references in
 * objects and preset overrides are matched to them.
 */
#include "validation/model_lod/model_lod_sets.hpp"

#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "support/utf8.hpp"
#include "validation/components/member_access.hpp"

namespace vornakel::validation {
namespace {

using members::get;

bool is_blank(std::string_view id) { return support::trim_unicode_white_space(id).empty(); }

RuleResult check_levels(const std::string& near_id, const Json& levels) {
  if (!levels.is_array() || levels.empty() || levels.size() > 2) {
    return rule_failure("中景・遠景は1〜2段階で指定してください");
  }
  // Holds views of strings owned by the document, which outlive this call. Starting with the near
  // id stops a level from repeating the near model.
  std::set<std::string_view> used{near_id};
  // Infinity leaves the first level bound just by the limit of 1. After that each fraction must be
  // strictly smaller: 0.5 then 0.2 passes, 0.5 then 0.5 fails.
  double previous = std::numeric_limits<double>::infinity();
  for (const Json& level : levels) {
    // Two members here, with both required below, means that no other member can be present.
    if (!level.is_object() || level.size() != 2) {
      return rule_failure("距離別モデルの段階には素材IDと画面高の割合を指定してください");
    }
    const std::string* asset_id = support::json_string(get(level, "asset_id"));
    if (!asset_id) return rule_failure("モデル素材IDが必要です");
    auto fraction = support::json_number(get(level, "switch_below_screen_height"));
    if (!fraction) return rule_failure("画面高の割合が必要です");
    if (is_blank(near_id) || is_blank(*asset_id) || !used.insert(*asset_id).second) {
      return rule_failure("近景・中景・遠景には別々のモデル素材を指定してください");
    }
    if (!(*fraction > 0.0 && *fraction <= 1.0 && *fraction < previous)) {
      return rule_failure("画面高の割合は0より大きく1以下で、近い段階から降順に指定してください");
    }
    previous = *fraction;
  }
  return {};
}

void add_model_reference(const Json& holder, std::set<std::string>& ids) {
  if (const std::string* id = support::json_string(get(get(get(holder, "components"), "model"), "asset_id"))) {
    ids.insert(*id);
  }
}

}  // namespace

RuleResult validate_model_lod_sets(const Json& document) {
  const Json* sets = support::json_member(document, "model_lod_sets");
  if (!sets) return {};
  if (!sets->is_object()) return rule_failure("距離別モデルは近景素材IDの辞書です");
  for (const auto& [near_id, levels] : sets->items()) TRY(check_levels(near_id, levels));
  return {};
}

void retain_referenced_model_lod_sets(const Json& source, Json& target) {
  const Json& sets = get(source, "model_lod_sets");
  if (!sets.is_object()) return;
  std::set<std::string> used;
  const Json& objects = get(target, "objects");
  if (objects.is_object()) {
    for (const Json& object : objects) add_model_reference(object, used);
  }
  const Json& presets = get(target, "scene_presets");
  if (presets.is_object()) {
    for (const Json& preset : presets) {
      const Json& overrides = get(preset, "object_overrides");
      if (!overrides.is_object()) continue;
      for (const Json& entry : overrides) add_model_reference(entry, used);
    }
  }
  // Sets are copied out before the target changes. If the source has sets for a and b and the
  // target uses a and c, just a is kept; an id without a set is skipped.
  Json retained = Json::object();
  for (const std::string& id : used) {
    if (const Json* set = support::json_member(sets, id)) retained[id] = *set;
  }
  // Erasing by key throws on a Json value that is not an object, so such a target is left as it
  // is.
  if (!target.is_object()) return;
  if (retained.empty()) {
    target.erase("model_lod_sets");
  } else {
    // Replaces whatever sets the target had rather than merging with them.
    target["model_lod_sets"] = std::move(retained);
  }
}

}  // namespace vornakel::validation
