#pragma once
// POST worlds/<w>/drafts/<d>/commands: the route where world editing applies a draft command.
// The route table takes the handler from here.
#include <cstdint>
#include <optional>
#include <string_view>

#include "local_authoring/api/draft_commands.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

using DraftCommandHandler = Result<Json, CodeMessageError> (*)(ProjectSession& session, std::string_view draft_id,
                                                               const Json& body, std::optional<std::uint64_t> since);

inline constexpr DraftCommandHandler kDraftCommandHandler = &handle_draft_command;

}  // namespace vornakel::local_authoring
