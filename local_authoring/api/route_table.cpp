#include "local_authoring/api/route_table.hpp"

#include <algorithm>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/api/asset_routes.hpp"
#include "local_authoring/api/automation_preview_route.hpp"
#include "local_authoring/api/draft_command_route.hpp"
#include "local_authoring/api/draft_follow.hpp"
#include "local_authoring/api/local_preview.hpp"
#include "local_authoring/api/text_routes.hpp"
#include "local_authoring/api/drafts.hpp"
#include "local_authoring/api/versions.hpp"
#include "local_authoring/api/world_routes.hpp"
#include "local_authoring/assets/asset_policy.hpp"
#include "local_authoring/editing/draft_save.hpp"
#include "local_authoring/editing/resource_deletion.hpp"
#include "local_authoring/core/listing.hpp"
#include "local_authoring/library/avatar_sets.hpp"
#include "local_authoring/library/prefabs.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "local_authoring/project/damaged_drafts.hpp"

namespace vornakel::local_authoring {

namespace {

// The records of a table answered as they are stored.
Result<void, CodeMessageError> write_record_list(const Json& table, support::ByteSink& sink) {
  return write_compact_table(table, sink, [&](const Json& record) { return write_compact_answer(record, sink); });
}

// A stored record answered as it is.
Result<void, CodeMessageError> write_record(const Json& table, std::string_view id, AnswerMembers kept,
                                            support::ByteSink& sink) {
  return write_compact_answer(*TRY(find_record(table, id)), sink, kept);
}

// The view of the draft a write made or changed, written from the state. The write may have
// changed the document, so no kept entry texts stand in for it.
Result<void, CodeMessageError> write_written_draft(const LocalApiRoute& r, Result<std::string, CodeMessageError> draft_id,
                                                   AnswerMembers kept, support::ByteSink& sink) {
  if (!draft_id) return std::unexpected(std::move(draft_id).error());
  return write_draft_view(r.session.state, *draft_id, sink, kept);
}

bool matches(const Route& route, std::string_view method, std::span<const std::string> segments) {
  if (route.method != method) return false;
  std::string_view rest = route.pattern;
  for (const std::string& segment : segments) {
    if (rest.empty()) return false;
    const std::size_t slash = rest.find('/');
    const std::string_view word = rest.substr(0, slash);
    if (word != "*" && word != segment) return false;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return rest.empty();
}

Result<Json, CodeMessageError> ok(Json value) { return value; }

// For a request that changes no draft's document: what the session knows of the active draft
// (its check, its entry texts, the asset ids it names) stays current once the commit stands.
void keep_draft_facts(ProjectSession& session) {
  session.draft_facts.keep_asset_ids(session.state.active_draft_id, session.known_files);
  session.draft_facts.keep_checked();
}

// A list of draft records, or the world summary that holds one, with the damaged drafts marked.
Result<Json, CodeMessageError> with_draft_problems(const ProjectSession& session, Result<Json, CodeMessageError> answer) {
  if (!answer) return answer;
  if (Json* drafts = answer->is_array() ? &*answer : support::json_member(*answer, "drafts")) mark_damaged_drafts(session, *drafts);
  return answer;
}

// Routes that need no world id; segments from the first.
const Route kFixedRoutes[] = {
    {"GET", "worlds", [](const LocalApiRoute& r) { return ok(world_list(r.session.state)); }},
    {"GET", "characters", [](const LocalApiRoute&) { return ok(local_characters()); }},
    {"GET", "dice-systems", [](const LocalApiRoute&) { return ok(local_dice_systems()); }},
    {"GET", "dice/systems", [](const LocalApiRoute&) { return ok(local_dice_systems()); }},
    {"GET", "auth/me", [](const LocalApiRoute&) { return ok(local_signed_in_user()); }},
    {"GET", "auth/config", [](const LocalApiRoute&) { return ok(local_auth_config()); }},
    {"GET", "jobs/*", [](const LocalApiRoute& r) { return record_read(r.session.state.jobs, r.segments[1]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_record(r.session.state.jobs, r.segments[1], kept, sink);
     }},
    {"POST", "exports/preview", [](const LocalApiRoute&) { return ok(local_export_preview()); }},
    {"GET", "assets", list_assets},
    {"GET", "assets/policy", [](const LocalApiRoute&) { return ok(asset_policy_json()); }},
    {"GET", "assets/*", read_asset},
    {"GET", "assets/*/collision", read_asset_collision},
    {"GET", "assets/*/content", read_asset_content_json},
    {"POST", "assets/upload-intents", create_upload_intent},
    {"PUT", "assets/*/upload", store_upload},
    {"POST", "assets/*/complete", complete_upload},
    {"PATCH", "assets/*", change_asset},
    {"DELETE", "assets/*", delete_asset},
    {"GET", "asset-folders", list_asset_folders},
    {"POST", "asset-folders", change_asset_folders},
    {"PATCH", "asset-folders", change_asset_folders, nullptr, true},
    {"DELETE", "asset-folders", change_asset_folders, nullptr, true},
    {"POST", "asset-folders/move-assets", move_assets_to_folder},
    {"GET", "prefabs", [](const LocalApiRoute& r) { return ok(prefab_view_list(r.session.state.prefabs)); }},
    {"GET", "prefabs/*", [](const LocalApiRoute& r) { return read_prefab(r.session.state, r.segments[1]); }},
    {"POST", "prefabs", [](const LocalApiRoute& r) { return create_prefab_from_selection(r.session, r.body); }},
    {"PATCH", "prefabs/*", [](const LocalApiRoute& r) { return change_prefab_metadata(r.session.state, r.segments[1], r.body); }},
    {"DELETE", "prefabs/*", [](const LocalApiRoute& r) { return delete_prefab(r.session.state, r.segments[1]); }},
    {"POST", "exports", [](const LocalApiRoute& r) { return export_prefab_json(r.session, r.body); }},
    {"POST", "imports", [](const LocalApiRoute& r) { return import_prefab_json(r.session, r.body); }},
    {"POST", "lua-scripts/compile-check", check_lua_script_source},
    {"POST", "markdown/view", view_markdown_text},
};

// Routes under worlds/<w>; segments from the third (index 2 of the request's segments).
const Route kWorldRoutes[] = {
    {"GET", "", [](const LocalApiRoute& r) { return with_draft_problems(r.session, world_summary(r.session.state)); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       const ProjectState& state = r.session.state;
       return write_world_summary(state, sink, kept, r.session.draft_facts.texts(state.active_draft_id, r.session.known_files));
     }},
    {"PATCH", "",
     [](const LocalApiRoute& r) {
       keep_draft_facts(r.session);
       return with_draft_problems(r.session, change_world(r.session.state, r.body));
     },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       keep_draft_facts(r.session);
       TRY(store_world_change(r.session.state, r.body));
       // No draft's document changed: the active one's is written from the texts its commit keeps.
       const ProjectState& state = r.session.state;
       return write_world_summary(state, sink, kept, r.session.draft_facts.texts_of_this_request(state.active_draft_id));
     }},
    {"GET", "drafts", [](const LocalApiRoute& r) { return with_draft_problems(r.session, record_list(r.session.state.drafts)); },
     [](const LocalApiRoute& r, AnswerMembers, support::ByteSink& sink) {
       const ProjectState& state = r.session.state;
       return write_draft_records(state, sink, std::nullopt,
                                  r.session.draft_facts.texts(state.active_draft_id, r.session.known_files));
     }},
    {"GET", "versions", [](const LocalApiRoute& r) { return ok(record_list(r.session.state.versions)); },
     [](const LocalApiRoute& r, AnswerMembers, support::ByteSink& sink) { return write_record_list(r.session.state.versions, sink); }},
    {"POST", "drafts", [](const LocalApiRoute& r) { return create_local_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_written_draft(r, store_local_draft(r.session, r.body), kept, sink);
     }},
    {"POST", "draft-copies", [](const LocalApiRoute& r) { return copy_local_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       const bool document_kept = !kept.members || std::ranges::find(*kept.members, "document") != kept.members->end();
       std::string document_text;
       const std::string draft_id = TRY(store_local_draft_copy(r.session, r.body, document_kept ? &document_text : nullptr));
       // A copy of a draft whose texts the session holds is written from them.
       return write_draft_view(r.session.state, draft_id, sink, kept, r.session.draft_facts.texts_of_copy(draft_id),
                               document_text);
     }},
    {"POST", "versions", [](const LocalApiRoute& r) { return save_version_from_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       const std::string id = TRY(store_version_from_draft(r.session, r.body));
       return write_record(r.session.state.versions, id, kept, sink);
     }},
    {"GET", "drafts/*", [](const LocalApiRoute& r) { return draft_view(r.session.state, r.segments[3]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       const std::string& draft_id = r.segments[3];
       return write_draft_view(r.session.state, draft_id, sink, kept,
                               r.session.draft_facts.texts(draft_id, r.session.known_files));
     }},
    {"PATCH", "drafts/*",
     [](const LocalApiRoute& r) {
       keep_draft_facts(r.session);
       return rename_draft(r.session.state, r.segments[3], r.body);
     },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       const std::string& draft_id = r.segments[3];
       TRY(store_draft_name(r.session.state, draft_id, r.body));
       // The document is as the files hold it: its kept texts write the answer.
       TRY(write_draft_view(r.session.state, draft_id, sink, kept,
                            r.session.draft_facts.texts(draft_id, r.session.known_files)));
       keep_draft_facts(r.session);
       return {};
     }},
    {"DELETE", "drafts/*",
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       const std::string& draft_id = r.segments[3];
       const bool existed = support::json_member(r.session.state.drafts, draft_id) != nullptr;
       Json answer = TRY(delete_local_draft(r.session.state, draft_id, r.body));
       if (existed && support::json_member(r.session.state.drafts, draft_id) == nullptr)
         r.session.draft_facts.note_deletion(draft_id, r.session.state.active_draft_id, r.session.known_files);
       return answer;
     }},
    {"GET", "versions/*", [](const LocalApiRoute& r) { return record_read(r.session.state.versions, r.segments[3]); },
     // The document is written from the text the state holds it as.
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_record(r.session.state.versions, r.segments[3], kept, sink);
     }},
    {"DELETE", "versions/*",
     [](const LocalApiRoute& r) {
       keep_draft_facts(r.session);  // a version's removal leaves every draft as it is
       return delete_local_version(r.session.state, r.segments[3], r.body);
     }},
    {"GET", "drafts/*/history", [](const LocalApiRoute& r) { return draft_history(r.session.state, r.segments[3]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       return write_compact_answer(*TRY(find_draft_history(r.session.state, r.segments[3])), sink, kept);
     }},
    {"GET", "drafts/*/validation", [](const LocalApiRoute& r) { return validate_stored_draft(r.session, r.segments[3]); }},
    {"POST", "drafts/*/commands",
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       const std::optional<std::uint64_t> since = TRY(since_revision_in_query(r.query));
       return kDraftCommandHandler(r.session, r.segments[3], r.body, since);
     }},
    {"GET", "drafts/*/changes", [](const LocalApiRoute& r) { return read_draft_changes(r.session, r.segments[3], r.query); }},
    {"POST", "drafts/*/preview-session",
     [](const LocalApiRoute& r) { return start_local_preview_route(r.session, r.segments[3], r.body); }},
    {"POST", "drafts/*/automation/preview",
     [](const LocalApiRoute& r) { return preview_draft_automation(r.session, r.segments[3], r.body); }},
    {"POST", "drafts/*/save", [](const LocalApiRoute& r) { return save_draft_document(r.session, r.segments[3], r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       std::string document_text;
       const std::string draft_id =
           TRY(r.owned_body != nullptr ? store_draft_document(r.session, r.segments[3], std::move(*r.owned_body), &document_text)
                                       : store_draft_document(r.session, r.segments[3], r.body, &document_text));
       // The document is the text hashing the body wrote where it is stored as sent; else the
       // entries the save left alike are copied from the texts the last commit wrote.
       return write_draft_view(r.session.state, draft_id, sink, kept,
                               r.session.draft_facts.texts_of_this_request(draft_id), document_text,
                               r.session.draft_facts.passed_references_of_this_request(draft_id));
     }},
};

}  // namespace

const Route* find_route(std::span<const Route> table, std::string_view method, std::span<const std::string> segments) {
  for (const Route& route : table)
    if (route.handler != nullptr && matches(route, method, segments)) return &route;
  return nullptr;
}

CodeMessageError unsupported_local_operation_error(std::string_view method, const std::vector<std::string>& segments) {
  std::string message = "ローカル制作で対応していない操作です: ";
  message += method;
  message += " /";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) message += '/';
    message += segments[i];
  }
  return new_code_message_error("unsupported_local_operation", std::move(message));
}

namespace {

// A draft found damaged takes only the two requests that mend it, a save and its deletion; any
// other request that names it, in its path or as the draft a body works from, answers its problem.
Result<void, CodeMessageError> refuse_damaged_draft(const ProjectSession& session, std::string_view method,
                                                    const std::vector<std::string>& segments, const Json& body) {
  if (session.draft_memory.damaged().empty()) return {};
  const auto refuse = [&](std::string_view id) -> Result<void, CodeMessageError> {
    if (const CodeMessageError* problem = damaged_draft_problem(session, id))
      return std::unexpected(damaged_draft_error(id, *problem));
    return {};
  };
  if (segments.size() >= 4 && segments[0] == "worlds" && segments[2] == "drafts") {
    const bool mends = (method == "DELETE" && segments.size() == 4) ||
                       (method == "POST" && segments.size() == 5 && segments[4] == "save");
    if (mends) return {};
    TRY(refuse(segments[3]));
  }
  for (const char* member : {"draft_id", "source_draft_id"})
    if (const std::string* id = support::json_string_member(body, member)) TRY(refuse(*id));
  return {};
}

// For a path that names a world ("worlds", its id, and what follows): the world table's route
// for what follows, or null when none takes it, where the world is this project's (its id a
// text equal to the one named); else nullopt.
std::optional<const Route*> world_route(const ProjectSession& session, std::string_view method,
                                        std::span<const std::string> segments) {
  const std::string* world_id = support::json_string_member(session.state.world, "id");
  if (world_id == nullptr || *world_id != segments[1]) return std::nullopt;
  return find_route(kWorldRoutes, method, segments.subspan(2));
}

}  // namespace

const Route* find_table_route(const ProjectSession& session, std::string_view method,
                              const std::vector<std::string>& segments) {
  const std::string_view first = segments.empty() ? std::string_view() : std::string_view(segments[0]);
  if (first == "avatar-sets" || first == "scene-library") return nullptr;
  // The fixed table's only path under "worlds" is the world list itself, so a path that names a
  // world is looked for in the world table alone.
  const bool names_world = first == "worlds" && segments.size() >= 2;
  if (!names_world) return find_route(kFixedRoutes, method, segments);
  return world_route(session, method, segments).value_or(nullptr);
}

namespace {

// `owned`: `body` itself where the caller handed it over, else null.
Result<void, CodeMessageError> dispatch_route_text(ProjectSession& session, std::string_view method,
                                                   const std::vector<std::string>& segments, std::string_view query,
                                                   const Json& body, Json* owned,
                                                   std::optional<std::span<const std::uint8_t>> bytes,
                                                   support::ByteSink& sink, AnswerMembers kept) {
  // The text writers know nothing of damaged drafts; a project with one answers through the
  // handlers, which mark them.
  if (const Route* route = find_table_route(session, method, segments);
      route != nullptr && route->writer != nullptr && session.draft_memory.damaged().empty()) {
    TRY(refuse_damaged_draft(session, method, segments, body));
    return route->writer(LocalApiRoute{session, method, segments, query, body, bytes, owned}, kept, sink);
  }
  return write_compact_answer(TRY(dispatch_local_api_route(session, method, segments, query, body, bytes)), sink, kept);
}

}  // namespace

Result<void, CodeMessageError> dispatch_local_api_route_text(ProjectSession& session, std::string_view method,
                                                             const std::vector<std::string>& segments,
                                                             std::string_view query, const Json& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             support::ByteSink& sink, AnswerMembers kept) {
  return dispatch_route_text(session, method, segments, query, body, nullptr, bytes, sink, kept);
}

Result<void, CodeMessageError> dispatch_local_api_route_text(ProjectSession& session, std::string_view method,
                                                             const std::vector<std::string>& segments,
                                                             std::string_view query, Json&& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             support::ByteSink& sink, AnswerMembers kept) {
  return dispatch_route_text(session, method, segments, query, body, &body, bytes, sink, kept);
}

Result<Json, CodeMessageError> dispatch_local_api_route(ProjectSession& session, std::string_view method,
                                                        const std::vector<std::string>& segments, std::string_view query,
                                                        const Json& body, std::optional<std::span<const std::uint8_t>> bytes) {
  TRY(refuse_damaged_draft(session, method, segments, body));
  const LocalApiRoute request{session, method, segments, query, body, bytes};
  const std::string_view first = segments.empty() ? std::string_view() : std::string_view(segments[0]);
  if (first == "avatar-sets") return avatar_set_route(session, method, segments, body);
  if (first == "scene-library") return scene_library_route(session, method, segments, body);
  if (const Route* route = find_route(kFixedRoutes, method, segments)) return route->handler(request);
  // The folder list takes GET, POST, PATCH and DELETE; any other method on it is a bad folder
  // operation, not an unknown route.
  if (first == "asset-folders" && segments.size() == 1 && method != "GET" && method != "POST" && method != "PATCH" &&
      method != "DELETE")
    return std::unexpected(invalid_request_error("フォルダ操作が不正です。"));
  if (first == "worlds") {
    if (segments.size() < 2) {
      // A world without a text id takes only requests that name none.
      if (support::json_string_member(session.state.world, "id") != nullptr) return std::unexpected(not_found_error());
    } else {
      const std::optional<const Route*> route = world_route(session, method, segments);
      if (!route) return std::unexpected(not_found_error());
      if (*route != nullptr) return (*route)->handler(request);
    }
    return std::unexpected(new_code_message_error("unsupported_local_operation", "このワールド操作はローカル制作に対応していません。"));
  }
  return std::unexpected(unsupported_local_operation_error(method, segments));
}

}  // namespace vornakel::local_authoring
