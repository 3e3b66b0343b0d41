#pragma once
// Work on a session state in place that is put back when it is refused. A copy of the whole
// state for every operation costs the document, the base document and every receipt; this keeps
// every other top-level member as it was and leaves in place those the work cannot have written
// when it is refused.
#include "support/json.hpp"

namespace vornakel::domain {

class StateRollback {
 public:
  // `keep_document`: the work never writes "document". `keep_receipts`: "operations" is written,
  // if at all, only once nothing can refuse any more. "base_document" is never written.
  StateRollback(Json& state, bool keep_document, bool keep_receipts);
  StateRollback(const StateRollback&) = delete;
  StateRollback& operator=(const StateRollback&) = delete;
  // Puts the state back unless the work was settled.
  ~StateRollback();

  // The state before the work, as the steps that compare before and after read it: every member
  // but those left in place, and of a document left in place the stored items' objects.
  const Json& before() const { return before_; }
  // The work stood.
  void settle() { settled_ = true; }

 private:
  bool kept_in_place(std::string_view key) const;

  Json& state_;
  const bool keep_document_;
  const bool keep_receipts_;
  Json before_ = Json::object();
  bool settled_ = false;
};

}  // namespace vornakel::domain
