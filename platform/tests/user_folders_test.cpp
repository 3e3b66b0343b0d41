/*
 * Checks how the user data folders follow from XDG_DATA_HOME and HOME. The cases change the
 * environment of the whole process, so each change sits in a guard that undoes it at the end of
 * its scope.
 */
#include "platform/user_folders.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vornakel::platform {
namespace {

// Sets or clears one environment variable for the scope of a test and puts it back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv and unsetenv may invalidate the text getenv returned.
    // An empty `old_` means the variable was unset, which differs from set but empty.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserFolders, ResolvesFromXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/x/data", "/h", "/x/data"},
      {"", "/h", "/h/.local/share"},
      {"relative/data", "/h", "/h/.local/share"},
      {nullptr, "/h", "/h/.local/share"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {"rel", "rel-home", std::nullopt},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto got = user_data_folder();
    // A null pointer cannot become a std::string, hence the "(unset)" text.
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.expected);
    }
  }
}

TEST(UserFolders, AppFoldersAreNamedByTheIdentifier) {
  ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
  EXPECT_EQ(local_app_data_folder("com.example.app")->string(), "/x/data/com.example.app");
  EXPECT_EQ(roaming_app_data_folder("com.example.app")->string(), "/x/data/com.example.app");
  EXPECT_EQ(runtime_folder("/x/data/com.example.app").string(), "/x/data/com.example.app/runtime");
  ScopedEnv home("HOME", nullptr);
  // Second guard on the same variable: it saves "/x/data" and is destroyed first, so the outer
  // guard still restores the value from before the test.
  ScopedEnv none("XDG_DATA_HOME", nullptr);
  EXPECT_FALSE(local_app_data_folder("com.example.app"));
}

}  // namespace
}  // namespace vornakel::platform
