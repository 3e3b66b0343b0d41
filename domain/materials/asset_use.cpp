/*
 * Decides whether a participant may bring the assets named in a changed JSON value into the
 * session. check_value_asset_use walks the new value beside the old one and sends ids that were
 * not there before to check_asset_source, which asks the catalog for owner, builtin mark and
 * session scope. Material textures, panorama backgrounds and effects are also checked for the
 * right kind of asset. The first refusal ends the walk, and nothing is written to the state.
 */
#include "domain/materials/asset_use.hpp"

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "domain/materials/material_textures.hpp"
#include "domain/session/services/asset_choice.hpp"
#include "domain/session/state_access.hpp"
#include "validation/references/asset_references.hpp"

namespace vornakel::domain {
namespace {

using support::json_member;
using support::json_string;
using support::json_string_member;

// Lives at namespace scope because old_element returns a reference to it.
const Json null_value;

DomainError kind_error(std::string message) { return domain_error("INVALID_ASSET_KIND", message); }

// "icon_asset_id" counts through its ending; "asset_ids" does not and has its own branch in the
// walk.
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
  // Elements with an id are paired by it, so reordering a list makes no asset look new; an unknown
  // id pairs with null, and the assets below it count as new.
  if (const std::string* id = json_string_member(element, "id"); id && element.is_object()) {
    for (const Json& candidate : old_value)
      if (const std::string* other = json_string_member(candidate, "id"); other && candidate.is_object() && *other == *id)
        return candidate;
    return null_value;
  }
  // Without an id the position decides: turning [a, b] into [x, a, b] compares a with the old b.
  return index < old_value.size() ? old_value[index] : null_value;
}

}  // namespace

// An empty id means no asset and passes. Otherwise the record must belong to the identity or be
// builtin, and a session_scope, where set, must equal this session's id even for the owner's own
// asset.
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

// Without a catalog in the state there is nothing to test against and the id passes; with one, an
// id it lacks is refused.
DomainResult<void> check_effect_asset(const Json& state, std::string_view asset_id) {
  const Json* catalog = json_member(state, "_asset_use_sources");
  if (!catalog || !catalog->is_object()) return {};
  return check_effect_source_kind(member_or_null(*catalog, asset_id));
}

DomainResult<void> check_material_asset_kinds(const Json& catalog, const Json& material) {
  if (auto message = check_material_texture_kinds(material, catalog)) return std::unexpected(kind_error(*message));
  return {};
}

// An id already in place is not asked about again, so an unrelated edit isn't refused for an asset
// its editor doesn't own.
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

  // Ids from the old body and the old asset_ids form one set, so an image moved from one to the
  // other isn't new: an old body showing "a" and new asset_ids ["a"] pass.
  std::set<std::string> previous;
  if (const std::string* body = json_string_member(old_value, "body"))
    previous = validation::collect_markdown_image_asset_ids(*body);
  if (const Json& ids = member_or_null(old_value, "asset_ids"); ids.is_array())
    for (const Json& id : ids)
      if (const std::string* text = json_string(id)) previous.insert(*text);

  // An id the catalog lacks is skipped here and left to the source check in the loop below.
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
      // The keys are the asset ids here; their entries are not walked.
      if (child.is_object())
        for (const auto& [id, entry] : child.items())
          if (!json_member(old_child, id)) TRY(check_asset_source(state, catalog, identity_id, id));
    } else if (key == "model_lod_sets") {
      if (child.is_object()) {
        // The new base ids are asked about first, all of them, and then the sets are walked as
        // ordinary values.
        for (const auto& [base, set] : child.items())
          if (!json_member(old_child, base)) TRY(check_asset_source(state, catalog, identity_id, base));
        for (const auto& [base, set] : child.items())
          TRY(check_value_asset_use(state, catalog, identity_id, member_or_null(old_child, base), set));
      }
    } else if (key == "_asset_use_sources" || key == "_avatar_set_sources") {
      // Source records, not chosen assets: walking them would test the ids they mention as if
      // newly used.
      continue;
    } else {
      TRY(check_value_asset_use(state, catalog, identity_id, old_child, child));
    }
  }
  return {};
}

}  // namespace vornakel::domain
