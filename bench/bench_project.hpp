#pragma once
// A project folder for the benchmarks, made through the local API: a world of `objects` objects
// whose draft carries `history` earlier edits and whose project holds `versions` saved versions.
// The edits and versions go through the route handler under one lock with one commit at the
// end, so that making a large project does not commit it once per edit.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench_world.hpp"
#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/clock.hpp"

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

// What a benchmark round's requests leave in the project that no request takes back: the
// operation entries (one per operation id, kept so that a replay answers as the first call did)
// and the active draft's revision, entity revisions, edit history, redo and operation log. Noted
// before a round's requests; `take_back`, once the round's floor is measured, puts them back as
// they were in an untimed commit made as the program makes one that leaves every draft's
// document alone, so that every round starts from the same project.
class RoundStart {
 public:
  explicit RoundStart(const local_authoring::ProjectSession& session) : draft_id_(session.state.active_draft_id) {
    for (const auto& [key, entry] : session.state.save_operations.items()) operation_keys_.insert(key);
    if (const Json* draft = support::json_member(session.state.drafts, draft_id_))
      for (const char* name : kDraftMembers)
        if (const Json* value = support::json_member(*draft, name)) draft_members_[name] = *value;
  }

  void take_back(local_authoring::ProjectSession& session) const {
    namespace la = local_authoring;
    const auto lock = la::lock_project_session(session);
    Json* draft = support::json_member(session.state.drafts, draft_id_);
    if (!lock || draft == nullptr || session.state.active_draft_id != draft_id_) std::abort();
    for (auto entry = session.state.save_operations.begin(); entry != session.state.save_operations.end();)
      entry = operation_keys_.contains(entry.key()) ? std::next(entry) : session.state.save_operations.erase(entry);
    for (const char* name : kDraftMembers) {
      if (const Json* value = support::json_member(draft_members_, name))
        (*draft)[name] = *value;
      else
        draft->erase(name);
    }
    la::DraftFacts facts = session.draft_memory.begin(session.known_files);
    facts.keep_checked();
    facts.keep_asset_ids(draft_id_, session.known_files);
    const la::DraftMemory::CommitTexts texts = la::DraftMemory::prepare_commit(facts, session.state.drafts, draft_id_);
    if (!la::commit_project_session(session, support::SystemClock::instance(), texts.asset_ids, texts.uses)) std::abort();
    session.draft_memory.commit(std::move(facts), session.known_files, draft_id_, std::nullopt);
  }

 private:
  static constexpr const char* kDraftMembers[] = {"draft_revision", "entity_revisions", "history", "redo", "operations"};

  std::string draft_id_;
  std::set<std::string> operation_keys_;
  Json draft_members_ = Json::object();
};

// What the store must do for any read of an open project: take the project's lock, ask the
// folder watch whether anything happened since the last request and whether the root still
// leads to the folder watched, and drop the lock, as a read that finds the files unchanged does.
// Seconds; the session must have served a request before.
inline double read_lock_seconds(local_authoring::ProjectSession& session) {
  if (session.lock_file == nullptr || !session.files_watch.watch) std::abort();
  const auto start = std::chrono::steady_clock::now();
  {
    auto lock = local_authoring::ProjectLock::try_lock(session.lock_file, support::LockMode::exclusive);
    if (!lock) std::abort();
    (void)session.files_watch.unchanged_since_look(session.root);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vornakel::bench
