/*
 * Turns the program's arguments into exactly one launch mode or an error text for the user.
 * read_command_line first collects the options in any order, then refuses combinations that do not
 * belong together, and only then builds the mode. The final selection relies on those refusals and
 * does not test for conflicts again.
 */
#include "desktop/command_line.hpp"

#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

constexpr std::string_view check_options_message =
    "起動オプションを確認してください。--help で使い方を表示します。";
constexpr std::string_view help_with_others_message =
    "ヘルプ・バージョン表示と他のオプションは同時に指定できません。";
constexpr std::string_view capture_with_others_message =
    "画像確認と他の起動モードは同時に指定できません。";
constexpr std::string_view mcp_scope_message =
    "--mcp と、--registered・--project・--workspace のいずれか一つを指定してください。";

StartupError error(std::string_view text) { return StartupError{std::string(text)}; }

enum class TextMode { none, help, version };

}  // namespace

const std::string_view help_text =
    "ヴォルナケル ワールド制作\n"
    "\n"
    "制作画面を開く:\n"
    "  vornakel-desktop [--project <制作フォルダ>]\n"
    "\n"
    "ログイン不要のローカルMCP:\n"
    "  vornakel-desktop --mcp --registered\n"
    "  vornakel-desktop --mcp --project <制作フォルダの絶対パス>\n"
    "  vornakel-desktop --mcp --workspace <制作先フォルダの絶対パス>\n"
    "\n"
    "MCPでは標準入力・出力をAIアプリとの通信だけに使用します。画像確認にはOSの描画環境が必要です。\n";

const std::string_view version_text = "ヴォルナケル 0.1.31\n";

Result<LaunchMode, StartupError> read_command_line(std::span<const std::string> args) {
  TextMode text_mode = TextMode::none;
  std::optional<std::string> project, workspace, capture_job;
  bool registered = false, mcp = false;

  // An option with a value takes the next argument whatever it is, also "--mcp" or "".
  auto take_value = [&](std::size_t& i, std::optional<std::string>& slot,
                        std::string_view missing) -> Result<void, StartupError> {
    // A filled slot means the option was given before; a repeat is an error rather than the last
    // one winning.
    if (slot) return std::unexpected(error(check_options_message));
    if (i + 1 >= args.size()) return std::unexpected(error(missing));
    // Advances the loop's own index: for {"--project", "/a"} it goes from 0 to 1, and the loop
    // then continues at 2, so the value is not read as an option.
    slot = args[++i];
    return {};
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!support::is_valid_utf8(word)) return std::unexpected(error(check_options_message));
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") {
      // Refuses a repeated option as well as help together with version.
      if (text_mode != TextMode::none) return std::unexpected(error(check_options_message));
      text_mode = (word == "-h" || word == "--help") ? TextMode::help : TextMode::version;
    } else if (word == "--project") {
      TRY(take_value(i, project, "--project に制作フォルダを指定してください。"));
    } else if (word == "--workspace") {
      TRY(take_value(i, workspace, "--workspace に制作フォルダの親を指定してください。"));
    } else if (word == "--capture-job") {
      TRY(take_value(i, capture_job, "画像確認の入力がありません。"));
    } else if (word == "--registered" || word == "--mcp") {
      // The reference picks the flag to set, so both options share the same test for repeats.
      bool& flag = word == "--mcp" ? mcp : registered;
      if (flag) return std::unexpected(error(check_options_message));
      flag = true;
    } else {
      return std::unexpected(error(check_options_message));
    }
  }

  const bool any_other = project || workspace || capture_job || registered || mcp;
  // Conflicts are judged before help is chosen, so "--help --mcp" gives an error and not the help
  // text.
  if (text_mode != TextMode::none && any_other) return std::unexpected(error(help_with_others_message));
  if (capture_job && (mcp || registered || project || workspace)) {
    return std::unexpected(error(capture_with_others_message));
  }
  const int scopes = int(registered) + int(project.has_value()) + int(workspace.has_value());
  // With --mcp, exactly one scope is needed: alone it counts 0, and with both --project and
  // --workspace it counts 2, so both fail. Without it, only --project may remain, since that also
  // opens the window on a folder.
  if (mcp ? scopes != 1 : (registered || workspace)) return std::unexpected(error(mcp_scope_message));

  if (text_mode == TextMode::help) return HelpMode{};
  if (text_mode == TextMode::version) return VersionMode{};
  if (capture_job) return CaptureMode{std::filesystem::path(*capture_job)};
  if (mcp) {
    if (registered) return McpMode{McpRegisteredScope{}};
    if (project) return McpMode{McpProjectScope{std::filesystem::path(*project)}};
    // Exactly one scope was given and the other two are ruled out, so `workspace` is sure to hold
    // a value here.
    return McpMode{McpWorkspaceScope{std::filesystem::path(*workspace)}};
  }
  if (project) return WindowMode{std::filesystem::path(*project)};
  // Reached with no arguments at all: the window opens without a project chosen.
  return WindowMode{};
}

}  // namespace vornakel::desktop
