#pragma once
// The router of the local API: matches the method (byte for byte) and the decoded segments and
// runs the handler on the live state. It never commits; the request cycle does.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct LocalApiRoute {
  ProjectSession& session;
  std::string_view method;
  const std::vector<std::string>& segments;
  std::string_view query;
  const Json& body;
  std::optional<std::span<const std::uint8_t>> bytes;
  // `body` itself, where the caller handed it over: a route may take its parts from it.
  Json* owned_body = nullptr;
};

using Handler = Result<Json, CodeMessageError> (*)(const LocalApiRoute& request);
// The handler's answer as compact text (its members limited to `kept`), written from the state
// rather than from a copy.
using TextWriter = Result<void, CodeMessageError> (*)(const LocalApiRoute& request, AnswerMembers kept,
                                                      support::ByteSink& sink);

// A pattern is segments joined by "/": a word matches itself, "*" any one segment.
struct Route {
  std::string_view method;
  std::string_view pattern;
  Handler handler;
  TextWriter writer = nullptr;
  // The request may move scene-library entries beside the project's change (a folder renamed or
  // removed): the request cycle keeps the state from before it, to commit it again should the
  // library's catalog fail to be written after the project's commit.
  bool may_move_library_entries = false;
};

// The first route of the table that takes the method and the segments, or null.
const Route* find_route(std::span<const Route> table, std::string_view method, std::span<const std::string> segments);

// The route of the fixed or the world table a request names, when the world it names (if any)
// is this project's; null for every other request (the avatar-set and scene-library routes
// included).
const Route* find_table_route(const ProjectSession& session, std::string_view method,
                              const std::vector<std::string>& segments);

Result<Json, CodeMessageError> dispatch_local_api_route(ProjectSession& session, std::string_view method,
                                                        const std::vector<std::string>& segments, std::string_view query,
                                                        const Json& body, std::optional<std::span<const std::uint8_t>> bytes);

// The answer of the same dispatch as compact JSON text: a read whose answer is a record of the
// state (a draft's view, a version, a job, a draft's history) is written from the state without
// copying it; every other answer is the text of its value. The bytes are those of writing
// `dispatch_local_api_route`'s answer with, when `kept` is given, the members of an object
// answer that it does not name taken out.
Result<void, CodeMessageError> dispatch_local_api_route_text(ProjectSession& session, std::string_view method,
                                                             const std::vector<std::string>& segments,
                                                             std::string_view query, const Json& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             support::ByteSink& sink, AnswerMembers kept = std::nullopt);
// The same with a body the route may take its parts from (a saved document).
Result<void, CodeMessageError> dispatch_local_api_route_text(ProjectSession& session, std::string_view method,
                                                             const std::vector<std::string>& segments,
                                                             std::string_view query, Json&& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             support::ByteSink& sink, AnswerMembers kept = std::nullopt);

// "ローカル制作で対応していない操作です: " + method + " /" + the segments joined by "/".
CodeMessageError unsupported_local_operation_error(std::string_view method, const std::vector<std::string>& segments);

}  // namespace vornakel::local_authoring
