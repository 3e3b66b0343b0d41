#include "domain/editing/document_check_scope.hpp"

namespace vornakel::domain {

namespace {

// The scopes that live, the newest first (each names the one before it).
thread_local DocumentCheckScope* newest_scope = nullptr;

}  // namespace

DocumentCheckScope::DocumentCheckScope(const Json& state, bool known_valid)
    : state_(&state), known_valid_(known_valid), enclosing_(newest_scope) {
  newest_scope = this;
}

DocumentCheckScope::~DocumentCheckScope() { newest_scope = enclosing_; }

DocumentCheckScope* DocumentCheckScope::on(const Json& state) {
  for (DocumentCheckScope* scope = newest_scope; scope != nullptr; scope = scope->enclosing_)
    if (scope->state_ == &state) return scope;
  return nullptr;
}

}  // namespace vornakel::domain
