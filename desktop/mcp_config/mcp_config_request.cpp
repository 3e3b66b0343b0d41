/*
 * Carries one request to preview, install or replace this program's entry in an AI application's
 * configuration. desktop_mcp_config settles which project is meant, then apply_mcp_config_request
 * picks the target file, merges the entry in memory and works out the resulting state. Previews
 * and writes share that path up to the revision, a digest of everything the decision rests on. A
 * preview returns the digest; an install or replace must send it back and is refused if
 * recomputing it gives another value. Nothing is kept between the two calls, so the revision is
 * their only link.
 */
#include "desktop/mcp_config/mcp_config_request.hpp"

#include <algorithm>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "platform/user_folders.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop::mcp_config {

namespace fs = std::filesystem;

namespace message {
inline constexpr std::string_view manual_only = "手動で設定してください。";
inline constexpr std::string_view env_expansion =
    "パスに環境変数として展開される文字列があります。フォルダ名を変更してください。";
inline constexpr std::string_view project_file_unreadable =
    "選択中のワールドの個別設定を確認できません。個別設定を確認してから再試行してください。";
inline constexpr std::string_view no_config_folder = "設定フォルダを確認できません。";
inline constexpr std::string_view removal_planned =
    "共通設定を使うため、選択中のワールドのヴォルナケルの個別設定を解除します。他のフォルダの個別設定は残ります。";
inline constexpr std::string_view user_file_serves =
    "共通設定をこのワールドのみに変更します。他のフォルダの個別設定は残ります。設定後はAIアプリを再起動してください。";
inline constexpr std::string_view removal_failed =
    "共通設定は保存済みです。個別設定を解除できなかったため、再読み込みしてください。";
inline constexpr std::string_view removal_done =
    "AIアプリを再起動してください。他のフォルダでは個別設定が優先される場合があります。";
inline constexpr std::string_view main_window_only = "プロジェクト画面から操作してください。";
}  // namespace message

namespace {

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

std::optional<fs::path> env_folder(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset. Otherwise CODEX_HOME="" would give the relative
  // path "config.toml" in place of the one in the profile folder.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

// Has to agree with mcp_client_project_config_path: apply_mcp_config_request dereferences that
// result once this has returned true.
bool has_project_file(McpClient client) {
  return client == McpClient::codex || client == McpClient::claude_code || client == McpClient::antigravity;
}

ConfigFormat format_of(McpClient client) { return client == McpClient::codex ? ConfigFormat::toml : ConfigFormat::json; }

// A removal of this program's entry from the open project's own file.
struct PlannedRemoval {
  fs::path path;
  // The text as it was read while planning. It goes into the revision and is handed to the write
  // together with the new text.
  std::string current;
  std::string text;
};

// SHA-256 over the pieces in order, in the URL-safe Base64 alphabet without padding.
std::string request_revision(const fs::path& target, std::string_view config, const std::optional<std::string>& current,
                             const std::optional<PlannedRemoval>& removal) {
  static constexpr char zero = '\0';
  static constexpr char one = '\1';
  support::Sha256 digest;
  digest.update(target.native());
  // The zero byte marks where one piece ends. A path cannot contain it, so moving characters
  // between path and config cannot give the same input.
  digest.update(&zero, 1);
  digest.update(config);
  digest.update(&zero, 1);
  // The marker byte keeps a missing file apart from an empty one: the first adds 0, the second
  // adds 1 followed by no text, so a file created empty after the preview changes the revision.
  if (current) {
    digest.update(&one, 1);
    digest.update(*current);
  } else {
    digest.update(&zero, 1);
  }
  if (removal) {
    digest.update(&zero, 1);
    digest.update(removal->path.native());
    digest.update(&zero, 1);
    digest.update(removal->current);
  }
  const auto bytes = digest.finish();
  // The 32 digest bytes become 44 Base64 characters, the last of them one '=', so the finished
  // revision has 43.
  std::string text = support::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  while (text.ends_with('=')) text.pop_back();
  return text;
}

// Looks for "${" anywhere in the command or an argument, closed or not. The project folder is one
// of the arguments, so a folder such as /w/${x} is enough.
bool names_env_expansion(const McpServerEntry& entry) {
  if (entry.command.find("${") != std::string::npos) return true;
  return std::ranges::any_of(entry.args, [](const std::string& arg) { return arg.find("${") != std::string::npos; });
}

}  // namespace

Result<std::string, std::string> write_mcp_config_reply(const McpConfigReply& reply) {
  // File names here are plain bytes, while JSON text has to be UTF-8, so the path is checked
  // before it is written out.
  if (reply.path && !support::is_valid_utf8(*reply.path)) return fail("path is not valid UTF-8");
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : protocol::codec::write_in_declared_order(reply)) {
    if (!first) out += ',';
    first = false;
    support::append_json_string(out, key);
    out += ':';
    out += support::to_compact_json(value);
  }
  out += '}';
  return out;
}

std::optional<fs::path> mcp_client_user_config_path(McpClient client) {
  switch (client) {
    case McpClient::codex: {
      // CODEX_HOME stands for the .codex folder itself: with /x the file is /x/config.toml,
      // without it <profile>/.codex/config.toml.
      auto folder = env_folder("CODEX_HOME");
      if (!folder) {
        auto profile = profile_folder();
        if (!profile) return std::nullopt;
        folder = *profile / ".codex";
      }
      return *folder / "config.toml";
    }
    case McpClient::claude_code: {
      // This variable takes the place of the profile folder, and the file name stays the same:
      // /x/.claude.json or <profile>/.claude.json.
      auto folder = env_folder("CLAUDE_CONFIG_DIR");
      if (!folder) folder = profile_folder();
      if (!folder) return std::nullopt;
      return *folder / ".claude.json";
    }
    case McpClient::claude_desktop: {
      auto roaming = platform::user_data_folder();
      if (!roaming) return std::nullopt;
      return *roaming / "Claude/claude_desktop_config.json";
    }
    case McpClient::antigravity: {
      auto profile = profile_folder();
      if (!profile) return std::nullopt;
      return *profile / ".gemini/config/mcp_config.json";
    }
    case McpClient::other:
      break;
  }
  return std::nullopt;
}

// Only joins paths; whether the file exists shows when it is read. An application without a
// project file gets none, and its project-scope entry goes into the user-level file.
std::optional<fs::path> mcp_client_project_config_path(McpClient client, const fs::path& project) {
  switch (client) {
    case McpClient::codex:
      return project / ".codex/config.toml";
    case McpClient::claude_code:
      return project / ".mcp.json";
    case McpClient::antigravity:
      return project / ".agents/mcp_config.json";
    case McpClient::claude_desktop:
    case McpClient::other:
      break;
  }
  return std::nullopt;
}

// Decides everything first and writes last. Each file is read, merged in memory and reduced to a
// state; only a request whose action and revision match that result gets as far as the writes.
Result<McpConfigReply, std::string> apply_mcp_config_request(const McpConfigRequest& request,
                                                            const std::optional<fs::path>& project,
                                                            const fs::path& executable,
                                                            const std::optional<fs::path>& user_path) {
  const bool project_scope = request.scope == McpConfigScope::project;
  const bool preview = request.action == McpConfigAction::preview;
  const McpClient client = request.client;
  const ConfigFormat format = format_of(client);
  if (project_scope && !project) return fail(message::project_changed);

  // The scope alone picks the arguments: the registered scope gives "--registered" even while a
  // project is open. A bad launch path fails a preview too, since there is no snippet to show yet.
  const McpServerEntry entry = TRY(build_mcp_server_entry(executable, project_scope ? project : std::nullopt));
  McpConfigReply reply;
  reply.state = McpConfigState::manual;
  // Set before any file is read, so that manual and blocked replies still carry text to copy. It
  // is also the whole content of a file that does not exist yet, and part of the revision.
  reply.config = format == ConfigFormat::toml ? mcp_toml_snippet(entry) : mcp_json_snippet(entry);

  std::optional<fs::path> target = user_path;
  bool target_in_project = false;
  if (project_scope && has_project_file(client)) {
    target = mcp_client_project_config_path(client, *project);
    target_in_project = true;
  }
  if (target) reply.path = target->native();

  // A preview answers "blocked" with the message; an install or a replace fails with it.
  auto block = [&](std::string_view text) -> Result<McpConfigReply, std::string> {
    if (!preview) return fail(text);
    reply.state = McpConfigState::blocked;
    reply.message = std::string(text);
    // Without a revision, no install or replace can follow a blocked preview.
    reply.revision.reset();
    return reply;
  };

  if (client == McpClient::other) {
    if (preview) return reply;
    return fail(message::manual_only);
  }
  if (client == McpClient::claude_code && names_env_expansion(entry)) return block(message::env_expansion);

  std::optional<PlannedRemoval> removal;
  // In the registered scope, an entry in the open project's own file is planned for removal along
  // with the change to the user-level file.
  if (project && !project_scope && has_project_file(client)) {
    const fs::path project_file = *mcp_client_project_config_path(client, *project);
    auto current = read_mcp_config_file(client, project, project_file);
    if (!current) return block(message::project_file_unreadable);
    if (*current) {
      // The entry is built again with the project, because `entry` holds "--registered" in this
      // scope. Compared with that one, the project's "--project" entry would count as different
      // and the removal would be refused.
      auto project_entry = build_mcp_server_entry(executable, project);
      if (!project_entry) return block(message::project_file_unreadable);
      auto removed = remove_mcp_entry(*project_entry, **current, format);
      if (!removed) return block(message::project_file_unreadable);
      // No text back means the file holds no entry of ours, so nothing is planned and the message
      // stays unset.
      if (*removed) {
        removal = PlannedRemoval{project_file, std::move(**current), std::move(**removed)};
        reply.message = std::string(message::removal_planned);
      }
    }
  } else if (project && project_scope && client != McpClient::claude_desktop && user_path) {
    // The user-level file may already serve this application; then it is the one to change.
    auto current = read_mcp_config_file(client, std::nullopt, *user_path);
    if (!current) return block(current.error());
    if (*current) {
      // This merge is only a probe and its text is dropped; the chosen target is read and merged
      // again below. An entry of the same name that is not ours blocks the request here, even
      // though the project's file was the first choice.
      auto merged = merge_mcp_entry(entry, **current, format);
      if (!merged) return block(merged.error());
      // Anything but `added` means our entry is already in the user-level file. If it says
      // "--registered" and the request wants "--project /w", the merge is `replaced` and that file
      // becomes the target.
      if (merged->merge != McpEntryMerge::added) {
        target = user_path;
        target_in_project = false;
        reply.path = user_path->native();
        reply.message = std::string(message::user_file_serves);
      }
    }
  }

  // Reached without a target when the user's folder is unknown and the scope or the application
  // leaves no project file to use.
  if (!target) return block(message::no_config_folder);
  const std::optional<fs::path> target_project = target_in_project ? project : std::nullopt;
  auto current = read_mcp_config_file(client, target_project, *target);
  if (!current) return block(current.error());

  // Stands when the file does not exist: the snippet is then the complete new text.
  MergeOutcome outcome{McpEntryMerge::added, reply.config};
  if (*current) {
    auto merged = merge_mcp_entry(entry, **current, format);
    if (!merged) return block(merged.error());
    outcome = std::move(*merged);
  }

  McpConfigAction expected = McpConfigAction::replace;
  // An install or replace sent again after it succeeded also ends here, as configured, without its
  // revision being looked at.
  if (outcome.merge == McpEntryMerge::unchanged && !removal) {
    reply.state = McpConfigState::configured;
    return reply;
  }
  // A planned removal makes the state `replace` even if the target gains a new entry or stays as
  // it is, because an existing entry is going to disappear.
  if (outcome.merge == McpEntryMerge::added && !removal) {
    reply.state = McpConfigState::ready;
    expected = McpConfigAction::install;
  } else {
    reply.state = McpConfigState::replace;
  }

  const std::string revision = request_revision(*target, reply.config, *current, removal);
  if (preview) {
    reply.revision = revision;
    return reply;
  }
  // The action has to match the state just worked out: `install` is refused where the preview said
  // `replace`, even with the right revision.
  if (request.action != expected || !request.revision || *request.revision != revision) {
    return fail(message::changed);
  }
  // An unchanged outcome carries no text, so writing it would empty the file. This case comes up
  // when only the project's entry has to go.
  if (outcome.merge != McpEntryMerge::unchanged) {
    TRY(write_mcp_config_file(client, target_project, *target, *current, outcome.text));
  }
  // The removal comes second: if the first write fails, the project's entry is still in place. If
  // the removal fails, the first write stands, and the message says so.
  if (removal) {
    if (!write_mcp_config_file(client, project, removal->path, removal->current, removal->text)) {
      return fail(message::removal_failed);
    }
    reply.message = std::string(message::removal_done);
  }
  reply.state = McpConfigState::configured;
  return reply;
}

Result<std::string, std::string> desktop_mcp_config(std::string_view window_label,
                                                    const std::optional<OpenProjectView>& open_project,
                                                    const fs::path& executable, const McpConfigRequest& request) {
  if (window_label != "main") return fail(message::main_window_only);
  std::optional<fs::path> project;
  if (open_project && request.project_id && request.project_path) {
    const std::string* id = open_project->world_summary.is_object()
                                ? support::json_string_member(open_project->world_summary, "id")
                                : nullptr;
    // Both id and path must match the open project, and from then on the open project's own folder
    // is used, not the text from the request.
    if (same_path_components(fs::path(*request.project_path), open_project->folder) && id != nullptr &&
        *id == *request.project_id) {
      project = open_project->folder;
    }
  }
  // Going on without a project is allowed only in the registered scope with neither id nor path
  // given. A registered request that names an id but no path fails instead of being treated as one
  // without a project.
  if (!project && !(!request.project_id && !request.project_path && request.scope == McpConfigScope::registered)) {
    return fail(message::project_changed);
  }
  const McpConfigReply reply =
      TRY(apply_mcp_config_request(request, project, executable, mcp_client_user_config_path(request.client)));
  return write_mcp_config_reply(reply);
}

}  // namespace vornakel::desktop::mcp_config
