#pragma once
// The one door through which a command changes a draft of the local project: the author's right,
// replay by operation id, optimistic preconditions, lease upkeep, then the command on a working
// copy that replaces the draft only when the command succeeds.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/session/domain_error.hpp"
#include "domain/session/payload_rules.hpp"
#include "protocol/commands/session_command.hpp"
#include "protocol/payloads/command_payloads.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/random.hpp"
#include "validation/world_document_rules.hpp"

namespace vornakel::domain {

// {"id", "identity_id": actor, "role": "gm", "capabilities": ["session_editor", "source_editor"]}.
Json draft_participant(std::string_view actor);

// What the caller remembers of the draft's document from one command to the next (memory only).
struct DraftDocumentMemory {
  // Whether the document is known to pass the whole document check: an edit then checks what it
  // wrote. Set when the command's check passed, cleared when it failed; a replay, a lease command
  // and a refused precondition leave it as it was.
  bool known_valid = false;
  // The caller's texts of the document's collection entries as they were before the command, or
  // null: a command that succeeds drops those it wrote (all of them when it could not track its
  // writes); a failed one leaves the document, and so the texts, as they were.
  support::JsonEntryTexts* texts = nullptr;
  // After a successful edit, what it wrote (`DocumentUndo::written_part`; the whole document when
  // its writes could not be tracked); left alone by a replay and a lease command.
  Json written;
};

namespace draft_reading {
// The reading of each record a draft operation carries through its rules; nothing of the empty one.
template <class R>
using ReadingOf = std::conditional_t<std::is_same_v<R, protocol::Empty>, std::monostate, PayloadReading<R>>;
template <class Records>
struct Readings;
template <class... Rs>
struct Readings<std::variant<Rs...>> {
  using type = std::variant<ReadingOf<Rs>...>;
};
}  // namespace draft_reading

// A draft command as its gate read it, once: the envelope's typed reading, where the envelope's
// reader read the payload by the operation's record and the record's rules (a batch's, a
// lease's) judged it from that one reading, their answers going beyond the reader's (an empty
// list, an empty token, a lease named by a null). The envelope's operation holds no record of the
// payload: its one reading is `payload`. An undo or redo carries nothing. The payload readings
// refer to the command as sent, which outlives them.
struct DraftCommandReading {
  protocol::DraftCommand envelope;
  draft_reading::Readings<protocol::DraftOperationPayload>::type payload;
  // A batch's operations, each judged from the record the envelope's reader read of it (the
  // batch's reading keeps no records of them); they refer to the command as sent.
  std::vector<EditOperationRead> operations;
};
// The reading of `sent`, or the reader's refusal (its `to_string()` is the text the gate of a
// session command gives).
protocol::codec::ReadResult<DraftCommandReading> read_draft_command(const Json& sent);

// The acknowledgement {"operation_id", "draft_revision", "result"}; the draft is unchanged on
// failure and on a replay. `command` is the caller's one reading of `sent` (read_draft_command),
// whose refusal the caller answered; `sent` is kept in the operation log as it came and is what a
// replay is compared with. `memory`, when given, is read and brought up to date as it says.
// `whole_check_objects`, when given, is shown the document's objects by an edit whose check is
// the whole document check (as where `memory` does not know the document to pass it); where such
// an edit succeeds, that walk read the objects it left.
DomainResult<Json> apply_draft_operation(Json& draft, std::string_view actor, const Json& sent,
                                         const DraftCommandReading& command, std::int64_t now,
                                         support::RandomSource& random = support::OsRandomSource::instance(),
                                         DraftDocumentMemory* memory = nullptr,
                                         validation::DocumentObjectVisitor* whole_check_objects = nullptr);

}  // namespace vornakel::domain
