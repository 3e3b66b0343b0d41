#pragma once
// Where a caller keeps a state between commands (the host) and knows whether its document passed
// the whole document check and was not written since: while a scope lives on a state, an edit
// batch applied to that state checks only what it wrote when the scope says the document is known
// to pass, and tells the scope when its check passed, so the caller may know it for the next one.
#include "support/json.hpp"

namespace vornakel::domain {

class DocumentCheckScope {
 public:
  DocumentCheckScope(const Json& state, bool known_valid);
  DocumentCheckScope(const DocumentCheckScope&) = delete;
  DocumentCheckScope& operator=(const DocumentCheckScope&) = delete;
  ~DocumentCheckScope();

  // The scope that lives on `state`; nullptr when none does.
  static DocumentCheckScope* on(const Json& state);
  bool known_valid() const { return known_valid_; }
  // An edit's document check on the state passed (the command may still fail after it).
  bool passed() const { return passed_; }
  void mark_passed() { passed_ = true; }

 private:
  const Json* state_;
  bool known_valid_;
  bool passed_ = false;
  DocumentCheckScope* enclosing_;
};

}  // namespace vornakel::domain
