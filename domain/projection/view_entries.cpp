/*
 * Reduces stored records to what a client is sent, and gathers the asset ids a view names.
 * Playback entries are cut down by lists of permitted keys, so a field missing from those lists
 * does not reach the client. Objects are resolved and checked against the viewer before their id
 * and name are given out. Settings and revisions fall back to a default or a count when the stored
 * value is unusable. The functions share no mutable state: each works from its arguments, and the
 * asset walk adds to the caller's set.
 */
#include "domain/projection/view_entries.hpp"

#include <array>

#include "domain/participants/audiences.hpp"
#include "domain/objects/object_tree.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"
#include "support/utf8.hpp"
#include "validation/markdown/handout_markdown.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::domain {

namespace {

// One list serves the entry itself, its "parameters" and its "content", so a key added here is let
// through in all three places.
constexpr std::array<std::string_view, 42> scalar_animation_keys = {
    "kind",          "preset",          "clip",           "speed",         "amplitude",    "loop",
    "persistent",    "one_shot",        "playing",        "started_at",    "started_at_ms", "loop_disabled_at",
    "elapsed_ms",    "offset_ms",       "remaining_ms",   "due_at",        "duration_ms",  "duration",
    "asset_id",      "image_asset_id",  "audio_asset_id", "volume",        "fade_ms",      "fade_started_at",
    "fade_from_volume", "text",         "body",           "subtitle",      "title",        "name",
    "count",         "seed",            "range",          "color",         "opacity",      "fade_in_ms",
    "fade_out_ms",   "stopping",        "stop_elapsed_ms", "scale",        "position",     "easing"};
constexpr std::array<std::string_view, 4> transform_keys = {"position", "rotation", "scale", "opacity"};
// Picked only at the top level of an entry; the same keys inside "parameters" or "content" are
// dropped.
constexpr std::array<std::string_view, 5> entry_identity_keys = {"id", "event_id", "target_object_id", "scene_id",
                                                                 "scope"};

// Needs at least one character after the prefix: "u_a" passes with size 3, "u_" fails. The
// explicit ASCII ranges keep the result independent of the locale.
bool is_custom_parameter_name(std::string_view key) {
  if (key.size() < 3 || key.size() > 64 || !key.starts_with("u_")) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// The leading underscore matters: "image_asset_id" matches but plain "asset_id" does not, so the
// asset walk compares that key separately.
bool ends_with_asset_id(std::string_view key) { return key.ends_with("_asset_id"); }

}  // namespace

bool is_hex_colour(const Json& value) { return validation::is_hex_color_string(value); }

// Only a member that is itself an object is refused: {"scale": 2} is kept and {"scale": {"x": 2}}
// is not. Arrays pass whole, whatever they contain, and a null member stays as null.
Json pick_scalar_keys(const Json& value, std::span<const std::string_view> keys) {
  Json out = Json::object();
  if (!value.is_object()) return out;
  for (std::string_view key : keys)
    if (const Json* member = support::json_member(value, key); member != nullptr && !member->is_object())
      out[std::string(key)] = *member;
  return out;
}

Json project_animation_entry(const Json& entry) {
  Json out = pick_scalar_keys(entry, scalar_animation_keys);
  out.update(pick_scalar_keys(entry, entry_identity_keys));
  // An object here is narrowed to the transform keys, while a number, string, array or null is
  // passed on unchanged.
  for (const char* key : {"from", "to", "transform"})
    if (const Json* value = support::json_member(entry, key))
      out[key] = value->is_object() ? pick_scalar_keys(*value, transform_keys) : *value;
  if (const Json& parameters = member_or_null(entry, "parameters"); parameters.is_object()) {
    Json kept = pick_scalar_keys(parameters, scalar_animation_keys);
    // Custom names are open-ended, so their values are restricted instead: "u_speed": 3 is kept,
    // "u_label": "hi" is dropped.
    for (const auto& [key, value] : parameters.items())
      if (is_custom_parameter_name(key) && (value.is_number() || is_hex_colour(value))) kept[key] = value;
    out["parameters"] = std::move(kept);
  }
  if (const Json& content = member_or_null(entry, "content"); content.is_object())
    out["content"] = pick_scalar_keys(content, scalar_animation_keys);
  return out;
}

std::optional<Json> project_visible_object(const Json& state, const Json& viewer, std::string_view object_id) {
  auto resolved = resolve_effective_object(state, object_id);
  if (!resolved || !resolved->is_object()) return std::nullopt;
  Json probe = std::move(*resolved);
  // The visibility check receives the audience at the top of the record, so it is lifted out of
  // the components first. Without one there, null replaces whatever audience the top level had.
  probe["audience"] = member_or_null(member_or_null(member_or_null(probe, "components"), "visibility"), "audience");
  if (!resource_visible_to_participant(state, "object", probe, viewer)) return std::nullopt;
  const std::string* name = string_member(probe, "name");
  // Trimming only decides whether the name is blank; a name such as " Gate " is returned with its
  // spaces.
  const bool named = name != nullptr && !support::trim_unicode_white_space(*name).empty();
  return Json{{"id", object_id}, {"name", named ? *name : std::string(object_id)}};
}

Json project_settings_view(const Json& state) {
  const Json& settings = member_or_null(state, "settings");
  const std::string* dice = string_member(settings, "dice_system");
  const std::string* mode = string_member(settings, "voice_mode");
  const bool known_mode = mode != nullptr && (*mode == "off" || *mode == "proximity" || *mode == "group");
  const std::optional<bool> nameplates = support::json_bool(member_or_null(settings, "show_nameplates"));
  return support::JsonObjectBuilder()
      .add("dice_system", dice != nullptr && !dice->empty() ? *dice : std::string("DiceBot"))
      .add("show_nameplates", nameplates.value_or(true))
      .add("voice_mode", known_mode ? *mode : std::string("off"))
      .take();
}

DomainResult<std::uint64_t> participant_operation_revision(const Json& state, const Json& participant) {
  const std::string id = *TRY(require_string_field(participant, "id"));
  // A stored 0 counts as a revision and is returned; only a missing or unconvertible value leads
  // to counting the receipts.
  if (auto stored = support::json_u64(member_or_null(member_or_null(state, "participant_operation_revisions"), id)))
    return *stored;
  return count_participant_receipts(member_or_null(state, "operations"), id);
}

void collect_view_asset_ids(const Json& value, std::set<std::string>& ids) {
  // Not the document walk of validation: a view never holds source tables, and an empty id in
  // an "asset_ids" list is still a reference the client resolves.
  if (value.is_array()) {
    for (const Json& element : value) collect_view_asset_ids(element, ids);
    return;
  }
  if (!value.is_object()) return;
  for (const auto& [key, member] : value.items()) {
    if (key == "asset" || key == "asset_id" || key == "asset_ref" || ends_with_asset_id(key)) {
      // Only text ends the handling here. An object under "asset" falls through to the recursive
      // walk below, so {"asset": {"asset_id": "a1"}} still yields "a1".
      if (const std::string* text = support::json_string(member)) {
        if (!text->empty()) ids.insert(*text);
        continue;
      }
    }
    if (key == "body") {
      if (const std::string* text = support::json_string(member))
        ids.merge(validation::collect_markdown_image_asset_ids(*text));
    } else if (key == "asset_ids") {
      if (member.is_array())
        for (const Json& element : member)
          if (const std::string* text = support::json_string(element)) ids.insert(*text);
    } else {
      collect_view_asset_ids(member, ids);
    }
  }
}

}  // namespace vornakel::domain
