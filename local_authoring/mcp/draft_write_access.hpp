#pragma once
// Which drafts of the selected project this connection may edit. Kept in memory only, for one
// connection, and emptied whenever another project is selected.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

// The user's choice for AI edits: edit the draft itself, or a working copy of it.
enum class DraftEditMode { overwrite, copy };

std::string_view draft_edit_mode_name(DraftEditMode mode);

// "overwrite" or "copy", or an object with one member named after one of them; nothing else.
std::optional<DraftEditMode> read_draft_edit_mode_json(const Json& value);

struct DraftWriteAccess {
  std::set<std::string> writable;  // drafts given to this connection
  // Copied sources, each to its working copy once one exists (none while there is none).
  std::map<std::string, std::optional<std::string>, std::less<>> copies;
  // Drafts this connection made (created, saved as new, working copies, the first draft of a
  // project it created) and versions it saved: under the default "copy" the only ones it may
  // delete. A draft given for overwriting is not among them: editing is not deleting.
  std::set<std::string> made_drafts;
  std::set<std::string> saved_versions;
  DraftEditMode default_mode = DraftEditMode::overwrite;

  // Forgets every draft; the default mode stays.
  void clear();
};

// Not a copied source, and either the default is "overwrite" or the draft was given.
bool draft_is_writable(const DraftWriteAccess& access, std::string_view draft_id);
// Deletion asks nothing of write access: under the default "overwrite" every draft and version
// of the selected project may be deleted, under the default "copy" only those this connection
// made.
bool draft_is_deletable(const DraftWriteAccess& access, std::string_view draft_id);
bool version_is_deletable(const DraftWriteAccess& access, std::string_view version_id);
// Records a draft this connection made and gives it for writing.
void record_made_draft(DraftWriteAccess& access, const std::string& draft_id);

// The draft to edit, or none when a new working copy must be made (the draft then becomes a
// copied source without a copy).
std::optional<std::string> choose_edit_target(DraftWriteAccess& access, const std::string& draft_id,
                                              std::optional<DraftEditMode> requested);
void record_working_copy(DraftWriteAccess& access, const std::string& source_id, const std::string& copy_id);
void claim_draft_for_overwrite(DraftWriteAccess& access, const std::string& draft_id);
void grant_draft_write(DraftWriteAccess& access, const std::string& draft_id);
void forget_deleted_draft(DraftWriteAccess& access, const std::string& draft_id);
// Drops traces of drafts for which `exists` is false: drafts the project no longer holds.
void prune_draft_write_access(DraftWriteAccess& access, const std::function<bool(const std::string&)>& exists);

}  // namespace vornakel::local_authoring::mcp
