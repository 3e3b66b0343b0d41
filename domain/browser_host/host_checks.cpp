#include "domain/browser_host/host_checks.hpp"

#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

DomainError items_not_supported() { return domain_error("UNKNOWN_COMMAND", "未対応のアイテム操作です"); }

bool any_area_content(const Json& state) {
  const Json& document = member_or_null(state, "document");
  const Json& automations = member_or_null(document, "automations");
  if (automations.is_object())
    for (const auto& [id, automation] : automations.items())
      if (automation_has_area_trigger(automation)) return true;
  for (const Json* objects : {&member_or_null(document, "objects"), &member_or_null(state, "runtime_spawned")})
    if (objects->is_object())
      for (const auto& [id, object] : objects->items())
        if (object_is_area_volume(object)) return true;
  const Json& presets = member_or_null(document, "scene_presets");
  if (presets.is_object())
    for (const auto& [id, preset] : presets.items()) {
      const Json& overrides = member_or_null(preset, "object_overrides");
      if (!overrides.is_object()) continue;
      for (const auto& [object_id, value] : overrides.items())
        if (object_is_area_volume(value)) return true;
    }
  return false;
}

}  // namespace

DomainResult<Json> handle_item_command(const CommandContext& context) {
  (void)context;
  return std::unexpected(items_not_supported());
}

DomainResult<void> forbid_changes_to_stored_items(const Json& before, const Json& after) {
  const Json& items = member_or_null(before, "items");
  if (!items.is_object()) return {};
  const Json& objects_before = member_or_null(member_or_null(before, "document"), "objects");
  const Json& objects_after = member_or_null(member_or_null(after, "document"), "objects");
  const Json& runtime_before = member_or_null(before, "runtime_objects");
  const Json& runtime_after = member_or_null(after, "runtime_objects");
  auto unchanged = [&](const std::string& id) {
    return support::json_equal(member_or_null(objects_before, id), member_or_null(objects_after, id)) &&
           support::json_equal(member_or_null(runtime_before, id), member_or_null(runtime_after, id));
  };
  for (const auto& [key, item] : items.items()) {
    bool same = unchanged(key);
    const Json& ids = member_or_null(item, "object_ids");
    if (ids.is_array())
      for (const Json& id : ids)
        if (const std::string* text = support::json_string(id)) same = same && unchanged(*text);
    if (!same)
      return std::unexpected(domain_error("FORBIDDEN", "収納中のアイテムは変更できません。先に取り出してください"));
  }
  return {};
}

bool reconcile_runtime_objects(Json& state) { return !any_area_content(state); }

DomainResult<void> reclaim_items_of_departing_participant(Json& state) {
  const Json& items = member_or_null(state, "items");
  if (!items.is_object()) return {};
  const Json& participants = member_or_null(state, "participants");
  bool to_collect = false;
  for (const auto& [key, item] : items.items()) {
    if (!item.is_object()) continue;
    const std::string* owner = string_member(item, "owner_participant_id");
    if (owner == nullptr || owner->empty())
      return std::unexpected(domain_error("INVALID_ITEM_STATE", "アイテムの参加者IDが不正です"));
    const Json& record = member_or_null(participants, *owner);
    if (!record.is_object() || member_is_true(record, "removed") || member_is_true(record, "banned") ||
        member_equals_text(record, "role", "spectator"))
      to_collect = true;
  }
  // Putting an item back into the world is the item handling's own work.
  if (to_collect) return std::unexpected(items_not_supported());
  return {};
}

bool automation_has_area_trigger(const Json& automation) {
  if (!automation.is_object() || member_is_false(automation, "enabled")) return false;
  const Json& trigger = member_or_null(automation, "trigger");
  return trigger.is_object() &&
         (member_equals_text(trigger, "type", "area.entered") || member_equals_text(trigger, "type", "area.exited"));
}

bool object_is_area_volume(const Json& object) {
  if (!object.is_object()) return false;
  if (member_is_true(member_or_null(member_or_null(object, "components"), "collision"), "is_trigger")) return true;
  return member_equals_text(object, "kind", "volume") || member_equals_text(object, "kind", "trigger");
}

}  // namespace vornakel::domain
