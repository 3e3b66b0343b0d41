#pragma once
// Routes over a text the window is writing, which change nothing and commit nothing: the compile
// check of one Lua script on demand, and a handout's Markdown read as the session draws it.
#include <string>

#include "local_authoring/api/route_table.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// POST lua-scripts/compile-check, body {"source": text}: {"passed": true}, or {"passed": false,
// "message": the check's error text (the document check's own), "line": the source line it
// names, when it names one}.
Result<Json, CodeMessageError> check_lua_script_source(const LocalApiRoute& request);

// POST markdown/view, body {"text": text}: the view of markdown_view.hpp.
Result<Json, CodeMessageError> view_markdown_text(const LocalApiRoute& request);

}  // namespace vornakel::local_authoring
