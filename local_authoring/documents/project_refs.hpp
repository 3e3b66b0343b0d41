#pragma once
// The gate every value passes before it is stored in the project or run: it may refer only to
// avatar sets the project holds and to assets that are ready, unrevoked and present on disk,
// and it must keep the asset kind and effect synchronisation rules.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/core/project_state.hpp"
#include "local_authoring/documents/asset_kind_rules.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::local_authoring {

// The gate's questions on each object of a document, asked while the document check's walk holds
// the object: what it names (asset ids, avatar set ids, whether the avatar set resolution acts on
// it) and the asset kind rules of what it places. The gate takes these answers in place of its
// own walk of the objects where this walk read every one of them.
class DocumentObjectRefs final : public validation::DocumentObjectVisitor {
 public:
  struct Names {
    bool resolves = false;
    std::set<std::string> asset_ids;
    std::set<std::string> set_ids;
  };

  explicit DocumentObjectRefs(const ProjectState& state) : state_(&state) {}
  void visit_object(std::string_view id, const Json& object) override;
  bool take_runs(std::size_t runs) override;
  void visit_object_in_run(std::size_t run, std::string_view id, const Json& object) override;
  // Joins what the runs found: the names are sets and the resolution a yes or no, and the placed
  // objects' message is the first run's that has one.
  void objects_walked() override;

  // Whether the walk read every entry of `objects` (the document's objects, when an object).
  bool read_all_of(const Json* objects) const {
    return walked_ && objects != nullptr && objects->is_object() && visited_ == objects->size();
  }
  Names& names() { return names_; }
  const PlacedObjectsCheck& placed() const { return placed_; }

 private:
  struct Run {
    Names names;
    PlacedObjectsCheck placed{true, std::nullopt};
    std::size_t visited = 0;
  };

  const ProjectState* state_;
  Names names_;
  PlacedObjectsCheck placed_{true, std::nullopt};
  std::size_t visited_ = 0;
  bool walked_ = false;
  std::vector<Run> runs_;
};

// What validation::collect_referenced_avatar_set_ids adds, for a document whose collections
// `texts` holds as they were last written (and nothing changed since): a collection whose text
// holds no `set_id` or `avatar_set_id` member key is not walked.
void collect_referenced_avatar_set_ids(const Json& document, const support::JsonEntryTexts& texts,
                                       std::set<std::string>& ids);

// Changes nothing; the first failure is the answer.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value);
// The same; where the value passes and was read as it is (no avatar set resolved into a copy of
// it), `named` gets the asset ids it names, as the walk of the manifest collects them from a
// document held as a tree.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value,
                                                           std::optional<std::set<std::string>>& named);
// The same where `objects` was shown the objects of `value` by the document check: where it read
// all of them, its answers (taken from it) stand for the gate's own walk of the objects.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& value,
                                                           std::optional<std::set<std::string>>& named,
                                                           DocumentObjectRefs& objects);
// The same answer for a document known to name `asset_ids` (what the walk of the manifest
// collects from it) whose collections `texts` holds as they were last written: what it names is
// taken from those instead of walking it, and only the collections whose text can choose an
// avatar set are walked for one.
// Where the document passes read as it is, `chosen` (when given) gets the avatar set ids it chooses.
Result<void, CodeMessageError> check_document_project_refs(const std::filesystem::path& root, const ProjectState& state,
                                                           const Json& document, const support::JsonEntryTexts& texts,
                                                           const std::set<std::string>& asset_ids,
                                                           std::optional<std::set<std::string>>* chosen = nullptr);

// For each member of a document that is an object, the keys of the entries that changed.
using RewrittenEntries = std::map<std::string, std::vector<std::string>, std::less<>>;
// The gate's answer for `document`, known to name `asset_ids`, which differs from `before` only
// in the entries `rewritten` names, where `before` passed the gate read as it is choosing the
// avatar sets `before_set_ids`, against the same asset and avatar set tables: the rules that
// look at one entry at a time are asked only of the rewritten entries (the others gave them no
// failure), the rest as the gate asks it. On success, the avatar set ids `document` chooses.
// nullopt where the entries alone can't tell: the avatar set resolution would act on the
// document, or a rewritten entry chose an avatar set before.
std::optional<Result<std::set<std::string>, CodeMessageError>> check_rewritten_entries_project_refs(
    const std::filesystem::path& root, const ProjectState& state, const Json& before, const Json& document,
    const RewrittenEntries& rewritten, const std::set<std::string>& before_set_ids,
    const std::set<std::string>& asset_ids);

}  // namespace vornakel::local_authoring
