/*
 * Exercises reading, writing and path checking of client config files on a real file system, with
 * a fresh temporary folder for each test. A read yields optional text, with nullopt for a missing
 * file. A write takes the text the caller expects to find, nullopt for no file, and then the new
 * text, so it can refuse when the file has moved on. Several tests also check that a refused write
 * leaves the old text and no temporary files.
 */
#include "desktop/mcp_config/mcp_config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "desktop/tests/helpers.hpp"
#include "desktop/tests/mcp_config_test_support.hpp"

namespace vornakel::desktop::mcp_config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::read_text;
using testing::temp_files_in;
using testing::write_text;

TEST(McpConfigFile, SizeLimitHoldsForReadingAndWriting) {
  TempFolder temp;
  const fs::path path = temp.path() / "config.toml";
  write_text(path, std::string(max_config_file_size, '#'));
  // The limit is inclusive: exactly max_config_file_size bytes are read back whole, and one byte
  // more gives too_large.
  EXPECT_EQ(read_mcp_config_file(McpClient::codex, std::nullopt, path).value()->size(), max_config_file_size);
  write_text(path, std::string(max_config_file_size + 1, '#'));
  EXPECT_EQ(read_mcp_config_file(McpClient::codex, std::nullopt, path).error(), message::too_large);

  const fs::path fresh = temp.path() / "new" / "config.toml";
  EXPECT_EQ(write_mcp_config_file(McpClient::codex, std::nullopt, fresh, std::nullopt,
                                  std::string(max_config_file_size + 1, 'x'))
                .error(),
            message::too_large);
  // The parent folder did not exist before the call, so an oversized write must not leave an empty
  // "new" folder behind.
  EXPECT_FALSE(fs::exists(fresh.parent_path()));
}

TEST(McpConfigFile, LinksFoldersAndOddPathsAreRefused) {
  TempFolder temp;
  const fs::path real = temp.path() / "real.json";
  write_text(real, "{}");
  fs::create_symlink(real, temp.path() / "link.json");
  fs::create_directories(temp.path() / "real-folder");
  fs::create_directory_symlink(temp.path() / "real-folder", temp.path() / "linked-folder");
  fs::create_directories(temp.path() / "folder.json");
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that did not
  // guard against this would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((temp.path() / "pipe.json").c_str(), 0600), 0);
  write_text(temp.path() / "file", "x");
  struct Case {
    fs::path path;
    std::string_view message;
  };
  // A link is refused as the last part of the path and also higher up, even when the folders below
  // it are missing. "file/a.json" has a regular file where a folder is needed, and "/" names no
  // file at all.
  const std::vector<Case> cases = {
      {temp.path() / "link.json", message::not_regular},
      {temp.path() / "linked-folder" / "a.json", message::not_regular},
      {temp.path() / "linked-folder" / "missing" / "a.json", message::not_regular},
      {temp.path() / "folder.json", message::not_regular},
      {temp.path() / "pipe.json", message::not_regular},
      {temp.path() / "file" / "a.json", message::not_regular},
      {"relative/a.json", message::not_regular},
      {"/", message::not_regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.native());
    EXPECT_EQ(read_mcp_config_file(McpClient::claude_code, std::nullopt, c.path).error(), c.message);
    EXPECT_EQ(write_mcp_config_file(McpClient::claude_code, std::nullopt, c.path, std::nullopt, "{}").error(), c.message);
  }
  EXPECT_EQ(read_text(real), "{}");
  EXPECT_TRUE(temp_files_in(temp.path()).empty());
  // linked-folder points here, so a temporary file created through the link would show up in
  // real-folder.
  EXPECT_TRUE(temp_files_in(temp.path() / "real-folder").empty());
}

TEST(McpConfigFile, UnreadableAndReadOnlyFilesStayAsTheyAre) {
  TempFolder temp;
  const fs::path bytes = temp.path() / "latin1.json";
  // The byte e9 is a letter in Latin-1, but in UTF-8 it starts a longer sequence that the
  // following quote breaks off, so the file is not valid UTF-8.
  write_text(bytes, "{\"a\":\"\xe9\"}");
  EXPECT_EQ(read_mcp_config_file(McpClient::claude_code, std::nullopt, bytes).error(), message::io_failure);

  const fs::path locked = temp.path() / "locked.json";
  write_text(locked, "{}");
  // Mode 0440 has no write bit. Replacing a file by rename needs permission only on its folder, so
  // the file's own mode has to be respected separately.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(write_mcp_config_file(McpClient::claude_code, std::nullopt, locked, "{}", "{\"x\":1}").error(),
            message::io_failure);
  EXPECT_EQ(read_text(locked), "{}");
  EXPECT_TRUE(temp_files_in(temp.path()).empty());
}

TEST(McpConfigFile, WritesOnlyWhileTheFileHoldsTheExpectedText) {
  TempFolder temp;
  const fs::path path = temp.path() / "c.json";
  // Deleted since it was read.
  EXPECT_EQ(write_mcp_config_file(McpClient::claude_code, std::nullopt, path, "{}", "{\"a\":1}").error(),
            message::changed);
  // Expecting "{}" where no file exists is a conflict, not a request to create the file.
  EXPECT_FALSE(fs::exists(path));
  // Created since it was found missing.
  write_text(path, "{\"theirs\":1}");
  EXPECT_EQ(write_mcp_config_file(McpClient::claude_code, std::nullopt, path, std::nullopt, "{\"a\":1}").error(),
            message::changed);
  // Changed since it was read.
  EXPECT_EQ(write_mcp_config_file(McpClient::claude_code, std::nullopt, path, "{}", "{\"a\":1}").error(),
            message::changed);
  // Both refusals above left the other program's text alone. The next write names that text as the
  // expected one and therefore goes through.
  EXPECT_EQ(read_text(path), "{\"theirs\":1}");
  ASSERT_TRUE(write_mcp_config_file(McpClient::claude_code, std::nullopt, path, "{\"theirs\":1}", "{\"a\":1}"));
  EXPECT_EQ(read_text(path), "{\"a\":1}");
  EXPECT_TRUE(temp_files_in(temp.path()).empty());
}

TEST(McpConfigFile, ReplacedFileKeepsModeAndOwnerAndNewFilesArePrivate) {
  TempFolder temp;
  const fs::path path = temp.path() / "c.json";
  write_text(path, "{}");
  // Mode 0640 differs from the 0600 of new files checked below, so a replacement that fell back to
  // the default mode would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Only root can give a file to another user, so the owner checks are skipped in ordinary runs.
  if (root) {
    ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  }
  ASSERT_TRUE(write_mcp_config_file(McpClient::claude_code, std::nullopt, path, "{}", "{\"a\":1}"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }

  // Neither "deep" nor "er" exists, so the write has to create both levels before the file.
  const fs::path fresh = temp.path() / "deep" / "er" / "config.toml";
  ASSERT_TRUE(write_mcp_config_file(McpClient::codex, std::nullopt, fresh, std::nullopt, "a = 1\n"));
  EXPECT_EQ(read_text(fresh), "a = 1\n");
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(McpConfigFile, ClaudeDesktopNeedsItsFolder) {
  TempFolder temp;
  const fs::path path = temp.path() / "Claude" / "claude_desktop_config.json";
  // The same missing folder is an error for Claude Desktop but just a missing file for Claude
  // Code, which reads as nullopt.
  EXPECT_EQ(read_mcp_config_file(McpClient::claude_desktop, std::nullopt, path).error(), message::start_claude_desktop);
  EXPECT_EQ(read_mcp_config_file(McpClient::claude_code, std::nullopt, path).value(), std::nullopt);
}

TEST(McpConfigFile, ProjectLevelPathsStayInTheirProject) {
  TempFolder temp;
  const fs::path project = temp.path() / "castle";
  fs::create_directories(project);
  // Cleared so that a value from the machine running the test cannot turn the plain cases into
  // shared_codex_folder.
  ScopedEnv codex_home("CODEX_HOME", std::nullopt);
  ScopedEnv home("HOME", (temp.path() / "home").native());
  struct Case {
    std::optional<std::string> codex_home;
    fs::path project;
    fs::path path;
    std::optional<std::string_view> message;
  };
  // A project path must be spelled plainly: "castle/../castle" is refused although it leads to the
  // same folder. The shared cases are those where the project's .codex is also the user-level one,
  // either through CODEX_HOME, even with a trailing "/.", or because the project is the home
  // folder itself.
  const std::vector<Case> cases = {
      {std::nullopt, project, project / ".codex/config.toml", std::nullopt},
      {std::nullopt, project, temp.path() / "other" / ".codex/config.toml", message::project_changed},
      {std::nullopt, temp.path() / "castle" / ".." / "castle", project / ".codex/config.toml", message::project_changed},
      {(project / ".codex").native(), project, project / ".codex/config.toml", message::shared_codex_folder},
      {(project / ".codex" / ".").native(), project, project / ".codex/config.toml", message::shared_codex_folder},
      {std::nullopt, temp.path() / "home", temp.path() / "home" / ".codex/config.toml", message::shared_codex_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.native());
    ScopedEnv variable("CODEX_HOME", c.codex_home);
    auto result = check_mcp_config_path(McpClient::codex, c.project, c.path);
    if (c.message) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.message);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error();
    }
  }
  // The project has no .codex folder yet, so this accepted write creates it too.
  ASSERT_TRUE(write_mcp_config_file(McpClient::codex, project, project / ".codex/config.toml", std::nullopt, "x = 1\n"));
  EXPECT_EQ(read_text(project / ".codex/config.toml"), "x = 1\n");
}

}  // namespace
}  // namespace vornakel::desktop::mcp_config
