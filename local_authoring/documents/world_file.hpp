#pragma once
// "world.json": the public, hand-editable rendering of the project's world (name, settings and
// the document being worked on), derived from the state at every commit.
#include "local_authoring/core/project_state.hpp"
#include "support/clock.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "support/result.hpp"
#include "validation/edited_document_rules.hpp"

namespace vornakel::local_authoring {

// The content of world.json for the state.
Json world_file_value(const ProjectState& state);
// json_equal(file, world_file_value(state)), without building the value.
bool world_file_value_equal(const Json& file, const ProjectState& state);
// The same content written as the file's text, without building the value. `document_text` is
// the text a writer of the state file captured of `world_file_document(state)`: when it holds
// that very document it is moved into place instead of being written again. `document_texts`,
// when given, are the entry texts the state file was just written through for that document:
// it is written from them moved to this file's depth as it goes, with no copy kept at that
// depth (and `document_text` is not looked at).
Result<void, support::OsError> write_world_file(const ProjectState& state, support::ByteSink& sink,
                                                const support::JsonTextCapture* document_text = nullptr,
                                                support::JsonEntryTexts* document_texts = nullptr);
// The document world.json shows, where it lives in the state (the active draft's, or the
// mirrored version's); nullptr when the file shows the starter document.
const Json* world_file_document(const ProjectState& state);

// The version whose document the world files show when a project created for a pulled web
// version has no drafts: the greatest (created_at, id). nullptr when there is none.
const Json* mirrored_source_version(const ProjectState& state);

// The checks every incoming document passes: it reads as a world document (else
// `invalid_request` with the reader's text), then the document rules and the compile check of
// its Lua scripts (`invalid_document` / `invalid_lua`, passed on unchanged). A document held as
// its text (support/json_kept_text.hpp) is checked from the text as parse_world_document_text does.
Result<void, CodeMessageError> parse_world_document(const Json& document);
// The same answer for the document a text holds, read entry by entry: no tree of the whole
// document is built, only each object's in turn and an index of what the later rules read.
Result<void, CodeMessageError> parse_world_document_text(std::string_view text);
// The same checks on the document world.json holds; a refusal keeps its code and says the file,
// the draft the document was to go into (`draft`, when there is one) and what to do.
Result<void, CodeMessageError> parse_world_file_document(const Json& document, const Json* draft);
// The same answer for a document that differs by `edit` from one that passed those checks: what
// the edit wrote and whatever it can affect is read, and the whole checks run only to give the
// error of a document they refuse.
Result<void, CodeMessageError> parse_world_document(const Json& document, const validation::DocumentEdit& edit);

// A world's settings: an object whose only member `dice_system` is 1 to 128 bytes of ASCII
// letters, digits, ".", "_", ":" and "-".
Result<void, CodeMessageError> read_world_dice_system(const Json& settings);

// A fresh state (generation 0, one active draft) from a world file and a manifest's `assets`
// member (null when absent).
Result<ProjectState, CodeMessageError> project_state_from_world_files(
    const Json& world_value, const Json& manifest_assets,
    const support::Clock& clock = support::SystemClock::instance(),
    support::RandomSource& random = support::OsRandomSource::instance());

}  // namespace vornakel::local_authoring
