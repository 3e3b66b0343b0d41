#pragma once
// The whole state of one project folder apart from the asset files and the two world files,
// kept in ".vornakel/project.json". Typed at its top level only: the records in its tables are
// JSON value trees that the code owning each kind of record reads and writes by key.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "local_authoring/core/staged_file.hpp"
#include "local_authoring/core/version_list_texts.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

// Fields in declaration order, which is also the order they are written in and the order of
// the array form (the record's table is in the source). Each table is a JSON object keyed by
// record id (operation key for `save_operations`); objects keep their keys in byte order.
struct ProjectState {
  std::uint32_t format_version = 1;
  std::uint64_t generation = 0;
  Json world = Json::object();
  std::string active_draft_id;
  Json drafts = Json::object();
  Json versions = Json::object();
  bool mirror_versions = false;
  Json assets = Json::object();
  Json prefabs = Json::object();
  Json avatar_sets = Json::object();
  std::set<std::string> folders;
  Json jobs = Json::object();
  Json save_operations = Json::object();
  // Not part of the file: the texts reads answer the version lists from (memory only, filled by
  // the reads that write them; whoever removes or replaces a version record forgets them).
  mutable VersionListTexts version_texts;
};

// Writes all 13 members in declaration order in the project file layout (keeping the text of
// the value `capture` names, if any; the documents `entry_texts` names through their texts).
Result<void, support::OsError> write_project_state(const ProjectState& state, support::ByteSink& sink,
                                                   support::JsonTextCapture* capture = nullptr,
                                                   std::span<const support::JsonEntryTextsUse> entry_texts = {});

// Reads the record from the value tree the file was read into. Failures are `invalid_json`
// with the reader's text (no position: the text was already parsed).
Result<ProjectState, CodeMessageError> read_project_state_json(const Json& value);
// The same, taking the tables out of `value` instead of copying them.
Result<ProjectState, CodeMessageError> read_project_state_json(Json&& value);

// Saved versions never change, so the state holds each version's document as the text the
// project file holds it in (support/json_kept_text.hpp), read once and copied by every commit.
// The path of those documents in the file:
inline constexpr std::string_view kKeptVersionDocumentPath[] = {"versions", "*", "document"};
// Nor does a model's collision shape, the bulk of its asset record (hundreds of kilobytes of
// numbers): it is held as its text too, read so and made so by the commit that first writes it.
inline constexpr std::string_view kKeptCollisionShapePath[] = {"assets", "*", "metadata", "collision"};
inline constexpr support::JsonKeptPath kProjectStateKeptPaths[] = {kKeptVersionDocumentPath, kKeptCollisionShapePath};
// Every asset record's collision shape (an object) not yet held as its text becomes that text,
// so that this commit and every later one copies it.
void keep_collision_shape_texts(Json& assets);
// A version's document as a value held where a version's document stands in the state (its
// collections copied from `texts`, the entry texts of a draft's document as the files hold it,
// when given).
Json kept_version_document(const Json& document, const support::JsonEntryTexts* texts = nullptr);
// The tree of a version record's document (null when it has none), for code that looks inside it.
Result<Json, CodeMessageError> version_document_tree(const Json& version);

// Adds the path and each of its ancestors ("a/b/c" adds "a/b" and "a"); the empty path adds nothing.
void insert_folder_with_ancestors(std::set<std::string>& folders, std::string_view path);

}  // namespace vornakel::local_authoring
