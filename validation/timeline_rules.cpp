/*
 * Checks a timeline action and flattens it into a list of pointers to the actions inside it.
 * validate_timeline tests the steps in turn and, once their times are known to be in order, hands
 * the action to validate_timeline_display_sync. That pass splits the steps into groups of equal
 * time and, where a step asks to be aligned, has check_timeline_display_alignment judge the group
 * before it. The first broken rule ends the check with its message.
 */
#include "validation/timeline_rules.hpp"

#include "validation/value_rules.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;

constexpr const char* kWaitMessage = "表示を合わせる設定は、前の操作から待ち時間がある操作に指定してください。";
constexpr const char* kBooleanMessage = "表示を合わせる設定にはtrueかfalseを指定してください。";
constexpr const char* kAlignmentMessage = "表示を合わせるには、直前の時刻に画面エフェクトの再生を1つ指定してください。";

bool is_timeline_start(const Json& action) {
  const std::string* type = support::json_string_member(action, "type");
  return type && *type == "timeline.start";
}

bool plays_effect(const Json* step) {
  const Json* action = json_member(*step, "action");
  if (!action || !action->is_object()) return false;
  const std::string* type = support::json_string_member(*action, "type");
  return type && *type == "effect.play";
}

const Json* sync_value(const Json* step) { return json_member(*step, "sync_with_previous_effect"); }

}  // namespace

Result<std::vector<const Json*>, std::string> validate_timeline(const Json& action) {
  std::vector<const Json*> actions{&action};
  // Any other action comes back as a list of one, with none of its own rules tested here.
  if (!action.is_object() || !is_timeline_start(action)) return actions;
  const Json* steps = json_member(action, "steps");
  if (!steps || !steps->is_array() || steps->empty() || steps->size() > max_timeline_steps) {
    return std::unexpected("timelineは1〜128段階です");
  }
  std::uint64_t previous = 0;
  for (const Json& step : *steps) {
    const Json* at = json_member(step, "at_ms");
    std::optional<std::uint64_t> at_ms;
    // A float is refused even when it is whole: 1000 passes, 1000.0 does not.
    if (at && !at->is_number_float()) at_ms = support::json_u64(*at);
    if (!step.is_object() || !at_ms || *at_ms > max_timeline_at_ms) {
      return std::unexpected("timeline時刻は0〜24時間の整数msです");
    }
    // Equal times are accepted, which is what lets steps form a group: 0, 500, 500 passes, while
    // 0, 500, 400 fails at the third step.
    if (*at_ms < previous) return std::unexpected("timelineは時刻順に並べてください");
    const Json* step_action = json_member(step, "action");
    const std::string* type = step_action ? support::json_string_member(*step_action, "type") : nullptr;
    if (!type) return std::unexpected("timelineのActionが必要です");
    // The whole prefix is barred, so the returned list needs no second level.
    if (type->starts_with("timeline.")) return std::unexpected("timelineを入れ子にはできません");
    actions.push_back(step_action);
    previous = *at_ms;
  }
  TRY(validate_timeline_display_sync(action));
  return actions;
}

RuleResult validate_timeline_display_sync(const Json& action) {
  if (!is_timeline_start(action)) return {};
  const Json* steps = json_member(action, "steps");
  if (!steps || !steps->is_array()) return {};
  // Time groups: runs of neighbouring steps with equal at_ms values.
  std::vector<std::vector<const Json*>> groups;
  const Json* previous_at = nullptr;
  // Stands in for a missing at_ms. It is declared outside the loop because previous_at may still
  // point to it on the next step.
  const Json null_value;
  for (const Json& step : *steps) {
    const Json* at = json_member(step, "at_ms");
    if (!at) at = &null_value;
    if (groups.empty() || !support::json_equal(*previous_at, *at)) groups.emplace_back();
    groups.back().push_back(&step);
    previous_at = at;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& group = groups[g];
    for (std::size_t i = 0; i < group.size(); ++i) {
      const Json* sync = sync_value(group[i]);
      if (!sync || sync->is_null()) continue;
      // This test must precede get_ref, which throws when the value is of another type.
      if (!sync->is_boolean()) return rule_failure(kBooleanMessage);
      if (!sync->get_ref<const Json::boolean_t&>()) continue;
      // With times 0, 500, 500 only the second step may ask for alignment. Testing g == 0 here
      // also keeps groups[g - 1] below in range.
      if (g == 0 || i != 0) return rule_failure(kWaitMessage);
      auto aligned = check_timeline_display_alignment(groups[g - 1]);
      if (!aligned) return rule_failure(std::move(aligned).error());
    }
  }
  return {};
}

Result<std::string, std::string> check_timeline_display_alignment(std::span<const Json* const> group) {
  // The group's size means that no effect has been found yet, so an empty group is refused too.
  std::size_t found = group.size();
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (!plays_effect(group[i])) continue;
    if (found != group.size()) return std::unexpected(kAlignmentMessage);
    found = i;
  }
  if (found == group.size()) return std::unexpected(kAlignmentMessage);
  // plays_effect has already found an object under "action" for this step, so the pointer is not
  // null.
  const std::string* asset_id = support::json_string_member(*json_member(*group[found], "action"), "asset_id");
  if (!asset_id || asset_id->empty()) return std::unexpected(kAlignmentMessage);
  return *asset_id;
}

}  // namespace vornakel::validation
