#pragma once
// The single door of the local API. Every request is normalised and matched against the route
// table, and its route's declaration says what the cycle does: a route of the running preview
// runs in the preview's own step; every other runs under the project lock: reload (only what
// changed on disk), dispatch, then commit or undo, then the extra file the route names and the
// effects that belong only to a committed request. A failed request is undone by reading the
// state files again, which are unchanged until the commit. An exception met on the way (a
// stored value of a kind no reader expected) answers `internal_error` and is undone like any
// failure.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/text_pieces.hpp"

namespace vornakel::local_authoring {

struct LocalApiPath {
  std::vector<std::string> segments;  // percent-decoded, none empty
  // A view of the path given, which outlives this.
  std::string_view query;  // after the first "?", undecoded
};

// "/api/x" and "/x" name the same path; "//…", a "#" anywhere and an empty or relative path
// are refused, as are bad percent escapes and segments that do not decode to UTF-8.
Result<LocalApiPath, CodeMessageError> normalize_local_api_path(std::string_view path);
Result<std::string, CodeMessageError> percent_decode_path_segment(std::string_view segment);

Result<Json, CodeMessageError> local_api_request(ProjectSession& session, std::string_view method, std::string_view path,
                                                 const Json& body, std::optional<std::span<const std::uint8_t>> bytes);
// The same request answering the compact JSON text of its answer (the same bytes): a read of a
// stored record (a draft's view, a version, a job, a draft's history) is written straight from
// the state, without a copy of the record taken first. With `kept`, an object answer is written
// with only the members it names (the bytes of the answer with the others erased).
Result<std::string, CodeMessageError> local_api_request_text(ProjectSession& session, std::string_view method,
                                                             std::string_view path, const Json& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             AnswerMembers kept = std::nullopt);
// The same with a body the request may take its parts from instead of copying them (a saved
// document goes into its draft as it came).
Result<std::string, CodeMessageError> local_api_request_text(ProjectSession& session, std::string_view method,
                                                             std::string_view path, Json&& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             AnswerMembers kept = std::nullopt);
// The same text in pieces, none copied into a larger one as the answer grows (a large answer
// handed on as it is written, such as a draft's view for a capture).
Result<support::TextPieces, CodeMessageError> local_api_request_text_pieces(
    ProjectSession& session, std::string_view method, std::string_view path, Json&& body,
    std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept = std::nullopt);

}  // namespace vornakel::local_authoring
