#include "local_authoring/api/route_table.hpp"

#include <algorithm>
#include <array>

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
#include "local_authoring/library/scene_library_entries.hpp"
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

CodeMessageError unsupported_world_operation() {
  return new_code_message_error("unsupported_local_operation", "このワールド操作はローカル制作に対応していません。");
}

// Every scene-library route opens the library first (its lock taken), read-only ones included;
// the store and its lock go when the route ends.
template <class Step>
Result<Json, CodeMessageError> in_scene_library(const LocalApiRoute& r, Step step) {
  SceneLibraryStore store = TRY(open_scene_library_store(scene_library_root(r.session)));
  return step(store);
}

// Every route of the local API. A request takes the first row that matches it; each family of
// routes (those of one first word) ends with the rows that answer the requests none of its
// routes takes. The families start with different words, so they stand in the order they are
// most asked for; the last row answers every request left.
constexpr Route kRoutes[] = {
    // The world list and the routes of the open world, the most asked for, come first.
    {"GET", "worlds", kProjectRead, [](const LocalApiRoute& r) { return ok(world_list(r.session.state)); }},
    {"GET", "worlds/{world}", kProjectRead, [](const LocalApiRoute& r) { return with_draft_problems(r.session, world_summary(r.session.state)); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       const ProjectState& state = r.session.state;
       return write_world_summary(state, sink, kept, r.session.draft_facts.texts(state.active_draft_id, r.session.known_files));
     }},
    {"PATCH", "worlds/{world}", kProjectCommit,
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
    {"GET", "worlds/{world}/drafts", kProjectRead, [](const LocalApiRoute& r) { return with_draft_problems(r.session, record_list(r.session.state.drafts)); },
     [](const LocalApiRoute& r, AnswerMembers, support::ByteSink& sink) {
       const ProjectState& state = r.session.state;
       return write_draft_records(state, sink, std::nullopt,
                                  r.session.draft_facts.texts(state.active_draft_id, r.session.known_files));
     }},
    {"GET", "worlds/{world}/versions", kProjectRead, [](const LocalApiRoute& r) { return ok(record_list(r.session.state.versions)); },
     [](const LocalApiRoute& r, AnswerMembers, support::ByteSink& sink) { return write_record_list(r.session.state.versions, sink); }},
    {"POST", "worlds/{world}/drafts", kProjectCommit, [](const LocalApiRoute& r) { return create_local_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_written_draft(r, store_local_draft(r.session, r.body), kept, sink);
     }},
    {"POST", "worlds/{world}/draft-copies", kProjectCommit, [](const LocalApiRoute& r) { return copy_local_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       const bool document_kept = !kept.members || std::ranges::find(*kept.members, "document") != kept.members->end();
       std::string document_text;
       const std::string draft_id = TRY(store_local_draft_copy(r.session, r.body, document_kept ? &document_text : nullptr));
       // A copy of a draft whose texts the session holds is written from them.
       return write_draft_view(r.session.state, draft_id, sink, kept, r.session.draft_facts.texts_of_copy(draft_id),
                               document_text);
     }},
    {"POST", "worlds/{world}/versions", kProjectCommit, [](const LocalApiRoute& r) { return save_version_from_draft(r.session, r.body); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       const std::string id = TRY(store_version_from_draft(r.session, r.body));
       return write_record(r.session.state.versions, id, kept, sink);
     }},
    {"GET", "worlds/{world}/drafts/*", kProjectRead, [](const LocalApiRoute& r) { return draft_view(r.session.state, r.segments[3]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       const std::string& draft_id = r.segments[3];
       return write_draft_view(r.session.state, draft_id, sink, kept,
                               r.session.draft_facts.texts(draft_id, r.session.known_files));
     }},
    {"PATCH", "worlds/{world}/drafts/*", kProjectCommit,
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
    {"DELETE", "worlds/{world}/drafts/*", kProjectCommit,
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       const std::string& draft_id = r.segments[3];
       const bool existed = support::json_member(r.session.state.drafts, draft_id) != nullptr;
       Json answer = TRY(delete_local_draft(r.session.state, draft_id, r.body));
       if (existed && support::json_member(r.session.state.drafts, draft_id) == nullptr)
         r.session.draft_facts.note_deletion(draft_id, r.session.state.active_draft_id, r.session.known_files);
       return answer;
     }},
    {"GET", "worlds/{world}/versions/*", kProjectRead, [](const LocalApiRoute& r) { return record_read(r.session.state.versions, r.segments[3]); },
     // The document is written from the text the state holds it as.
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_record(r.session.state.versions, r.segments[3], kept, sink);
     }},
    {"DELETE", "worlds/{world}/versions/*", kProjectCommit,
     [](const LocalApiRoute& r) {
       keep_draft_facts(r.session);  // a version's removal leaves every draft as it is
       return delete_local_version(r.session.state, r.segments[3], r.body);
     }},
    {"GET", "worlds/{world}/drafts/*/history", kProjectRead, [](const LocalApiRoute& r) { return draft_history(r.session.state, r.segments[3]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) -> Result<void, CodeMessageError> {
       return write_compact_answer(*TRY(find_draft_history(r.session.state, r.segments[3])), sink, kept);
     }},
    {"GET", "worlds/{world}/drafts/*/validation", kProjectRead, [](const LocalApiRoute& r) { return validate_stored_draft(r.session, r.segments[3]); }},
    {"POST", "worlds/{world}/drafts/*/commands", kProjectCommit,
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       const std::optional<std::uint64_t> since = TRY(since_revision_in_query(r.query));
       return kDraftCommandHandler(r.session, r.segments[3], r.body, since);
     }},
    {"GET", "worlds/{world}/drafts/*/changes", kProjectRead, [](const LocalApiRoute& r) { return read_draft_changes(r.session, r.segments[3], r.query); }},
    {"POST", "worlds/{world}/drafts/*/preview-session", kProjectRead,
     [](const LocalApiRoute& r) { return start_local_preview_route(r.session, r.segments[3], r.body); }},
    {"POST", "worlds/{world}/drafts/*/automation/preview", kProjectRead,
     [](const LocalApiRoute& r) { return preview_draft_automation(r.session, r.segments[3], r.body); }},
    {"POST", "worlds/{world}/drafts/*/save", kProjectCommit, [](const LocalApiRoute& r) { return save_draft_document(r.session, r.segments[3], r.body); },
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
    // A world without a text id takes only requests that name none.
    {"*", "worlds", kProjectRead,
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       if (support::json_string_member(r.session.state.world, "id") != nullptr) return std::unexpected(not_found_error());
       return std::unexpected(unsupported_world_operation());
     }},
    {"*", "worlds/{world}/**", kProjectRead,
     [](const LocalApiRoute&) -> Result<Json, CodeMessageError> { return std::unexpected(unsupported_world_operation()); }},

    // The running preview, driven by the local author.
    {"GET", "local-preview", kPreviewStep, read_local_preview},
    {"DELETE", "local-preview", kPreviewStep, close_local_preview},
    {"POST", "local-preview/tick", kPreviewStep, tick_local_preview},
    {"POST", "local-preview/commands", kPreviewStep, submit_local_preview_command},
    {"POST", "local-preview/presence", kPreviewStep, report_local_preview_presence},
    {"POST", "local-preview/physics-ready", kPreviewStep, report_local_preview_physics_ready},
    {"POST", "local-preview/physics-update", kPreviewStep, apply_local_preview_physics_update},
    {"*", "local-preview/**", kPreviewStep,
     [](const LocalApiRoute&) -> Result<Json, CodeMessageError> { return std::unexpected(unsupported_preview_operation()); }},

    // Avatar sets.
    {"GET", "avatar-sets", kProjectRead, [](const LocalApiRoute& r) { return ok(list_avatar_sets(r.session.state)); }},
    {"POST", "avatar-sets", kProjectCommit, [](const LocalApiRoute& r) { return create_avatar_set(r.session, r.body); }},
    {"GET", "avatar-sets/*", kProjectRead, [](const LocalApiRoute& r) { return read_avatar_set(r.session.state, r.segments[1]); }},
    {"PATCH", "avatar-sets/*", kProjectCommit,
     [](const LocalApiRoute& r) { return change_avatar_set(r.session, r.segments[1], r.body); }},
    {"DELETE", "avatar-sets/*", kProjectCommit, [](const LocalApiRoute& r) { return delete_avatar_set(r.session, r.segments[1]); }},
    {"*", "avatar-sets/**", kProjectRead,
     [](const LocalApiRoute&) -> Result<Json, CodeMessageError> { return std::unexpected(unsupported_avatar_set_operation()); }},

    // The scene library: only its own files change, except where a library scene is placed into
    // a draft.
    {"GET", "scene-library", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [](const SceneLibraryStore& store) { return list_scene_library_entries(store); });
     }},
    {"POST", "scene-library", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [&](SceneLibraryStore& store) { return save_draft_scene_to_library(r.session, store, r.body); });
     }},
    {"GET", "scene-library/*", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [&](const SceneLibraryStore& store) { return scene_library_entry_view(store, r.segments[1], true); });
     }},
    {"PATCH", "scene-library/*", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [&](SceneLibraryStore& store) { return patch_scene_library_entry(store, r.segments[1], r.body); });
     }},
    {"DELETE", "scene-library/*", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [&](SceneLibraryStore& store) { return delete_scene_library_entry(store, r.segments[1], r.body); });
     }},
    {"POST", "scene-library/*/instances", kProjectCommit,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [&](const SceneLibraryStore& store) {
         return instantiate_scene_library_entry(r.session, store, r.segments[1], r.body);
       });
     }},
    {"*", "scene-library/**", kProjectRead,
     [](const LocalApiRoute& r) {
       return in_scene_library(r, [](const SceneLibraryStore&) -> Result<Json, CodeMessageError> {
         return std::unexpected(unsupported_scene_library_operation());
       });
     }},

    // Routes that name no world.
    {"GET", "characters", kProjectRead, [](const LocalApiRoute&) { return ok(local_characters()); }},
    {"GET", "dice-systems", kProjectRead, [](const LocalApiRoute&) { return ok(local_dice_systems()); }},
    {"GET", "dice/systems", kProjectRead, [](const LocalApiRoute&) { return ok(local_dice_systems()); }},
    {"GET", "auth/me", kProjectRead, [](const LocalApiRoute&) { return ok(local_signed_in_user()); }},
    {"GET", "auth/config", kProjectRead, [](const LocalApiRoute&) { return ok(local_auth_config()); }},
    {"GET", "jobs/*", kProjectRead, [](const LocalApiRoute& r) { return record_read(r.session.state.jobs, r.segments[1]); },
     [](const LocalApiRoute& r, AnswerMembers kept, support::ByteSink& sink) {
       return write_record(r.session.state.jobs, r.segments[1], kept, sink);
     }},
    {"POST", "exports/preview", kProjectCommit, [](const LocalApiRoute&) { return ok(local_export_preview()); }},
    {"GET", "assets", kProjectRead, list_assets},
    {"GET", "assets/policy", kProjectRead, [](const LocalApiRoute&) { return ok(asset_policy_json()); }},
    {"GET", "assets/*", kProjectRead, read_asset},
    {"GET", "assets/*/collision", kProjectRead, read_asset_collision},
    {"GET", "assets/*/content", kProjectRead, read_asset_content_json},
    {"POST", "assets/upload-intents", kProjectCommit, create_upload_intent},
    {"PUT", "assets/*/upload", kProjectCommit, store_upload},
    {"POST", "assets/*/complete", kProjectCommit, complete_upload},
    {"PATCH", "assets/*", kProjectCommit, change_asset},
    {"DELETE", "assets/*", kProjectCommit, delete_asset},
    {"GET", "asset-folders", kProjectRead, list_asset_folders},
    {"POST", "asset-folders", kProjectCommit, change_asset_folders},
    {"PATCH", "asset-folders", kProjectCommitWithLibraryCatalog, change_asset_folders},
    {"DELETE", "asset-folders", kProjectCommitWithLibraryCatalog, change_asset_folders},
    {"POST", "asset-folders/move-assets", kProjectCommit, move_assets_to_folder},
    // The folder list takes GET, POST, PATCH and DELETE; any other method on it is a bad folder
    // operation, not an unknown route.
    {"*", "asset-folders", kProjectRead,
     [](const LocalApiRoute&) -> Result<Json, CodeMessageError> {
       return std::unexpected(invalid_request_error("フォルダ操作が不正です。"));
     }},
    {"GET", "prefabs", kProjectRead, [](const LocalApiRoute& r) { return ok(prefab_view_list(r.session.state.prefabs)); }},
    {"GET", "prefabs/*", kProjectRead, [](const LocalApiRoute& r) { return read_prefab(r.session.state, r.segments[1]); }},
    {"POST", "prefabs", kProjectCommit, [](const LocalApiRoute& r) { return create_prefab_from_selection(r.session, r.body); }},
    {"PATCH", "prefabs/*", kProjectCommit, [](const LocalApiRoute& r) { return change_prefab_metadata(r.session.state, r.segments[1], r.body); }},
    {"DELETE", "prefabs/*", kProjectCommit, [](const LocalApiRoute& r) { return delete_prefab(r.session.state, r.segments[1]); }},
    {"POST", "exports", kProjectCommit, [](const LocalApiRoute& r) { return export_prefab_json(r.session, r.body); }},
    {"POST", "imports", kProjectCommit, [](const LocalApiRoute& r) { return import_prefab_json(r.session, r.body); }},
    {"POST", "lua-scripts/compile-check", kProjectRead, check_lua_script_source},
    {"POST", "markdown/view", kProjectRead, view_markdown_text},

    {"*", "**", kProjectRead,
     [](const LocalApiRoute& r) -> Result<Json, CodeMessageError> {
       return std::unexpected(unsupported_local_operation_error(r.method, r.segments));
     }},
};

// A row's pattern split into its words, once: a request is held against the words of each row
// in turn without reading the patterns again.
constexpr std::size_t kMostWords = 8;
enum class WordKind : std::uint8_t { literal, any, world };
struct RouteWords {
  std::array<std::string_view, kMostWords> words{};
  std::array<WordKind, kMostWords> kinds{};
  std::size_t count = 0;  // the words before a last "**"
  bool takes_the_rest = false;
  // The first row after this one whose first word is another: where a request whose first
  // segment is not this row's first word goes on looking.
  std::size_t run_end = 0;
};

constexpr RouteWords split_pattern(std::string_view pattern) {
  RouteWords out;
  while (!pattern.empty()) {
    const std::size_t slash = pattern.find('/');
    const std::string_view word = pattern.substr(0, slash);
    pattern = slash == std::string_view::npos ? std::string_view() : pattern.substr(slash + 1);
    if (word == "**") {
      out.takes_the_rest = true;
      break;
    }
    if (out.count == kMostWords) return RouteWords{};
    out.words[out.count] = word;
    out.kinds[out.count] = word == "*" ? WordKind::any : word == "{world}" ? WordKind::world : WordKind::literal;
    ++out.count;
  }
  return out;
}

constexpr auto kRouteWords = [] {
  std::array<RouteWords, std::size(kRoutes)> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = split_pattern(kRoutes[i].pattern);
  const auto first_literal = [&](std::size_t i) {
    return all[i].count > 0 && all[i].kinds[0] == WordKind::literal ? all[i].words[0] : std::string_view();
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::size_t end = i + 1;
    if (!first_literal(i).empty())
      while (end < all.size() && first_literal(end) == first_literal(i)) ++end;
    all[i].run_end = end;
  }
  return all;
}();

// Every pattern fits its words, and the table ends with the row that takes every request.
static_assert([] {
  for (std::size_t i = 0; i < std::size(kRoutes); ++i)
    if (kRouteWords[i].count == 0 && !kRouteWords[i].takes_the_rest && !kRoutes[i].pattern.empty()) return false;
  return kRouteWords.back().count == 0 && kRouteWords.back().takes_the_rest && kRoutes[std::size(kRoutes) - 1].method == "*";
}());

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

// A path that names a world names the open one: its id a text equal, byte for byte, to the
// segment.
Result<void, CodeMessageError> require_open_world(const ProjectSession& session, const RouteMatch& match,
                                                  const std::vector<std::string>& segments) {
  if (!match.world_segment) return {};
  const std::string* world_id = support::json_string_member(session.state.world, "id");
  if (world_id == nullptr || *world_id != segments[*match.world_segment]) return std::unexpected(not_found_error());
  return {};
}

}  // namespace

RouteMatch find_local_api_route(std::string_view method, std::span<const std::string> segments) {
  for (std::size_t row = 0; row < std::size(kRoutes);) {
    const RouteWords& words = kRouteWords[row];
    // A first word the request does not start with rules out the rows that share it.
    if (words.count > 0 && words.kinds[0] == WordKind::literal && (segments.empty() || words.words[0] != segments[0])) {
      row = words.run_end;
      continue;
    }
    const Route& route = kRoutes[row++];
    if (words.takes_the_rest ? segments.size() < words.count : segments.size() != words.count) continue;
    if (route.method != method && route.method != "*") continue;
    RouteMatch match{&route, std::nullopt};
    bool matched = true;
    for (std::size_t i = 0; i < words.count && matched; ++i) {
      if (words.kinds[i] == WordKind::world)
        match.world_segment = i;
      else if (words.kinds[i] == WordKind::literal)
        matched = words.words[i] == segments[i];
    }
    if (matched) return match;
  }
  // Never reached: the last row takes every request.
  return {&kRoutes[std::size(kRoutes) - 1], std::nullopt};
}

std::span<const Route> local_api_routes() { return kRoutes; }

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

Result<Json, CodeMessageError> run_local_api_route(const RouteMatch& match, ProjectSession& session,
                                                   std::string_view method, const std::vector<std::string>& segments,
                                                   std::string_view query, const Json& body,
                                                   std::optional<std::span<const std::uint8_t>> bytes) {
  const Route& route = *match.route;
  if (route.cycle.lock == RouteLock::preview)
    return route.handler(LocalApiRoute{session, method, segments, {}, body, std::nullopt});
  TRY(refuse_damaged_draft(session, method, segments, body));
  TRY(require_open_world(session, match, segments));
  return route.handler(LocalApiRoute{session, method, segments, query, body, bytes});
}

Result<void, CodeMessageError> run_local_api_route_text(const RouteMatch& match, ProjectSession& session,
                                                        std::string_view method,
                                                        const std::vector<std::string>& segments,
                                                        std::string_view query, const Json& body, Json* owned,
                                                        std::optional<std::span<const std::uint8_t>> bytes,
                                                        support::ByteSink& sink, AnswerMembers kept) {
  // The text writers know nothing of damaged drafts; a project with one answers through the
  // handlers, which mark them.
  if (match.route->writer != nullptr && session.draft_memory.damaged().empty()) {
    TRY(require_open_world(session, match, segments));
    return match.route->writer(LocalApiRoute{session, method, segments, query, body, bytes, owned}, kept, sink);
  }
  return write_compact_answer(TRY(run_local_api_route(match, session, method, segments, query, body, bytes)), sink, kept);
}

Result<Json, CodeMessageError> dispatch_local_api_route(ProjectSession& session, std::string_view method,
                                                        const std::vector<std::string>& segments, std::string_view query,
                                                        const Json& body, std::optional<std::span<const std::uint8_t>> bytes) {
  return run_local_api_route(find_local_api_route(method, segments), session, method, segments, query, body, bytes);
}

}  // namespace vornakel::local_authoring
