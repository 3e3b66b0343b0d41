#include "domain/admission/draft_operation.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "domain/editing/edit_batch.hpp"
#include "domain/editing/history.hpp"
#include "domain/editing/lease_commands.hpp"
#include "domain/editing/undo_redo.hpp"
#include "domain/admission/admission.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/judged_reading.hpp"
#include "domain/leases/leases.hpp"
#include "domain/session/state_access.hpp"
#include "protocol/commands/draft_payload_reader.hpp"

namespace vornakel::domain {

namespace {

bool may_edit(const Json& draft, std::string_view actor) {
  if (member_equals_text(draft, "owner", actor)) return true;
  const Json& editors = member_or_null(draft, "editors");
  if (!editors.is_array()) return false;
  for (const Json& editor : editors)
    if (const std::string* text = support::json_string(editor); text != nullptr && *text == actor) return true;
  return false;
}

// Drafts only hold timed leases; anything else left in the map is dropped with the lapsed ones.
void prune_leases(Json& draft, std::int64_t now) {
  Json& leases = draft["leases"];
  if (!leases.is_object()) {
    leases = Json::object();
    return;
  }
  std::vector<std::string> gone;
  for (const auto& [key, lease] : leases.items()) {
    auto expiry = lease_expiry(lease);
    if (!expiry || !*expiry || **expiry <= now) gone.push_back(key);
  }
  for (const std::string& key : gone) leases.erase(key);
}


// The way back for a command that works on the draft in place. The document, and for an edit the
// entity revisions (one entry per entity once the draft was saved whole), are put back from the
// command's own record of the entries it wrote; the draft's other members apart from the history
// and the operation log are small (names, counters, leases, redo stacks) and are kept whole. The
// history and the operation log are written only once the command cannot fail.
class DraftUndo {
 public:
  // `edit`: the command raises revisions only through the document's record (a lease command
  // may run automations, which raise them on their own).
  DraftUndo(const Json& draft, bool edit)
      : document_in_place_(member_or_null(draft, "document").is_object()),
        revisions_in_place_(edit && document_in_place_ && member_or_null(draft, "entity_revisions").is_object()) {
    for (const auto& [key, value] : draft.items())
      if (!kept_in_place(key)) members_.emplace_back(key, value);
  }
  DocumentUndo* document() { return document_in_place_ ? &document_ : nullptr; }
  Json written_part(const Json& draft) const {
    const Json& document = member_or_null(draft, "document");
    return document_in_place_ ? document_.written_part(document) : document;
  }
  // After the command stood: the texts of what it wrote go.
  void forget_written_texts(support::JsonEntryTexts& texts) const {
    if (document_in_place_)
      document_.forget_written_texts(texts);
    else
      texts.clear();
  }

  void restore(Json& draft) && {
    if (document_in_place_)
      if (Json* document = support::json_member(draft, "document")) document_.restore(*document);
    if (revisions_in_place_) document_.restore_revisions(draft);
    std::vector<std::string> added;
    for (const auto& [key, value] : draft.items()) {
      if (kept_in_place(key)) continue;
      bool known = false;
      for (const auto& member : members_) known = known || member.first == key;
      if (!known) added.push_back(key);
    }
    for (const std::string& key : added) draft.erase(key);
    for (auto& [key, value] : members_) draft[key] = std::move(value);
  }

 private:
  bool kept_in_place(std::string_view key) const {
    return key == "history" || key == "operations" || (key == "document" && document_in_place_) ||
           (key == "entity_revisions" && revisions_in_place_);
  }

  bool document_in_place_;
  bool revisions_in_place_;
  DocumentUndo document_;
  std::vector<std::pair<std::string, Json>> members_;
};

using DraftPayload = decltype(DraftCommandReading::payload);

template <class R>
const PayloadReading<R>& payload_reading(const DraftPayload& payload) {
  return std::get<PayloadReading<R>>(payload);
}

DomainResult<Json> run_draft_command(Json& draft, std::string_view actor, const DraftCommandReading& command,
                                     std::int64_t now, support::RandomSource& random, DocumentUndo* undo,
                                     bool known_valid, validation::DocumentObjectVisitor* whole_check_objects) {
  using protocol::DraftOperationType;
  prune_leases(draft, now);
  if (!member_or_null(draft, "redo").is_object()) draft["redo"] = Json::object();
  const Json participant = draft_participant(actor);
  const DraftOperationType type = command.envelope.operation.type;
  switch (type) {
    case DraftOperationType::edit_batch:
      return apply_edit_batch(draft, actor, payload_reading<protocol::EditBatch>(command.payload), participant, now,
                              random, undo, known_valid, &command.operations, whole_check_objects);
    case DraftOperationType::edit_undo:
    case DraftOperationType::edit_redo:
      return apply_undo_redo(draft, actor, type == DraftOperationType::edit_redo, participant, now, undo, known_valid,
                             whole_check_objects);
    case DraftOperationType::lease_acquire:
      return acquire_edit_lease(draft, participant, payload_reading<protocol::LeaseAcquire>(command.payload), now,
                                random);
    case DraftOperationType::lease_renew:
      return renew_edit_lease(draft, participant, payload_reading<protocol::LeaseToken>(command.payload), now);
    case DraftOperationType::lease_release:
      return release_edit_lease(draft, participant, payload_reading<protocol::LeaseToken>(command.payload), now);
  }
  return std::unexpected(domain_error("UNKNOWN_COMMAND", "未対応の制作コマンドです"));
}

// Where the envelope's reader reads a draft operation's payload: the payload as sent, which the
// readings refer to, and the reading made of it.
struct PayloadPlace {
  const Json* sent;
  DraftPayload* reading;
};

// An operation's payload, read once: by its record's reader, whose refusal is the envelope's, and
// judged by the record's rules from that reading; an operation that carries nothing is only read.
template <class R>
protocol::codec::ReadResult<void> read_operation_payload(protocol::codec::Input& in, const PayloadPlace& place) {
  if constexpr (std::is_same_v<R, protocol::Empty>) {
    R nothing;
    TRY(protocol::codec::Codec<R>::read(in, nothing));
    *place.reading = std::monostate{};
  } else {
    static_assert(RuleJudgedRecord<R>, "a draft operation's record has rules (VORNAKEL_RULES)");
    *place.reading = TRY(read_judged_payload<R>(in, *place.sent));
  }
  return {};
}

protocol::codec::ReadResult<void> read_draft_payload(protocol::DraftOperationType type, protocol::codec::Input& in,
                                                     void* context) {
  const PayloadPlace& place = *static_cast<const PayloadPlace*>(context);
  switch (type) {
#define VORNAKEL_DRAFT_OPERATION_READING(enumerator, wire_name, Record) \
  case protocol::DraftOperationType::enumerator: return read_operation_payload<protocol::Record>(in, place);
    VORNAKEL_DRAFT_OPERATION_TYPES(VORNAKEL_DRAFT_OPERATION_READING)
#undef VORNAKEL_DRAFT_OPERATION_READING
  }
  return {};
}

}  // namespace

protocol::codec::ReadResult<DraftCommandReading> read_draft_command(const Json& sent) {
  DraftCommandReading read;
  PayloadPlace place{&member_or_null(sent, "payload"), &read.payload};
  read.envelope = TRY(protocol::read_draft_command_json(sent, protocol::DraftPayloadReader{&read_draft_payload, &place}));
  if (auto* batch = std::get_if<PayloadReading<protocol::EditBatch>>(&read.payload))
    read.operations = read_batch_operations(batch->record, member_or_null(*place.sent, "operations"));
  return read;
}

Json draft_participant(std::string_view actor) {
  return Json{{"id", actor}, {"identity_id", actor}, {"role", "gm"},
              {"capabilities", Json::array({"session_editor", "source_editor"})}};
}

DomainResult<Json> apply_draft_operation(Json& draft, std::string_view actor, const Json& sent,
                                         const DraftCommandReading& command, std::int64_t now,
                                         support::RandomSource& random, DraftDocumentMemory* memory,
                                         validation::DocumentObjectVisitor* whole_check_objects) {
  if (!may_edit(draft, actor)) return std::unexpected(domain_error("FORBIDDEN", "Draftの編集権限が必要です"));
  const std::string& operation_id = *TRY(require_text(&command.envelope.operation_id, "operation_id"));
  const std::string key = std::string(actor) + ":" + operation_id;
  if (const Json* recorded = support::json_member(member_or_null(draft, "operations"), key)) {
    if (!support::json_equal(member_or_null(*recorded, "command"), sent))
      return std::unexpected(domain_error("OPERATION_MISMATCH", "操作IDが再利用されています"));
    return member_or_null(*recorded, "ack");
  }
  // The envelope's rule, as for a session operation: each entry needs its texts by name (an
  // entry the reader took in the array form has none). A stale entry tells the editor to read
  // the draft again.
  const std::vector<protocol::Precondition>* preconditions =
      command.envelope.preconditions ? &*command.envelope.preconditions : nullptr;
  if (auto checked = check_operation_preconditions(draft, preconditions); !checked) {
    if (checked.error().code != "conflict") return std::unexpected(std::move(checked).error());
    return std::unexpected(
        domain_error("REVISION_CONFLICT", "対象が別の操作で変更されています。下書きを読み直してから編集し直してください"));
  }

  // The command works on the draft itself: a copy of a draft costs its whole document and
  // history, while the undo record costs what the command wrote.
  const protocol::DraftOperationType type = command.envelope.operation.type;
  const bool lease = protocol::is_lease_operation(type);
  DraftUndo undo(draft, !lease);
  const bool known_valid = memory != nullptr && memory->known_valid;
  auto result = run_draft_command(draft, actor, command, now, random, undo.document(), known_valid, whole_check_objects);
  if (!result) {
    std::move(undo).restore(draft);
    if (memory != nullptr) memory->known_valid = false;
    return std::unexpected(std::move(result).error());
  }
  if (memory != nullptr && memory->texts != nullptr) undo.forget_written_texts(*memory->texts);
  // Edits and their replays end with the document check; a lease command leaves the document as it was.
  if (!lease && memory != nullptr) {
    memory->known_valid = true;
    memory->written = undo.written_part(draft);
  }
  const std::uint64_t revision = lease
                                     ? read_counter(member_or_null(draft, "draft_revision"))
                                     : bump_json_counter(draft, "draft_revision");
  Json ack{{"operation_id", operation_id}, {"draft_revision", revision}, {"result", std::move(*result)}};
  Json& operations = draft["operations"];
  if (!operations.is_object()) operations = Json::object();
  operations[key] = Json{{"command", sent}, {"ack", ack}, {"at", time_value(now)}};
  return ack;
}

}  // namespace vornakel::domain
