#pragma once
// A project folder for the benchmarks, made through the local API: a world of `objects` objects
// whose draft carries `history` earlier edits and whose project holds `versions` saved versions.
// The edits and versions go through the route handler under one lock with one commit at the
// end, so that making a large project does not commit it once per edit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/project_summary.hpp"

namespace vornakel::bench {

inline std::vector<std::string> path_segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t at = 1;
  while (at < path.size()) {
    const std::size_t slash = path.find('/', at);
    out.push_back(path.substr(at, slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return out;
}

inline Json rename_batch(const std::string& operation_id, const std::string& name) {
  return Json{{"operation_id", operation_id},
              {"type", "edit.batch"},
              {"payload", {{"operations", Json::array({{{"type", "object.rename"},
                                                         {"target_object_id", "object.floor"},
                                                         {"name", name}}})}}},
              {"preconditions", Json::array()}};
}

// Fills the freshly created project of `session`; returns the id of the first saved version
// (empty without versions). `next_id` hands out operation ids that never repeat.
template <class NextId>
std::string fill_bench_project(local_authoring::ProjectSession& session, std::size_t objects, std::size_t history,
                               std::size_t versions, NextId next_id) {
  namespace la = local_authoring;
  const std::string world = "/api/worlds/" + la::open_project_world_id(session).value();
  const std::string draft = world + "/drafts/" + session.state.active_draft_id;
  const auto must = [&](std::string_view method, const std::string& path, const Json& body) {
    auto reply = la::local_api_request(session, method, path, body, std::nullopt);
    if (!reply) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), reply.error().to_string().c_str());
      std::abort();
    }
    return std::move(*reply);
  };
  const Json got = must("GET", draft, nullptr);
  must("POST", draft + "/save",
       Json{{"operation_id", next_id()}, {"mode", "update"}, {"expected_draft_revision", got["draft_revision"]},
            {"document", world_document(objects)}});
  const auto lock = la::lock_project_folder(session.root).value();
  const std::vector<std::string> commands = path_segments(draft.substr(4) + "/commands");
  for (std::size_t i = 0; i < history; ++i) {
    const std::string id = next_id();
    if (!la::dispatch_local_api_route(session, "POST", commands, "", rename_batch(id, "floor " + id), std::nullopt))
      std::abort();
  }
  const std::vector<std::string> save = path_segments(world.substr(4) + "/versions");
  for (std::size_t i = 0; i < versions; ++i) {
    const Json body{{"draft_id", session.state.active_draft_id},
                    {"draft_revision", session.state.drafts[session.state.active_draft_id]["draft_revision"]},
                    {"name", "saved " + std::to_string(i)}};
    if (!la::dispatch_local_api_route(session, "POST", save, "", body, std::nullopt)) std::abort();
  }
  if (!la::commit_project_transaction(session.root, session.state)) std::abort();
  return versions > 0 ? session.state.versions.begin().key() : std::string();
}

// What the store must do for any read of an open project: take the project's lock, ask the
// folder watch whether anything happened since the last request, and drop the lock, as a read
// that finds the files unchanged does. Seconds; the session must have served a request before.
inline double read_lock_seconds(local_authoring::ProjectSession& session) {
  if (session.lock_file == nullptr || !session.files_watch.watch) std::abort();
  const auto start = std::chrono::steady_clock::now();
  {
    auto lock = local_authoring::ProjectLock::try_lock(session.lock_file, support::LockMode::exclusive);
    if (!lock) std::abort();
    (void)session.files_watch.watch->unchanged();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vornakel::bench
