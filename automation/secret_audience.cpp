/*
 * Both tests come down to one pointer check in which null means public, so an absent `audience`
 * needs no special case.
 */
#include "automation/secret_audience.hpp"

namespace vornakel::automation {

bool is_secret_audience(const Json* audience) {
  if (!audience) return false;
  const std::string* scope = support::json_string_member(*audience, "scope");
  return scope && *scope != "all";
}

bool has_secret_audience(const Json& value) { return is_secret_audience(support::json_member(value, "audience")); }

}  // namespace vornakel::automation
