#include "local_authoring/api/local_preview.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <type_traits>

#include "domain/browser_host/host_tick.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/browser_host/physics_objects.hpp"
#include "domain/browser_host/physics_reports.hpp"
#include "domain/browser_host/presence.hpp"
#include "domain/participants/participant_record.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/participants/operation_services.hpp"
#include "domain/session/state_access.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/api/automation_preview_route.hpp"
#include "local_authoring/api/route_table.hpp"
#include "local_authoring/assets/asset_views.hpp"
#include "local_authoring/assets/avatar_set_sources.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/project_refs.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/core/project_paths.hpp"
#include "local_authoring/project/session_reload.hpp"
#include "protocol/commands/session_command.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {

namespace {

namespace fs = std::filesystem;
using domain::member_or_null;

thread_local bool views_as_text = false;
thread_local PreviewAnswerText* answer_text = nullptr;

std::int64_t now_ms() { return static_cast<std::int64_t>(support::now_unix_millis()); }

// Browser-host refusals reach the front end with their code and message unchanged.
template <typename T>
Result<T, CodeMessageError> from_host(domain::DomainResult<T> result) {
  if (!result) return std::unexpected(api_error_from_domain(result.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

// The model one solid object of the view needs, if any.
const std::string* required_entry_asset(const Json& object) {
  const Json& components = member_or_null(object, "components");
  const Json& collision = member_or_null(components, "collision");
  if (!is_true(member_or_null(collision, "enabled")) || is_true(member_or_null(collision, "is_trigger"))) return nullptr;
  return support::json_string_member(member_or_null(components, "model"), "asset_id");
}

// Models of the solid objects of the view: what the author's client must load to stand in it.
std::vector<std::string> required_entry_assets(const Json& objects) {
  std::set<std::string> ids;
  if (objects.is_object())
    for (const auto& [id, object] : objects.items())
      if (const std::string* asset = required_entry_asset(object)) ids.insert(*asset);
  return {ids.begin(), ids.end()};
}

// The same of kept objects, each object's model read again only when its entry changed.
std::vector<std::string> required_entry_assets(domain::KeptObjectView& kept) {
  std::map<std::string, std::string, std::less<>>& asset_of = kept.entry_asset_of;
  const auto derive = [&](const std::string& id, const Json* object) {
    const std::string* asset = object != nullptr ? required_entry_asset(*object) : nullptr;
    if (asset != nullptr)
      asset_of.insert_or_assign(id, *asset);
    else
      asset_of.erase(id);
  };
  if (kept.entry_assets_whole) {
    asset_of.clear();
    if (kept.objects.is_object())
      for (const auto& [id, object] : kept.objects.items()) derive(id, &object);
  } else {
    for (const std::string& id : kept.entry_assets_changed) derive(id, support::json_member(kept.objects, id));
  }
  kept.entry_assets_whole = false;
  kept.entry_assets_changed.clear();
  std::set<std::string> ids;
  for (const auto& [id, asset] : asset_of) ids.insert(asset);
  return {ids.begin(), ids.end()};
}

bool journal_present(const fs::path& journal) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(journal, error);
  return !error && status.type() != fs::file_type::not_found;
}

std::int64_t nanoseconds(const std::timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Whether `known` is of the very index file `stamp` was taken of, as it was then.
bool same_index_file(const ProjectFileStamp& stamp, const FileStamp& known) {
  const std::optional<std::int64_t> created =
      stamp.created ? std::optional(nanoseconds(*stamp.created)) : std::nullopt;
  return stamp.length == known.size && nanoseconds(stamp.modified) == known.modified_ns && created == known.born_ns;
}

// Brings a running preview in step with the project files: nothing to do while the index file
// is the one last seen and no commit is half-done; otherwise the project state is read again,
// a preview whose draft went is dropped, and the kept one takes the avatar sets anew.
// `files_unchanged`: the lock found the files as the session last looked at them or committed
// them, so the index file is the one the session knows and no journal is there: the preview is in
// step exactly when it was last matched with that very file, and nothing is looked at to tell.
Result<void, CodeMessageError> resync_local_preview(ProjectSession& session, bool files_unchanged) {
  if (!session.preview) return {};
  if (files_unchanged && session.known_files) {
    if (session.state_file_stamp && same_index_file(*session.state_file_stamp, session.known_files->state)) return {};
  } else {
    const ProjectFileStamp current = TRY(require_project_index_file(session.root));
    const fs::path journal = TRY(resolve_project_path(session.root, kJournalFile));
    if (session.state_file_stamp && *session.state_file_stamp == current && !journal_present(journal)) return {};
  }
  TRY(reload_project_session(session));
  discard_stale_preview_session(session);
  const ProjectFileStamp taken = TRY(require_project_index_file(session.root));
  if (!session.preview) return {};
  session.state_file_stamp = taken;
  return refresh_local_preview_sources(*session.preview, session);
}

// The view `identity` is shown; with `answer` (only while views are answered as text), joined onto
// its end, and null answered.
Result<Json, CodeMessageError> view_for(ProjectSession& session, std::string_view identity, std::string* answer);

// `members` (an object without "state") and "state", the view `identity` is shown. Where the
// request waits for the answer as text, it is written there whole and null is answered.
Result<Json, CodeMessageError> answer_with_view(ProjectSession& session, std::string_view identity, Json members) {
  std::string* out = PreviewAnswerText::take();
  if (out == nullptr) {
    members["state"] = TRY(view_for(session, identity, nullptr));
    return members;
  }
  // Written in key order, as the compact writer writes the object.
  constexpr std::string_view state_key = "state";
  const auto& object = *members.get_ptr<const Json::object_t*>();
  auto member = object.begin();
  char separator = '{';
  const auto put = [&](const std::string& key, const Json& value) {
    out->push_back(separator);
    separator = ',';
    domain::append_compact_key(*out, key);
    domain::append_compact_json(*out, value);
  };
  for (; member != object.end() && std::string_view(member->first) < state_key; ++member) put(member->first, member->second);
  out->push_back(separator);
  separator = ',';
  domain::append_compact_key(*out, state_key);
  TRY(view_for(session, identity, out));
  for (; member != object.end(); ++member) put(member->first, member->second);
  out->push_back('}');
  PreviewAnswerText::mark_written();
  return Json();
}

Result<Json, CodeMessageError> with_state(ProjectSession& session, const char* key, Json value) {
  Json members = Json::object();
  members[key] = std::move(value);
  return answer_with_view(session, kLocalAuthor, std::move(members));
}

}  // namespace

CodeMessageError preview_closed_error() {
  return new_code_message_error("preview_closed", "先にローカル試遊を開始してください。");
}

Result<void, CodeMessageError> refresh_local_preview_sources(domain::BrowserHost& host, const ProjectSession& session) {
  Json copy = host.read_state();
  TRY(attach_avatar_set_sources_to_session(session.root, session.state, copy));
  if (copy == host.read_state()) return {};
  return from_host(domain::replace_browser_host_state(host, std::move(copy)));
}

Result<Json, CodeMessageError> local_preview_state(ProjectSession& session) {
  return local_preview_view(session, kLocalAuthor);
}

Result<Json, CodeMessageError> local_preview_view(ProjectSession& session, std::string_view identity) {
  return view_for(session, identity, nullptr);
}

namespace {

Result<Json, CodeMessageError> view_for(ProjectSession& session, std::string_view identity, std::string* answer) {
  Json assets = project_asset_views_with_urls(session.state.assets);
  if (!session.preview) return std::unexpected(preview_closed_error());
  // The window's asset list is the project's, so the projection's own list is not built. Answered
  // as text, the view's small members are written as they are found and the view is answered as
  // its compact text, joined once.
  domain::ViewTextMembers text;
  Json view = TRY(from_host(domain::physics_view_for_participant(
      *session.preview, identity, now_ms(),
      domain::ViewParts{.asset_list = false, .objects_as_text = views_as_text, .text = &text})));
  view["assets"] = std::move(assets);
  // Objects answered as text are the host's kept ones (left for the join to read, or in the view).
  const Json& objects = member_or_null(view, "objects");
  const auto kept = session.preview->kept_object_views.find(identity);
  std::vector<std::string> assets_of_view;
  const std::vector<std::string>* required_assets = &assets_of_view;
  if ((objects.is_binary() || text.contains("objects")) && kept != session.preview->kept_object_views.end()) {
    // Kept objects keep what they need until they change.
    std::optional<std::vector<std::string>>& derived = kept->second.entry_assets;
    if (!derived) derived = required_entry_assets(kept->second);
    required_assets = &*derived;
  } else {
    assets_of_view = required_entry_assets(objects);
  }
  if (views_as_text) {
    // Written as text where it is found, as the tree below writes.
    std::vector<const std::string*> missing;
    std::string& out = text.open("entry_requirements");
    out.append("{\"required_asset_ids\":[");
    for (const std::string& id : *required_assets) {
      if (out.back() != '[') out.push_back(',');
      support::append_json_string(out, id);
      if (!check_document_project_refs(session, Json{{"asset_id", id}})) missing.push_back(&id);
    }
    out.append("],\"unavailable_asset_ids\":[");
    for (const std::string* id : missing) {
      if (out.back() != '[') out.push_back(',');
      support::append_json_string(out, *id);
    }
    out.append("]}");
    if (answer != nullptr) {
      text.join_into(view, *answer);
      return Json();
    }
    return support::json_compact_kept_text_of_bytes(text.join(view));
  }
  Json required = Json::array();
  Json unavailable = Json::array();
  for (const std::string& id : *required_assets) {
    required.push_back(id);
    if (!check_document_project_refs(session, Json{{"asset_id", id}})) unavailable.push_back(id);
  }
  view["entry_requirements"] =
      Json{{"required_asset_ids", std::move(required)}, {"unavailable_asset_ids", std::move(unavailable)}};
  if (answer != nullptr) {
    domain::append_compact_json(*answer, view);
    return Json();
  }
  return view;
}

}  // namespace

PreviewViewsAsText::PreviewViewsAsText() : enclosing_(views_as_text) { views_as_text = true; }

PreviewViewsAsText::~PreviewViewsAsText() { views_as_text = enclosing_; }

PreviewAnswerText::PreviewAnswerText(std::string& out) : out_(out), enclosing_(answer_text) { answer_text = this; }

PreviewAnswerText::~PreviewAnswerText() { answer_text = enclosing_; }

std::string* PreviewAnswerText::take() {
  if (answer_text == nullptr || answer_text->taken_ || !views_as_text) return nullptr;
  answer_text->taken_ = true;
  return &answer_text->out_;
}

void PreviewAnswerText::mark_written() {
  if (answer_text != nullptr) answer_text->written_ = true;
}

Result<Json, CodeMessageError> start_local_preview_route(ProjectSession& session, std::string_view draft_id,
                                                         const Json& body) {
  Json state = TRY(start_local_preview_session(session, draft_id, body));
  domain::BrowserHost host = TRY(from_host(domain::open_browser_host(state, true)));
  session.preview = std::move(host);
  session.state_file_stamp.reset();
  session.state_file_stamp = TRY(require_project_index_file(session.root));
  Json projection = TRY(local_preview_state(session));
  return Json{{"identity", kLocalAuthor}, {"projection", std::move(projection)}, {"state", std::move(state)}};
}

Result<Json, CodeMessageError> run_local_preview_step(
    ProjectSession& session, const std::function<Result<Json, CodeMessageError>(ProjectSession&)>& step) {
  const ReadLock lock = TRY(lock_project_session_for_preview(session));
  return answer_without_exceptions([&]() -> Result<Json, CodeMessageError> {
    TRY(resync_local_preview(session, lock.files_unchanged));
    return step(session);
  });
}

CodeMessageError unsupported_preview_operation() {
  return new_code_message_error("unsupported_local_operation", "対応していない試遊操作です。");
}

Result<Json, CodeMessageError> read_local_preview(const LocalApiRoute& request) {
  std::string* out = PreviewAnswerText::take();
  if (out == nullptr) return local_preview_state(request.session);
  TRY(view_for(request.session, kLocalAuthor, out));
  PreviewAnswerText::mark_written();
  return Json();
}

Result<Json, CodeMessageError> close_local_preview(const LocalApiRoute& request) {
  request.session.preview.reset();
  request.session.state_file_stamp.reset();
  return Json{{"ok", true}};
}

Result<Json, CodeMessageError> tick_local_preview(const LocalApiRoute& request) {
  domain::BrowserHost& host = *TRY(running_local_preview(request.session));
  if (!TRY(from_host(domain::browser_host_tick(host, now_ms(), false)))) return Json{{"changed", false}};
  return with_state(request.session, "changed", true);
}

Result<Json, CodeMessageError> submit_local_preview_command(const LocalApiRoute& request) {
  // Read once: the host takes this reading rather than reading the command again.
  auto command = protocol::read_session_command_json(request.body);
  if (!command) return std::unexpected(invalid_request_error(command.error().to_string()));
  domain::BrowserHost& host = *TRY(running_local_preview(request.session));
  Json ack = TRY(from_host(
      domain::submit_browser_host_operation(host, kLocalAuthor, request.body, std::move(*command), now_ms(), false)));
  return with_state(request.session, "ack", std::move(ack));
}

Result<Json, CodeMessageError> report_local_preview_presence(const LocalApiRoute& request) {
  domain::BrowserHost& host = *TRY(running_local_preview(request.session));
  const std::int64_t now = now_ms();
  // The public pose is not answered here: the other participants' pages read it from the
  // host's samples (local_preview_poses).
  TRY(from_host(domain::update_participant_presence(host, kLocalAuthor, request.body, now)));
  if (!TRY(from_host(domain::browser_host_tick(host, now, false)))) return Json{{"ok", true}};
  return with_state(request.session, "ok", true);
}

Result<Json, CodeMessageError> report_local_preview_physics_ready(const LocalApiRoute& request) {
  domain::BrowserHost& host = *TRY(running_local_preview(request.session));
  const bool changed = TRY(from_host(domain::report_physics_ready(host, kLocalAuthor, request.body, now_ms())));
  return with_state(request.session, "changed", changed);
}

Result<Json, CodeMessageError> apply_local_preview_physics_update(const LocalApiRoute& request) {
  domain::BrowserHost& host = *TRY(running_local_preview(request.session));
  const bool changed = TRY(from_host(domain::apply_physics_update_batch(host, kLocalAuthor, request.body, now_ms())));
  return with_state(request.session, "changed", changed);
}

Result<domain::BrowserHost*, CodeMessageError> running_local_preview(ProjectSession& session) {
  if (!session.preview) return std::unexpected(preview_closed_error());
  return &*session.preview;
}


// ---- the local guest: a second participant the author joins to see what another audience sees

namespace {

CodeMessageError guest_error() {
  return invalid_request_error("参加者には local-guest か local-guest-2 を指定してください。");
}

CodeMessageError guest_role_error() {
  return invalid_request_error("ゲストの役割には pl（プレイヤー）か spectator（見学）を指定してください。");
}

// An operation this program sends on a participant's behalf: a fresh id and the epoch now.
Json host_operation(const domain::BrowserHost& host, std::string_view type, Json payload) {
  return Json{{"operation_id", support::new_prefixed_id("local_preview")},
              {"expected_epoch", member_or_null(host.read_state(), "state_epoch")},
              {"type", type},
              {"payload", std::move(payload)}};
}

// A guest that left acts in nothing until it joins again.
Result<void, CodeMessageError> require_present_guest(const domain::BrowserHost& host, std::string_view guest) {
  const Json& record = *TRY(from_host(domain::find_member_participant(host.read_state(), guest)));
  if (!domain::member_is_true(record, "connected"))
    return std::unexpected(
        new_code_message_error("not_connected", "ゲストは退室しています。もう一度参加させてから操作してください。"));
  return {};
}

Result<Json, CodeMessageError> guest_reply(ProjectSession& session, std::string_view guest, const char* key, Json value,
                                        Json members = Json::object()) {
  members[key] = std::move(value);
  return answer_with_view(session, guest, std::move(members));
}

}  // namespace

Result<std::string_view, CodeMessageError> local_preview_guest(std::string_view name) {
  if (name == kLocalGuest) return kLocalGuest;
  if (name == kSecondLocalGuest) return kSecondLocalGuest;
  return std::unexpected(guest_error());
}

Result<Json, CodeMessageError> join_local_preview_guest(ProjectSession& session, std::string_view guest,
                                                        std::string_view role, std::string_view display_name) {
  guest = TRY(local_preview_guest(guest));
  if (role != "pl" && role != "spectator") return std::unexpected(guest_role_error());
  return run_local_preview_step(session, [&](ProjectSession& locked) -> Result<Json, CodeMessageError> {
    domain::BrowserHost& host = *TRY(running_local_preview(locked));
    const Json record = TRY(from_host(domain::join_browser_host_participant(host, guest, display_name, role)));
    const std::string* id = support::json_string_member(record, "id");
    if (id == nullptr) return std::unexpected(internal_error());
    // A guest that comes back keeps the role it had; the author, who owns the preview, gives it
    // the one asked for now.
    if (!domain::member_equals_text(record, "role", role))
      TRY(from_host(domain::submit_browser_host_operation(
          host, kLocalAuthor, host_operation(host, "member.set_role", Json{{"participant_id", *id}, {"role", role}}),
          now_ms(), false)));
    return guest_reply(locked, guest, "participant_id", *id, Json{{"identity", guest}});
  });
}

Result<Json, CodeMessageError> local_preview_guest_state(ProjectSession& session, std::string_view guest) {
  guest = TRY(local_preview_guest(guest));
  return run_local_preview_step(session, [&](ProjectSession& locked) { return local_preview_view(locked, guest); });
}

Result<Json, CodeMessageError> submit_local_preview_guest_command(ProjectSession& session, std::string_view guest,
                                                                  const Json& command) {
  guest = TRY(local_preview_guest(guest));
  return run_local_preview_step(session, [&](ProjectSession& locked) -> Result<Json, CodeMessageError> {
    // Read once, as the author's commands are: the host takes this reading.
    auto read = protocol::read_session_command_json(command);
    if (!read) return std::unexpected(invalid_request_error(read.error().to_string()));
    domain::BrowserHost& host = *TRY(running_local_preview(locked));
    TRY(require_present_guest(host, guest));
    Json ack = TRY(from_host(
        domain::submit_browser_host_operation(host, guest, command, std::move(*read), now_ms(), false)));
    return guest_reply(locked, guest, "ack", std::move(ack));
  });
}

Result<Json, CodeMessageError> report_local_preview_guest_presence(ProjectSession& session, std::string_view guest,
                                                                   const Json& report) {
  guest = TRY(local_preview_guest(guest));
  return run_local_preview_step(session, [&](ProjectSession& locked) -> Result<Json, CodeMessageError> {
    domain::BrowserHost& host = *TRY(running_local_preview(locked));
    const std::int64_t now = now_ms();
    TRY(from_host(domain::update_participant_presence(host, guest, report, now)));
    if (!TRY(from_host(domain::browser_host_tick(host, now, false)))) return Json{{"ok", true}};
    return guest_reply(locked, guest, "ok", true);
  });
}

Result<Json, CodeMessageError> leave_local_preview_guest(ProjectSession& session, std::string_view guest) {
  guest = TRY(local_preview_guest(guest));
  return run_local_preview_step(session, [&](ProjectSession& locked) -> Result<Json, CodeMessageError> {
    domain::BrowserHost& host = *TRY(running_local_preview(locked));
    TRY(from_host(domain::submit_browser_host_operation(host, guest,
                                                        host_operation(host, "participant.leave", Json::object()),
                                                        now_ms(), false)));
    return Json{{"ok", true}};
  });
}

Result<Json, CodeMessageError> local_preview_poses(ProjectSession& session, std::string_view viewer) {
  if (viewer != kLocalAuthor && viewer != kLocalGuest && viewer != kSecondLocalGuest)
    return std::unexpected(
        invalid_request_error("姿勢を見る参加者には local-author か local-guest か local-guest-2 を指定してください。"));
  return run_local_preview_step(session, [&](ProjectSession& locked) -> Result<Json, CodeMessageError> {
    const domain::BrowserHost& host = *TRY(running_local_preview(locked));
    const Json& state = host.read_state();
    const Json& self = *TRY(from_host(domain::find_member_participant(state, viewer)));
    const Json& participants = member_or_null(state, "participants");
    Json poses = Json::object();
    for (const auto& [id, sample] : host.pose_samples) {
      const Json& other = member_or_null(participants, id);
      if (domain::member_equals_text(self, "id", id) || !domain::member_is_true(other, "connected") ||
          !domain::pose_sample_is_current(state, id, sample) || !domain::participants_in_same_scene(state, self, other))
        continue;
      poses[id] = domain::public_presence_pose(sample);
    }
    return Json{{"poses", std::move(poses)}};
  });
}

}  // namespace vornakel::local_authoring
