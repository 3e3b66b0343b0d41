// The saved edit mode beside authoring.json, and where the configuration folder is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/tests/temp_folder.hpp"
#include "authoring/config/config_file.hpp"
#include "authoring/preferences/edit_preference.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;

// Sets or, for null, unsets a variable and puts the old state back on destruction. The name is
// kept as a pointer, so it must outlive the object; the string literals used here do.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the change, because setenv may invalidate the pointer from
    // getenv. An empty optional means the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir : public test_folders::TempFolder {
 public:
  TempDir() : test_folders::TempFolder("vornakel-config") {}
};

// Here an unset HOME and an empty one both fall through to the next variable, and an empty
// USERPROFILE ends at the current folder.
TEST(ConfigFolder, FirstSetVariableWins) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* profile;
    const char* want;
  } cases[] = {
      {"/x", "/h", "/p", "/x/vornakel/authoring.json"},
      {"", "/h", "/p", "/h/.config/vornakel/authoring.json"},
      {nullptr, nullptr, "/p", "/p/.config/vornakel/authoring.json"},
      {nullptr, "", "", "./.config/vornakel/authoring.json"},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home), profile("USERPROFILE", c.profile);
    EXPECT_EQ(authoring_config_path(), fs::path(c.want));
  }
}

// The preference's name is the configuration's whole file name plus .edit.json. The configuration
// itself is never created here, so loading the preference does not depend on it.
TEST(EditPreference, Files) {
  TempDir temp;
  const fs::path config = temp.path() / "authoring.json";
  const fs::path file = temp.path() / "authoring.json.edit.json";
  // No file means overwrite, whereas an empty file, tested below, is an error.
  EXPECT_EQ(load_edit_preference(config).value(), DraftEditMode::overwrite);
  std::ofstream(temp.path() / "edit.json") << "\"copy\"\n";  // the short name is never read
  EXPECT_EQ(load_edit_preference(config).value(), DraftEditMode::overwrite);

  const std::string invalid = "invalid_request: 設定ファイルのJSONが不正です。";
  // A mode may be a bare string or an object with that one key set to null; names are
  // case-sensitive. The last row is 65536 letters plus two quotes, 65538 bytes, and gets the size
  // message.
  struct Case {
    std::string text;
    std::string want;  // the mode's name, or the error
  } cases[] = {
      {"\"copy\"\n", "copy"},
      {" \"overwrite\" ", "overwrite"},
      {"{\"copy\":null}", "copy"},
      {"\"Copy\"\n", invalid},
      {"{\"copy\":null,\"overwrite\":null}", invalid},
      {"\"copy\" x", invalid},
      {"", invalid},
      {"\"" + std::string(65536, 'c') + "\"", "invalid_request: 設定のサイズが不正です。"},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    auto mode = load_edit_preference(config);
    // Turns either outcome into one string, so a single column can hold mode names and errors.
    EXPECT_EQ(mode ? std::string(local_authoring::mcp::draft_edit_mode_name(*mode)) : mode.error().to_string(), c.want)
        << c.text.substr(0, 40);
  }

  fs::remove(file);
  // The target holds a valid "copy", so only the link can be the reason for the refusal.
  fs::create_symlink(temp.path() / "edit.json", file);
  EXPECT_EQ(load_edit_preference(config).error().to_string(),
            "invalid_request: 設定の保存先が通常のファイル・ディレクトリではありません。");
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(load_edit_preference(config).error().code, "invalid_request");
}

TEST(EditPreference, Saving) {
  TempDir temp;
  // Neither new nor vornakel exists yet; saving has to create both.
  const fs::path config = temp.path() / "new" / "vornakel" / "authoring.json";
  const fs::path file = edit_preference_path(config);
  ASSERT_TRUE(save_edit_preference(config, DraftEditMode::copy));
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\"copy\"\n");
  EXPECT_EQ(load_edit_preference(config).value(), DraftEditMode::copy);

  // A broken file is replaced, never read.
  std::ofstream(file, std::ios::trunc) << "{broken";
  ASSERT_TRUE(save_edit_preference(config, DraftEditMode::overwrite));
  EXPECT_EQ(load_edit_preference(config).value(), DraftEditMode::overwrite);

  // A link in its place is refused and left as it was.
  fs::remove(file);
  // Lies outside the configuration folder, so it does not count among the entries at the end.
  std::ofstream(temp.path() / "target") << "kept";
  fs::create_symlink(temp.path() / "target", file);
  EXPECT_EQ(save_edit_preference(config, DraftEditMode::copy).error().to_string(),
            "invalid_request: 設定の保存先が通常のファイル・ディレクトリではありません。");
  EXPECT_TRUE(fs::is_symlink(file));
  // Shows that nothing was written through the link.
  std::ifstream kept(temp.path() / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
  // No temporary file stays behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(config.parent_path())) ++entries;
  // The one entry is the refused link itself, since authoring.json was never saved.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vornakel::authoring
