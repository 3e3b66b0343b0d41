#include "local_authoring/api/local_api_request.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/api/local_preview.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/assets/abandoned_uploads.hpp"
#include "local_authoring/library/scene_library_store.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/removed_asset_files.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/percent_encoding.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

Result<std::string, CodeMessageError> percent_decode_path_segment(std::string_view segment) {
  // Most segments hold no escape: they decode to themselves.
  if (segment.find('%') == std::string_view::npos) {
    if (!support::is_valid_utf8(segment)) return std::unexpected(invalid_request_error("パスはUTF-8で指定してください。"));
    return std::string(segment);
  }
  auto decoded = support::percent_decode_strict(segment);
  if (!decoded)
    return std::unexpected(invalid_request_error(decoded.error() == support::PercentDecodeFault::truncated
                                                     ? "パスのエンコードが不正です。"
                                                     : "パスが不正です。"));
  std::string out = std::move(*decoded);
  if (!support::is_valid_utf8(out)) return std::unexpected(invalid_request_error("パスはUTF-8で指定してください。"));
  return out;
}

Result<LocalApiPath, CodeMessageError> normalize_local_api_path(std::string_view path) {
  // "/api/" and what follows becomes "/" and what follows: the path from its fourth byte on.
  const std::string_view normalized = path.size() >= 5 && path.starts_with("/api/") ? path.substr(4) : path;
  if (normalized.empty() || normalized[0] != '/' || normalized.starts_with("//") ||
      normalized.find('#') != std::string_view::npos)
    return std::unexpected(invalid_request_error("ローカルAPIのパスが不正です。"));
  LocalApiPath out;
  const std::size_t question = normalized.find('?');
  if (question != std::string_view::npos) out.query = normalized.substr(question + 1);
  std::string_view rest = normalized.substr(0, question);
  out.segments.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/')));
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view piece = rest.substr(0, slash);
    if (!piece.empty()) out.segments.push_back(TRY(percent_decode_path_segment(piece)));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return out;
}

namespace {

// The request cycle around `dispatch`, which answers from the reloaded state under the lock;
// `cycle` is the matched route's declaration.
template <class Answer, class Dispatch>
Result<Answer, CodeMessageError> run_request(ProjectSession& session, const RouteCycle& cycle, Dispatch dispatch) {
  const bool commits = cycle.commits;
  const ReadLock lock = commits ? ReadLock{TRY(lock_project_session(session))} : TRY(lock_project_session_to_read(session));
  bool reloaded = false;
  // Only the asset table's path texts are kept from before: after a commit the files of the
  // records the request removed go. The rest of the state is kept only for a route whose
  // rollback asks for it; any other failed request is undone by reading the files again, which
  // nothing changes before the commit.
  std::optional<AssetPathTexts> assets_before;
  std::optional<ProjectState> state_before;
  auto reply = answer_without_exceptions([&]() -> Result<Answer, CodeMessageError> {
    TRY(reload_session_state(session, lock));
    reloaded = true;
    // What the session remembers of a draft holds only while the files are those written after it.
    session.draft_facts = session.draft_memory.begin(session.known_files);
    if (commits) assets_before.emplace(session.state.assets);
    if (commits && cycle.rollback == RouteRollback::restore_state_before) state_before = session.state;
    Answer answer = TRY(dispatch());
    if (commits) {
      // What the handler learned, handed back whole: the commit writes through it, and once the
      // commit stands the memory holds it.
      DraftFacts facts = std::exchange(session.draft_facts, DraftFacts{});
      const DraftMemory::CommitTexts texts =
          DraftMemory::prepare_commit(facts, session.state.drafts, session.state.active_draft_id);
      // Where the commit works out what the active draft's document names, it is kept for the
      // next commits.
      const bool draft_in_use = support::json_member(session.state.drafts, session.state.active_draft_id) != nullptr;
      const bool works_out_asset_ids = texts.asset_ids == nullptr && draft_in_use;
      std::set<std::string> worked_out;
      TRY(commit_project_session(session, support::SystemClock::instance(), texts.asset_ids, texts.uses,
                                 works_out_asset_ids ? &worked_out : nullptr));
      session.draft_memory.commit(std::move(facts), session.known_files, session.state.active_draft_id,
                                  works_out_asset_ids ? std::optional(std::move(worked_out)) : std::nullopt);
    }
    return answer;
  });
  if (!reply) {
    session.draft_facts = DraftFacts{};
    session.draft_memory.fail();
    session.pending_scene_library_store.reset();
    // Before the reload succeeded the live state is whatever the failed reload left; the next
    // request reloads it from disk anyway.
    if (!reloaded) return reply;
    // A failed request leaves no file that only its discarded state named (a completed
    // upload's final file, written before the commit).
    session.known_files.reset();
    (void)answer_without_exceptions([&]() -> Result<void, CodeMessageError> {
      Json discarded = std::move(session.state.assets);
      session.state.assets = Json::object();
      TRY(reload_project_session(session));
      remove_asset_files_no_longer_named(session.root, discarded, session.state.assets);
      return {};
    });
    return reply;
  }
  if (!commits) {
    session.draft_memory.end_without_commit(std::exchange(session.draft_facts, DraftFacts{}));
    session.pending_scene_library_store.reset();
    return reply;
  }
  // The library's catalog is written only once the project's commit stands; if that write
  // fails, the project goes back to the state it had before the request.
  std::optional<SceneLibraryStore> library = std::exchange(session.pending_scene_library_store, std::nullopt);
  if (cycle.extra_file == RouteExtraFile::library_catalog && library) {
    if (auto written = write_scene_library_catalog_file(*library); !written) {
      library.reset();
      session.draft_memory.fail();
      if (state_before) {
        session.state = std::move(*state_before);
        session.known_files.reset();
        if (auto restored = commit_project_session(session); !restored)
          return std::unexpected(std::move(restored).error());
      }
      return std::unexpected(std::move(written).error());
    }
  }
  library.reset();
  (void)answer_without_exceptions([&]() -> Result<void, CodeMessageError> {
    remove_asset_files_no_longer_named(session.root, *assets_before, session.state.assets);
    release_ended_uploads(session.root, session.state.assets);
    return {};
  });
  discard_stale_preview_session(session);
  return reply;
}

}  // namespace

Result<Json, CodeMessageError> local_api_request(ProjectSession& session, std::string_view method, std::string_view path,
                                                 const Json& body, std::optional<std::span<const std::uint8_t>> bytes) {
  const LocalApiPath normalized = TRY(normalize_local_api_path(path));
  const RouteMatch match = find_local_api_route(method, normalized.segments);
  if (match.route->cycle.lock == RouteLock::preview)
    return run_local_preview_step(session, [&](ProjectSession& locked) {
      return run_local_api_route(match, locked, method, normalized.segments, {}, body, std::nullopt);
    });
  return run_request<Json>(session, match.route->cycle, [&]() {
    return run_local_api_route(match, session, method, normalized.segments, normalized.query, body, bytes);
  });
}

namespace {

// The bytes of the compact kept texts an answer holds, itself or as its members.
std::size_t kept_text_size(const Json& answer) {
  const auto size_of = [](const Json& value) {
    const std::optional<std::string_view> text = support::json_compact_kept_text(value);
    return text ? text->size() : std::size_t{0};
  };
  std::size_t size = size_of(answer);
  if (answer.is_object())
    for (const auto& [key, member] : answer.items()) size += size_of(member);
  return size;
}

// `owned`: `body` itself where the caller handed it over, else null. `Text` is the answer's
// text (one string, or pieces written through `Sink`).
template <class Text, class Sink>
Result<Text, CodeMessageError> request_text(ProjectSession& session, std::string_view method, std::string_view path,
                                            const Json& body, Json* owned,
                                            std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept) {
  const LocalApiPath normalized = TRY(normalize_local_api_path(path));
  const RouteMatch match = find_local_api_route(method, normalized.segments);
  Text text;
  // Room for a small answer from the start, so it is not copied as it grows.
  if constexpr (std::is_same_v<Text, std::string>) text.reserve(1000);
  Sink sink(text);
  if (match.route->cycle.lock == RouteLock::preview) {
    const PreviewViewsAsText as_text;
    // An answer taken whole is written by a route that answers a view straight into the text
    // answered (for pieces, into the one piece they are then), the view joined there.
    std::string pieces_text;
    std::string* whole = &pieces_text;
    if constexpr (std::is_same_v<Text, std::string>) whole = &text;
    std::optional<PreviewAnswerText> answer_text;
    if (!kept.members && !kept.draft_members && kept.added.empty()) answer_text.emplace(*whole);
    Json answer = TRY(run_local_preview_step(session, [&](ProjectSession& locked) {
      return run_local_api_route(match, locked, method, normalized.segments, {}, body, std::nullopt);
    }));
    if (answer_text && answer_text->written()) {
      if constexpr (!std::is_same_v<Text, std::string>) text.push_back(std::move(pieces_text));
      return text;
    }
    whole->clear();
    // A view answered whole is its text; one whose members are picked is looked into.
    if (kept.members || kept.draft_members || !kept.added.empty()) support::json_expand_kept_text(answer);
    // Room for the view's text from the start, so that it is copied in once.
    if constexpr (std::is_same_v<Text, std::string>) text.reserve(text.capacity() + kept_text_size(answer));
    TRY(write_compact_answer(answer, sink, kept));
    return text;
  }
  return run_request<Text>(session, match.route->cycle, [&]() -> Result<Text, CodeMessageError> {
    TRY(run_local_api_route_text(match, session, method, normalized.segments, normalized.query, body, owned, bytes, sink,
                                 kept));
    return std::move(text);
  });
}

}  // namespace

Result<std::string, CodeMessageError> local_api_request_text(ProjectSession& session, std::string_view method,
                                                             std::string_view path, const Json& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             AnswerMembers kept) {
  return request_text<std::string, support::StringByteSink>(session, method, path, body, nullptr, bytes, kept);
}

Result<std::string, CodeMessageError> local_api_request_text(ProjectSession& session, std::string_view method,
                                                             std::string_view path, Json&& body,
                                                             std::optional<std::span<const std::uint8_t>> bytes,
                                                             AnswerMembers kept) {
  return request_text<std::string, support::StringByteSink>(session, method, path, body, &body, bytes, kept);
}

Result<support::TextPieces, CodeMessageError> local_api_request_text_pieces(
    ProjectSession& session, std::string_view method, std::string_view path, Json&& body,
    std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept) {
  return request_text<support::TextPieces, support::PiecesByteSink>(session, method, path, body, &body, bytes, kept);
}

}  // namespace vornakel::local_authoring
