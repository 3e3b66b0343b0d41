/*
 * Checks what read_command_line answers for a list of arguments: one launch mode, or a
 * StartupError with an exact message. A single table pairs argument lists with expected results,
 * and one loop compares whole results, so a changed path, scope or text fails its row. The rows
 * share no state; the order that matters lies in the parser, which must settle on one message when
 * several problems meet.
 */
#include "desktop/command_line.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vornakel::desktop {
namespace {

// The messages are spelled out here instead of being taken from the parser, so rewording one there
// fails the rows that expect it.
const std::string check_options = "起動オプションを確認してください。--help で使い方を表示します。";
const std::string help_with_others = "ヘルプ・バージョン表示と他のオプションは同時に指定できません。";
const std::string capture_with_others = "画像確認と他の起動モードは同時に指定できません。";
const std::string mcp_scope = "--mcp と、--registered・--project・--workspace のいずれか一つを指定してください。";

struct Case {
  std::vector<std::string> args;
  Result<LaunchMode, StartupError> expected;
};

// std::unexpected puts the text on the error side of Result, so a row can hold a mode or a failure
// in the same field.
Result<LaunchMode, StartupError> fails(const std::string& text) { return std::unexpected(StartupError{text}); }

TEST(CommandLine, ReadsOneModeOrTheMessageOfTheFirstProblem) {
  // The byte 0xff can't occur in UTF-8. The escape ends at the hyphen, which is no hex digit, so
  // --mcp follows it unchanged.
  const std::string not_utf8 = "\xff--mcp";
  // Rows with two problems fix the precedence: --help with --mcp gets the help message although no
  // scope was given, and --capture-job with --mcp gets the capture message. --project alone opens
  // a window, while --workspace or --registered without --mcp is refused.
  const Case cases[] = {
      {{}, WindowMode{}},
      {{"--project", "/w/p"}, WindowMode{"/w/p"}},
      {{"--project", "rel"}, WindowMode{"rel"}},
      // A value is taken whatever it looks like: the MCP mode is not chosen here.
      {{"--project", "--mcp"}, WindowMode{"--mcp"}},
      {{"--project", ""}, WindowMode{""}},
      {{"--project", "\xff\xfe"}, WindowMode{"\xff\xfe"}},
      {{"-h"}, HelpMode{}},
      {{"--help"}, HelpMode{}},
      {{"-V"}, VersionMode{}},
      {{"--version"}, VersionMode{}},
      {{"--mcp", "--registered"}, McpMode{McpRegisteredScope{}}},
      {{"--registered", "--mcp"}, McpMode{McpRegisteredScope{}}},
      {{"--mcp", "--project", "/w/p"}, McpMode{McpProjectScope{"/w/p"}}},
      {{"--project", "rel", "--mcp"}, McpMode{McpProjectScope{"rel"}}},
      {{"--workspace", "/w", "--mcp"}, McpMode{McpWorkspaceScope{"/w"}}},
      {{"--capture-job", "/t/job.json"}, CaptureMode{"/t/job.json"}},

      {{"bogus"}, fails(check_options)},
      {{"--Help"}, fails(check_options)},
      {{"-help"}, fails(check_options)},
      {{"--mcp=1"}, fails(check_options)},
      {{not_utf8}, fails(check_options)},
      {{"--mcp", "--registered", "\xc3"}, fails(check_options)},
      {{"-h", "-h"}, fails(check_options)},
      {{"-h", "-V"}, fails(check_options)},
      {{"--version", "--help"}, fails(check_options)},
      {{"--mcp", "--mcp", "--registered"}, fails(check_options)},
      {{"--registered", "--registered", "--mcp"}, fails(check_options)},
      {{"--project", "/a", "--project", "/b"}, fails(check_options)},
      // The repeat is found before the missing value.
      {{"--project", "/a", "--project"}, fails(check_options)},
      // An unknown word stops the pass before any combination is looked at.
      {{"--help", "bogus"}, fails(check_options)},
      {{"--project", "/a", "stray"}, fails(check_options)},

      {{"--project"}, fails("--project に制作フォルダを指定してください。")},
      {{"--mcp", "--workspace"}, fails("--workspace に制作フォルダの親を指定してください。")},
      {{"--capture-job"}, fails("画像確認の入力がありません。")},

      {{"--help", "--mcp"}, fails(help_with_others)},
      {{"--project", "/p", "-V"}, fails(help_with_others)},
      {{"--help", "--capture-job", "j"}, fails(help_with_others)},
      {{"--capture-job", "j", "--project", "/p"}, fails(capture_with_others)},
      {{"--capture-job", "j", "--mcp"}, fails(capture_with_others)},
      {{"--registered", "--capture-job", "j"}, fails(capture_with_others)},
      {{"--mcp"}, fails(mcp_scope)},
      {{"--mcp", "--registered", "--workspace", "/w"}, fails(mcp_scope)},
      {{"--mcp", "--project", "/p", "--workspace", "/w"}, fails(mcp_scope)},
      {{"--mcp", "--registered", "--project", "/p", "--workspace", "/w"}, fails(mcp_scope)},
      {{"--workspace", "/w"}, fails(mcp_scope)},
      {{"--registered"}, fails(mcp_scope)},
      {{"--project", "/p", "--registered"}, fails(mcp_scope)},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets keep an empty argument visible: --project with an empty value is traced as
    // [--project][].
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(read_command_line(c.args), c.expected);
  }
}

}  // namespace
}  // namespace vornakel::desktop
