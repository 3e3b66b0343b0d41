/*
 * Builds the short JSON description of a project by two routes: from a folder on disk, or from the
 * state of an open session. The disk route picks one state file, makes sure it is a regular file
 * and reads its index. The session route either builds a Json value or writes the text straight to
 * a sink. The text writer spells out its keys by hand, so a change to the members in summary() or
 * draft_summary() has to be repeated there.
 */
#include "local_authoring/project/project_summary.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "local_authoring/core/answer_text.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_index.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "support/files.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring {

namespace fs = std::filesystem;

namespace {

using support::member_or_null;

// Answers a chosen state file that is not a regular one, both before it is opened and again on the
// open descriptor.
CodeMessageError project_required() {
  return new_code_message_error("project_required", "制作ツールでプロジェクトを開いてから再試行してください。");
}

Result<std::string, CodeMessageError> path_text(const fs::path& path) {
  std::string text = path.string();
  // The summary is JSON text: a path whose bytes are not UTF-8 has no faithful form there.
  if (!support::is_valid_utf8(text)) return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));
  return text;
}

// The seven keys are written whatever the world record holds, so both routes answer with the same
// shape.
Json summary(const Json& world, Json drafts, Json versions, std::string path) {
  return {{"drafts", std::move(drafts)}, {"id", member_or_null(world, "id")}, {"local", true},
          {"name", member_or_null(world, "name")}, {"path", std::move(path)},
          {"settings", member_or_null(world, "settings")}, {"versions", std::move(versions)}};
}

// The members come from the codec of DraftIndex, not from a list here, so a field added to that
// codec shows in the folder's summary but not in the session's.
Json draft_summary(const DraftIndex& d) { return protocol::codec::write_value(d); }

Json draft_summary(const Json& record) {
  return {{"draft_revision", member_or_null(record, "draft_revision")}, {"id", member_or_null(record, "id")},
          {"name", member_or_null(record, "name")}};
}

}  // namespace

Result<Json, CodeMessageError> read_project_summary_unlocked(const fs::path& folder) {
  TRY(require_plain_folder(folder));
  const fs::path root = TRY(canonical_folder_path(folder));
  fs::path chosen = TRY(resolve_project_path(root, kJournalFile));
  struct stat st;
  if (::stat(chosen.c_str(), &st) != 0) {
    // Only ENOENT means that there is no journal. Any other failure, such as EACCES, ends the
    // read, since falling back would describe the project while its journal goes unread.
    if (errno != ENOENT) return std::unexpected(api_error_from_io(support::OsError::from_errno(errno)));
    chosen = TRY(resolve_project_path(root, kProjectStateFile));
  }
  // Asked of the name itself without following a link, so a symbolic link is turned away here.
  auto kind = support::file_kind_no_follow(chosen);
  if (!kind) return std::unexpected(api_error_from_io(kind.error()));
  if (*kind != support::FileKind::regular) return std::unexpected(project_required());

  // O_NONBLOCK keeps a FIFO swapped in after the check from stalling the open.
  auto fd = support::open_no_follow(chosen, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(api_error_from_io(fd.error()));
  // Asks the file that was really opened, since the name may have been given to another one after
  // the check above.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(project_required());
  // The source reads through the raw descriptor, so fd has to stay in scope until the index is
  // read.
  support::FdByteSource source(fd->get());
  auto index = read_project_index(source);
  if (!index) {
    // A read that broke off is an I/O error; text that was read but does not parse is answered as
    // a JSON error below.
    if (index.error().stream_failure) return std::unexpected(new_code_message_error("io_error", index.error().message));
    return std::unexpected(api_error_from_json(index.error()));
  }
  if (index->format_version != 1 || support::json_string_member(index->world, "id") == nullptr)
    return std::unexpected(invalid_request_error("ローカルプロジェクトの形式が不正です。"));

  Json drafts = Json::array();
  // With drafts a, b, c and b active the list is b, a, c. An active id that names no draft adds
  // nothing here, and the loop below then lists them all.
  if (auto active = index->drafts.find(index->active_draft_id); active != index->drafts.end())
    drafts.push_back(draft_summary(active->second));
  for (const auto& [id, draft] : index->drafts)
    if (id != index->active_draft_id) drafts.push_back(draft_summary(draft));
  Json versions = Json::array();
  for (const auto& [id, version] : index->versions)
    versions.push_back({{"created_at", version.created_at ? Json(*version.created_at) : Json(nullptr)},
                        {"id", version.id},
                        {"name", version.name}});
  return summary(index->world, std::move(drafts), std::move(versions), TRY(path_text(root)));
}

namespace {

// The members of a version's summary, in key order.
constexpr std::string_view kVersionSummaryMembers[] = {"created_at", "id", "name"};

// The drafts of the session's summary: the active one first, then by id.
Json open_project_drafts(const ProjectSession& session) {
  const ProjectState& state = session.state;
  Json drafts = Json::array();
  if (const Json* active = support::json_member(state.drafts, state.active_draft_id))
    drafts.push_back(draft_summary(*active));
  for (const auto& [id, draft] : state.drafts.items())
    if (id != state.active_draft_id) drafts.push_back(draft_summary(draft));
  // Works on the finished list, so it has to come after both the active draft and the others are
  // added.
  mark_damaged_drafts(session, drafts);
  return drafts;
}

}  // namespace

Json open_project_world_summary(const ProjectSession& session) {
  Json versions = Json::array();
  for (const auto& [id, version] : session.state.versions.items()) {
    Json item = Json::object();
    for (std::string_view key : kVersionSummaryMembers) item[std::string(key)] = member_or_null(version, key);
    versions.push_back(std::move(item));
  }
  return summary(session.state.world, open_project_drafts(session), std::move(versions), session.root.string());
}

// The sink gets the head, the versions and the closing brace in turn, so an error after the first
// write leaves an incomplete text behind.
Result<void, CodeMessageError> write_open_project_world_summary(const ProjectSession& session, support::ByteSink& sink) {
  const ProjectState& state = session.state;
  // The members of `summary` in key order, gathered in one text up to the versions; those, the
  // one part that grows with the project's past, are copied from the list text the reads keep.
  std::string head;
  head.reserve(1024);
  head = "{\"drafts\":";
  // With damaged drafts the list is built as Json, because mark_damaged_drafts works on that form;
  // the branch below writes only the three plain members.
  if (!session.draft_memory.damaged().empty()) {
    append_compact_value(head, open_project_drafts(session));
  } else {
    // Each draft's `draft_summary`, the active one first, written from its record.
    const auto brief = [&head](const Json& record) {
      head += "{\"draft_revision\":";
      append_compact_value(head, member_or_null(record, "draft_revision"));
      head += ",\"id\":";
      append_compact_value(head, member_or_null(record, "id"));
      head += ",\"name\":";
      append_compact_value(head, member_or_null(record, "name"));
      head += '}';
    };
    // Holds what goes before the next draft: the opening bracket until one is written, a comma
    // afterwards. With a and b, b active, the text is [{b},{a}].
    char separator = '[';
    if (const Json* active = support::json_member(state.drafts, state.active_draft_id)) {
      head += separator;
      separator = ',';
      brief(*active);
    }
    for (const auto& [id, draft] : state.drafts.items()) {
      if (id == state.active_draft_id) continue;
      head += separator;
      separator = ',';
      brief(draft);
    }
    // A separator that is still the bracket means no draft was written, so both brackets are due;
    // otherwise the first draft brought the opening one.
    head += separator == '[' ? "[]" : "]";
  }
  head += ",\"id\":";
  append_compact_value(head, member_or_null(state.world, "id"));
  head += ",\"local\":true,\"name\":";
  append_compact_value(head, member_or_null(state.world, "name"));
  head += ",\"path\":";
  // A folder name may hold quotes or backslashes, which would break the text if copied unescaped.
  support::append_json_string(head, session.root.string());
  head += ",\"settings\":";
  append_compact_value(head, member_or_null(state.world, "settings"));
  head += ",\"versions\":";
  const auto put = [&sink](std::string_view bytes) -> Result<void, CodeMessageError> {
    if (auto written = sink.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
    return {};
  };
  // Has to go out before the versions, which are written to the same sink directly.
  TRY(put(head));
  const auto brief = [](const Json& version, support::ByteSink& item_sink) -> Result<void, CodeMessageError> {
    CompactObjectAnswer item(item_sink, std::nullopt);
    for (std::string_view key : kVersionSummaryMembers) TRY(item.member(key, member_or_null(version, key)));
    return item.close();
  };
  // Writes the whole array with its brackets, as neither the head nor the closing text has them.
  TRY(state.version_texts.write(state.versions, VersionListTexts::brief, brief, sink));
  return put("}");
}

Result<std::string, CodeMessageError> open_project_world_id(const ProjectSession& session) {
  const std::string* id = support::json_string_member(session.state.world, "id");
  // A missing id and one that is not a text, such as a number, end alike.
  if (id == nullptr) return std::unexpected(not_found_error());
  return *id;
}

}  // namespace vornakel::local_authoring
