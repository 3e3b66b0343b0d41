#pragma once
// The router of the local API: one table of every route, matched on the method (byte for byte)
// and the decoded segments, each row naming its handler and what the request cycle does for it
// (its lock, whether it commits, the extra file it writes, how it is rolled back). The router
// runs the handler on the live state; it never commits, the request cycle does.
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

// Who holds the project lock while the handler runs.
enum class RouteLock : std::uint8_t {
  // The request cycle: it locks, reloads what changed on disk, refuses a request naming a
  // damaged draft, then runs the handler.
  project,
  // The running preview's own step (`run_local_preview_step`): it locks and brings the preview in
  // step with the project files; the cycle takes no lock and commits nothing.
  preview,
};

// A file outside the project written once the project's commit stands.
enum class RouteExtraFile : std::uint8_t {
  none,
  // The scene library's catalog, when the handler left a library store whose entries it moved
  // (a folder renamed or removed) in the session.
  library_catalog,
};

// How the project is put back.
enum class RouteRollback : std::uint8_t {
  // A failed request is undone by reading the files again, which nothing changes before the
  // commit: no copy of the state is kept.
  reread_files,
  // The state from before the handler is kept as well: should the extra file fail to be written
  // after the project's commit, the project is committed again as it was.
  restore_state_before,
};

// What the request cycle does for a route, beside running its handler.
struct RouteCycle {
  RouteLock lock = RouteLock::project;
  // A successful request is committed; else nothing of the project is written.
  bool commits = false;
  RouteExtraFile extra_file = RouteExtraFile::none;
  RouteRollback rollback = RouteRollback::reread_files;
};

inline constexpr RouteCycle kProjectRead{};
inline constexpr RouteCycle kProjectCommit{.commits = true};
inline constexpr RouteCycle kProjectCommitWithLibraryCatalog{.commits = true,
                                                             .extra_file = RouteExtraFile::library_catalog,
                                                             .rollback = RouteRollback::restore_state_before};
inline constexpr RouteCycle kPreviewStep{.lock = RouteLock::preview};

// One row of the route table. The method "*" takes any method. A pattern is words joined by "/":
// a word matches the segment equal to it, "*" any one segment, "{world}" any one segment that
// must then be the open world's id (else the answer is `not_found`), and a last "**" any number
// of segments, none included. The rows that end a family with "*" and "**" are its refusals.
struct Route {
  std::string_view method;
  std::string_view pattern;
  RouteCycle cycle;
  Handler handler;
  TextWriter writer = nullptr;
};

// The route of the table a request takes, and where its path names the world.
struct RouteMatch {
  const Route* route = nullptr;
  // The index of the segment "{world}" matched, if the pattern has one.
  std::optional<std::size_t> world_segment;
};

// The first row of the local API's table that takes the method and the segments: never without
// a route, since the table's last row takes every request. Only the path is looked at, so the
// match is known before the lock is taken; the open world's id is held against it when the
// route runs.
RouteMatch find_local_api_route(std::string_view method, std::span<const std::string> segments);

// Every row of that table, in the order it is matched.
std::span<const Route> local_api_routes();

// Runs the matched route's handler on the live state. On the project's lock a request that
// names a damaged draft is refused first, then one whose world is not the open one. The preview
// step's routes take neither the query nor the bytes.
Result<Json, CodeMessageError> run_local_api_route(const RouteMatch& match, ProjectSession& session,
                                                   std::string_view method, const std::vector<std::string>& segments,
                                                   std::string_view query, const Json& body,
                                                   std::optional<std::span<const std::uint8_t>> bytes);

// The answer of the same run as compact JSON text: a read whose answer is a record of the
// state (a draft's view, a version, a job, a draft's history) is written from the state without
// copying it; every other answer is the text of its value. The bytes are those of writing
// `run_local_api_route`'s answer with, when `kept` is given, the members of an object answer
// that it does not name taken out. `owned`: `body` itself where the caller handed it over (a
// route may take its parts from it, a saved document), else null.
Result<void, CodeMessageError> run_local_api_route_text(const RouteMatch& match, ProjectSession& session,
                                                        std::string_view method,
                                                        const std::vector<std::string>& segments,
                                                        std::string_view query, const Json& body, Json* owned,
                                                        std::optional<std::span<const std::uint8_t>> bytes,
                                                        support::ByteSink& sink, AnswerMembers kept = std::nullopt);

// `run_local_api_route` of the route the request takes.
Result<Json, CodeMessageError> dispatch_local_api_route(ProjectSession& session, std::string_view method,
                                                        const std::vector<std::string>& segments, std::string_view query,
                                                        const Json& body, std::optional<std::span<const std::uint8_t>> bytes);

// "ローカル制作で対応していない操作です: " + method + " /" + the segments joined by "/".
CodeMessageError unsupported_local_operation_error(std::string_view method, const std::vector<std::string>& segments);

}  // namespace vornakel::local_authoring
