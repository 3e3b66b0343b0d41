/*
 * Walks the document's ID-keyed catalogs and applies the shared entry rules, then the extra rules
 * for cutins and character templates. The first failure ends the walk.
 */
#include "validation/document_catalogs.hpp"

#include <string_view>

#include "validation/object_rule_seams.hpp"
#include "validation/value_rules.hpp"

namespace vornakel::validation {

RuleResult validate_document_catalogs(const Json& document) {
  static constexpr std::string_view kCatalogs[] = {"scene_presets", "automations", "lua_scripts",
                                                   "character_templates", "handouts", "cutins", "asset_refs"};
  const Json null_value;
  for (std::string_view name : kCatalogs) {
    const Json* catalog = support::json_member(document, name);
    // Each catalog is required: a missing one fails, while an empty {} passes.
    if (!catalog || !catalog->is_object()) return rule_failure(std::string(name) + "はID辞書です");
    for (auto it = catalog->begin(); it != catalog->end(); ++it) {
      const Json& entry = it.value();
      // The dictionary key is the reference: an entry without an id passes, but one stored under
      // "a" with the id "b" fails.
      if (const std::string* id = support::json_string_member(entry, "id"); id && *id != it.key()) {
        return rule_failure(std::string(name) + "のID不一致");
      }
      const Json* audience = support::json_member(entry, "audience");
      // An absent audience is passed on as null, so the value rule decides both cases.
      TRY(validate_audience_value(audience ? *audience : null_value));
      if (name == "cutins") {
        TRY(validate_presentation_values(entry));
      } else if (name == "character_templates") {
        TRY(validate_character_privacy_settings(entry));
        TRY(validate_sort_status_id(entry));
      }
    }
  }
  return {};
}

}  // namespace vornakel::validation
