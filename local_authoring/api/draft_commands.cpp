#include "local_authoring/api/draft_commands.hpp"

#include <string>

#include "domain/authoring/editing/draft_operation.hpp"
#include "local_authoring/api/api_error.hpp"
#include "local_authoring/api/api_values.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "protocol/commands/session_command.hpp"

namespace vornakel::local_authoring {

Result<Json, CodeMessageError> handle_draft_command(ProjectSession& session, std::string_view draft_id,
                                                    const Json& body) {
  // The typed reading is a gate only; world editing works on the body as sent.
  if (auto parsed = protocol::parse_draft_command_json(body); !parsed)
    return std::unexpected(invalid_request_error(parsed.error()));
  const Json* payload = support::json_member(body, "payload");
  TRY(check_document_project_refs(session, payload != nullptr ? *payload : Json(nullptr)));
  Json* draft = support::json_member(session.state.drafts, draft_id);
  if (draft == nullptr) return std::unexpected(not_found_error());
  bool known_valid = draft_known_checked(session, draft_id);
  auto ack = domain::apply_draft_operation(*draft, local_author_identity, body,
                                           static_cast<std::int64_t>(now_unix_millis()),
                                           support::OsRandomSource::instance(), &known_valid);
  // Until this request's commit stands, the draft counts as checked for no one.
  session.checked_draft.reset();
  if (known_valid) session.checked_draft = CheckedDraft{std::string(draft_id), std::nullopt};
  if (!ack) return std::unexpected(api_error_from_domain(ack.error()));
  session.state.active_draft_id = std::string(draft_id);
  return std::move(*ack);
}

}  // namespace vornakel::local_authoring
