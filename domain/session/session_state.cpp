/*
 * Checks world documents in two steps, the document rules and then the compilation of their Lua
 * scripts, and resets the status of a restored session. The entry points differ in how the
 * document is read, but share the script step. After an edit a narrower check of what the edit
 * names is tried first, and the whole check runs only where that one does not pass.
 */
#include "domain/session/session_state.hpp"

#include "automation/lua_sandbox.hpp"
#include "domain/session/edited_document_check.hpp"
#include "domain/session/state_access.hpp"
#include "domain/session/state_rollback.hpp"
#include "validation/world_document_rules.hpp"

#include <string_view>
#include <unordered_set>

namespace vornakel::domain {

namespace {

// The scripts in key order; the document rules have refused a "lua_scripts" that is no object.
// Compiling gives the same answer for the same text, so a source that compiled once (copies of
// one script are common) is not compiled again.
DomainResult<void> compile_check_document_scripts(const Json& document) {
  // The views point into the document's own strings, so the document must not change while the
  // loop runs.
  std::unordered_set<std::string_view> compiled;
  // A missing "lua_scripts" reads as null, which has no elements, so such a document passes.
  for (const Json& script : member_or_null(document, "lua_scripts")) {
    const std::string* source = string_member(script, "source");
    const std::string_view text = source ? std::string_view(*source) : std::string_view();
    if (compiled.contains(text)) continue;
    if (auto checked = automation::compile_check_lua_source(text); !checked)
      return std::unexpected(domain_error_with_code("invalid_lua", checked.error()));
    // Only a source that compiled gets here, as the first failure ends the check.
    compiled.insert(text);
  }
  return {};
}

}  // namespace

DomainResult<void> validate_document_with_lua(const Json& document) {
  if (auto rules = validation::validate_world_document(document); !rules)
    return std::unexpected(domain_error_with_code("invalid_document", rules.error()));
  return compile_check_document_scripts(document);
}

DomainResult<void> validate_document_with_lua_declaring_features(Json& document,
                                                                validation::DocumentObjectVisitor* objects) {
  if (auto rules = validation::validate_world_document_declaring_features(document, objects); !rules)
    return std::unexpected(domain_error_with_code("invalid_document", rules.error()));
  return compile_check_document_scripts(document);
}

Result<DomainResult<void>, std::string> validate_document_with_lua_types_first(const Json& document) {
  const validation::RuleResult rules = TRY(validation::validate_world_document_types_first(document));
  // Wrapped as the inner result: the outer error is kept for a document that does not read as
  // typed.
  if (!rules) return DomainResult<void>(std::unexpected(domain_error_with_code("invalid_document", rules.error())));
  return compile_check_document_scripts(document);
}

Result<DomainResult<void>, std::string> validate_document_text_with_lua_types_first(std::string_view text) {
  // Filled by the reader with what the script check needs, since no tree of the whole document
  // exists here.
  Json catalogs;
  auto checked = validation::validate_world_document_text_types_first(text, &catalogs);
  // Two refusals become the outer text: this one for text that is not JSON, and the next line's
  // for a document of the wrong types.
  if (!checked) return std::unexpected(checked.error().to_string());
  const validation::RuleResult rules = TRY(std::move(*checked));
  if (!rules) return DomainResult<void>(std::unexpected(domain_error_with_code("invalid_document", rules.error())));
  return compile_check_document_scripts(catalogs);
}

bool document_passes_after_edit(const Json& document, const validation::DocumentEdit& edit) {
  // What only the whole check follows may have made scripts that no entry of the edit names.
  if (edit.whole) return validate_document_with_lua(document).has_value();
  if (!validation::passes_after_edit(document, edit)) return false;
  const Json& scripts = member_or_null(document, "lua_scripts");
  for (const std::string& id : edit.lua_scripts) {
    const Json* script = support::json_member(scripts, id);
    // A script the edit names but the document no longer holds was removed, so there is nothing to
    // compile.
    if (script == nullptr) continue;
    const std::string* source = string_member(*script, "source");
    if (!automation::compile_check_lua_source(source ? *source : std::string())) return false;
  }
  return true;
}

DomainResult<void> validate_document_after_edit(const Json& document, const validation::DocumentEdit& edit) {
  if (document_passes_after_edit(document, edit)) return {};
  // The quick check gives only yes or no. The whole check finds the error to report, and its
  // answer is the one that counts, even if it passes.
  return validate_document_with_lua(document);
}

bool reset_restored_session_status(Json& state) {
  if (!state.is_object()) return false;
  // Comes before the preview test, so previews lose their checkpoints too while keeping their
  // status.
  const bool had_checkpoints = state.erase("checkpoints") > 0;
  if (member_is_true(state, "preview_only")) return had_checkpoints;
  if (member_equals_text(state, "status", "archived") || member_equals_text(state, "status", "closed")) {
    member_for_write(state, "status") = "paused";
    return true;
  }
  // A "paused" state without checkpoints gives false; a "closed" one has already given true above.
  return had_checkpoints;
}

}  // namespace vornakel::domain
