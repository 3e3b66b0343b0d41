#pragma once
// Public and secret: an audience object whose `scope` is a string other than "all" is secret;
// no audience, a non-object, a missing or non-string scope and "all" are public.
#include "support/json.hpp"

namespace vornakel::automation {

bool is_secret_audience(const Json* audience);
// The `audience` member of `value` (an event, a script, a character, a status).
bool has_secret_audience(const Json& value);

}  // namespace vornakel::automation
