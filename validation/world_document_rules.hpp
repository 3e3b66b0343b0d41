#pragma once
// Whether a whole world document may be stored, imported or run: the document rules in their
// fixed order, ending with the typed reading of the whole value.
#include <cstddef>
#include <string_view>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "validation/rule_result.hpp"

namespace vornakel::validation {

inline constexpr std::size_t max_document_objects = 10'000;

RuleResult validate_world_document(const Json& document);

// What a caller asks of every object of a document while the whole check holds it: the objects
// are the bulk of a document, and a second walk of them costs its reads of memory again. The
// objects are visited once each, in key order, as the check reads them; `objects_walked` follows
// the last of them, which every check that passes reaches (one that fails may stop earlier).
// A visitor that takes runs is shown the objects on several threads at once instead: `runs` runs
// of consecutive objects, numbered in key order, each on a thread of its own through
// visit_object_in_run, and objects_walked, once all have ended, joins what the runs found in
// their order. A check that fails may have shown any of the objects.
class DocumentObjectVisitor {
 public:
  virtual void visit_object(std::string_view id, const Json& object) = 0;
  virtual void objects_walked() = 0;
  // Whether the visitor takes `runs` runs; without, every object goes through visit_object on
  // the check's own thread.
  virtual bool take_runs(std::size_t /*runs*/) { return false; }
  virtual void visit_object_in_run(std::size_t /*run*/, std::string_view id, const Json& object) {
    visit_object(id, object);
  }

 protected:
  ~DocumentObjectVisitor() = default;
};

// The same check of a document whose `feature_declarations` are first set to the capabilities it
// requires (collect_required_capabilities), as an edit leaves them, also where it fails; the
// objects are walked once for both, and for `objects` when given.
RuleResult validate_world_document_declaring_features(Json& document, DocumentObjectVisitor* objects = nullptr);

// The same check with the typed reading of the whole value taken first: the reader's text where
// the document does not read as a typed world document (protocol::parse_world_document_json),
// else the rules' answer. The objects are visited once for both.
Result<RuleResult, std::string> validate_world_document_types_first(const Json& document);

// The checks of a document held as its text (as the project file writes it): the answers
// validate_world_document and validate_world_document_types_first give for the value the text
// reads to, found without building that value. The text is read member by member and the objects
// entry by entry, each entry dropped once an index holds what the later rules read of it (and
// read again from the text where a rule looks into it whole). A text that does not read as JSON
// gives the reader's refusal. `catalogs`, when given, receives the document's top-level members
// other than its objects (an empty map stands for objects that are a map): the scripts a caller
// compiles, say.
Result<RuleResult, support::JsonReadError> validate_world_document_text(std::string_view text);
Result<Result<RuleResult, std::string>, support::JsonReadError> validate_world_document_text_types_first(
    std::string_view text, Json* catalogs = nullptr);

}  // namespace vornakel::validation
