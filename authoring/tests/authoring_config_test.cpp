/*
 * Checks where the authoring configuration lives, which endpoints and sessions it accepts, and how
 * it is saved, loaded and deleted. The first tests work on values alone, running tables of inputs
 * against either a result or the exact error message. The file tests share a fixture that starts
 * each one from an emptied scratch folder, and they compare bytes, permission bits and leftovers
 * on disk as well as return values. Several steps reuse the file left by the step before, so their
 * order within a test matters.
 */
#include "authoring/config/authoring_config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "authoring/config/config_file.hpp"
#include "fake_service.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::ScopedEnv;
using testing::write_text_file;

const char* const kLocation = "設定の保存先が通常のファイル・ディレクトリではありません。";
const char* const kBadJson = "設定ファイルのJSONが不正です。";
const char* const kSize = "設定のサイズが不正です。";
const char* const kIo = "設定を読み書きできません。保存先とアクセス権限を確認してください。";
const char* const kUrl = "接続先URLが不正です。";
const char* const kBare = "接続先は認証情報やパスを含まないURLにしてください。";
const char* const kScheme = "HTTPSの接続先を指定してください。LANの開発用HTTPには --allow-insecure が必要です。";
const char* const kSession = "認証設定が不正です。ログインし直してください。";
const char* const kWorlds = "編集を許可するワールドの設定が不正です。";

// A configuration that passes validation as it stands; tests change one part of it, so a refusal
// can be put down to that change.
Config signed_in() {
  Config c;
  c.endpoint = "https://example.com";
  c.cookie = "morvelt_session=abc-1_Z";
  c.csrf_token = "tok_1-x";
  return c;
}

// An empty variable counts as unset: with XDG_CONFIG_HOME "" and HOME "/h" the result lies under
// /h/.config. Only the XDG value is used without adding .config, and with nothing set the path is
// relative to the current folder.
TEST(AuthoringConfigPath, FollowsTheFirstSetVariable) {
  const struct {
    const char* xdg;
    const char* home;
    const char* profile;
    const char* expected;
  } cases[] = {
      {"/x", "/h", "/p", "/x/vornakel/authoring.json"},
      {"", "/h", "/p", "/h/.config/vornakel/authoring.json"},
      {nullptr, "", "/p", "/p/.config/vornakel/authoring.json"},
      {nullptr, nullptr, nullptr, "./.config/vornakel/authoring.json"},
  };
  for (const auto& c : cases) {
    // All three are set in every row, so the real environment cannot leak in; a null value unsets
    // the variable. The old values return at the end of each pass.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home), profile("USERPROFILE", c.profile);
    EXPECT_EQ(authoring_config_path(), fs::path(c.expected));
  }
}

TEST(CheckEndpointUrl, NormalisesOrRefusesInTheRuleOrder) {
  const struct {
    const char* endpoint;
    bool insecure;
    const char* origin_or_error;
  } cases[] = {
      {"https://example.com/", false, "https://example.com"},
      {"HTTPS://Example.COM:443", false, "https://example.com"},
      {"https://example.com:8443", false, "https://example.com:8443"},
      {"http://localhost:8080", false, "http://localhost:8080"},
      {"http://127.0.0.1", false, "http://127.0.0.1"},
      {"http://[::1]:3000/", false, "http://[::1]:3000"},
      {"http://127.0.0.2", false, kScheme},
      {"http://192.168.1.5", false, kScheme},
      {"http://192.168.1.5", true, "http://192.168.1.5"},
      {"ftp://example.com", true, kScheme},
      {"https://example.com/api", false, kBare},
      {"https://example.com?", false, kBare},
      {"https://example.com#", false, kBare},
      {"https://user@example.com", false, kBare},
      {"ftp://user@example.com/x", false, kBare},
      {"mailto:a@example.com", false, kBare},
      {"https://", false, kUrl},
      {"not a url", false, kUrl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto origin = check_endpoint_url(c.endpoint, c.insecure);
    // The outcome itself picks the branch. A wrong one still fails, because an origin is then
    // compared with an error message or the other way round.
    if (origin) {
      EXPECT_EQ(*origin, c.origin_or_error);
    } else {
      EXPECT_EQ(origin.error().code, "invalid_request");
      EXPECT_EQ(origin.error().message, c.origin_or_error);
      EXPECT_FALSE(origin.error().status);
    }
  }
}

TEST(ValidateAuthoringConfig, ChecksSessionAndWorlds) {
  EXPECT_EQ(validate_authoring_config(signed_in())->endpoint, "https://example.com");
  const std::string long_id(200, 'a');
  const struct {
    // A plain function pointer, so the lambdas in the table cannot capture and must build their
    // values inside their own bodies.
    void (*change)(Config&);
    const char* error;
  } cases[] = {
      {[](Config& c) { c.cookie = "morvelt_session_http=abc"; }, kSession},
      {[](Config& c) { c.cookie = "morvelt_session=abc; Path=/"; }, kSession},
      {[](Config& c) { c.csrf_token = ""; }, kSession},
      {[](Config& c) { c.csrf_token = "a.b"; }, kSession},
      {[](Config& c) { c.worlds = {std::string(201, 'a')}; }, kWorlds},
      {[](Config& c) { c.worlds = {"."}; }, kWorlds},
      {[](Config& c) { c.worlds = {".."}; }, kWorlds},
      {[](Config& c) { c.worlds = {""}; }, kWorlds},
      {[](Config& c) { c.worlds = {"a b"}; }, kWorlds},
      {[](Config& c) { c.worlds = {std::string(200, 'a'), ".a", "w", "w"}; }, nullptr},
      {[](Config& c) {
         // Endpoint and cookie change together, since either change alone would break the pairing
         // of scheme and cookie name.
         c.endpoint = "http://localhost:1";
         c.cookie = "morvelt_session_http=abc";
       },
       nullptr},
  };
  for (const auto& c : cases) {
    Config config = signed_in();
    c.change(config);
    auto valid = validate_authoring_config(config);
    if (c.error == nullptr) {
      EXPECT_TRUE(valid.has_value()) << config.cookie;
    } else {
      // ASSERT rather than EXPECT, because the next line reads the error, which exists only when
      // validation failed.
      ASSERT_FALSE(valid.has_value()) << config.cookie;
      EXPECT_EQ(valid.error().message, c.error);
    }
  }
}

// GoogleTest builds a new fixture for each test, so "config" is emptied every time. The vornakel
// folder below it is not created: saving has to make it, and tests that write the file by hand
// create it first.
class AuthoringConfigFile : public ::testing::Test {
 protected:
  fs::path folder = testing::fresh_folder("config") / "vornakel";
  // Initialised from folder, so it must stay declared after it.
  fs::path path = folder / "authoring.json";
};

TEST_F(AuthoringConfigFile, SavesPrivatelyInTheFixedFormAndLoadsBack) {
  Config config = signed_in();
  config.endpoint = "HTTPS://Example.com:443/";
  // The repeated id must survive both saving and loading; duplicates are not merged.
  config.worlds = {"w1", "w1"};
  config.allow_create = true;
  ASSERT_TRUE(save_authoring_config(config, path));
  EXPECT_EQ(read_text_file(path),
            "{\"endpoint\":\"https://example.com\",\"cookie\":\"morvelt_session=abc-1_Z\",\"csrfToken\":\"tok_1-x\","
            "\"worlds\":[\"w1\",\"w1\"],\"allowCreate\":true,\"allowInsecure\":false}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the file is for its owner alone,
  // and so is the folder below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto loaded = load_authoring_config(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->worlds, config.worlds);
  EXPECT_TRUE(loaded->allow_create);

  // Defaults are written out, an empty worlds list is left out, unknown keys go.
  write_text_file(path, R"({"endpoint":"https://Example.com/","cookie":"morvelt_session=a","csrfToken":"t","x":[1]})");
  loaded = load_authoring_config(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->endpoint, "https://example.com");
  EXPECT_TRUE(loaded->worlds.empty());
  EXPECT_FALSE(loaded->allow_create || loaded->allow_insecure);
  EXPECT_NE(read_text_file(path).find("Example.com/"), std::string::npos);  // a load never rewrites
  ASSERT_TRUE(save_authoring_config(*loaded, path));
  EXPECT_EQ(read_text_file(path),
            "{\"endpoint\":\"https://example.com\",\"cookie\":\"morvelt_session=a\",\"csrfToken\":\"t\","
            "\"allowCreate\":false,\"allowInsecure\":false}\n");

  // Deleting takes away the file but keeps its folder. After that a missing file is an I/O error
  // for both loading and deleting, not an empty configuration.
  ASSERT_TRUE(delete_authoring_config(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(load_authoring_config(path).error().message, kIo);
  EXPECT_EQ(delete_authoring_config(path).error().code, "configuration_io");
}

TEST_F(AuthoringConfigFile, RefusesTextsThatAreNotOneStrictConfig) {
  fs::create_directories(folder);
  // The three required values in the positional form, endpoint, cookie and token. An array may go
  // on with the worlds and two booleans: three and six entries load, two and seven do not.
  const std::string ok = R"("https://example.com","morvelt_session=a","t")";
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"[" + ok + "]", true},
      {"[" + ok + ",[\"w\"],true,false]", true},
      {R"(["https://example.com","morvelt_session=a"])", false},
      {"[" + ok + ",[],true,false,1]", false},
      {"\xEF\xBB\xBF{" + std::string(R"("endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t"})"), false},
      {R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t",})", false},
      {R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t"} /* c */)", false},
      {R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t"} {})", false},
      {R"({"endpoint":"https://example.com","endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t"})", false},
      {R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t","worlds":null})", false},
      {R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t","allowCreate":1})", false},
      {R"({"Endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":"t"})", false},
  };
  // The refused objects each break one rule of the strict parser: byte order mark, trailing comma,
  // comment, second value, repeated key, null list, number for a boolean, or a key in the wrong
  // case. All give the same JSON message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_text_file(path, c.text);
    auto loaded = load_authoring_config(path);
    if (c.valid) {
      EXPECT_TRUE(loaded.has_value());
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().message, kBadJson);
    }
  }
}

TEST_F(AuthoringConfigFile, HoldsTheSizeLimitsOnBothSides) {
  fs::create_directories(folder);
  const std::string head = R"({"endpoint":"https://example.com","cookie":"morvelt_session=a","csrfToken":")";
  const auto sized = [&](std::size_t total) {
    // The 2 stands for the closing quote and brace, so head, filler and ending add up to exactly
    // total bytes.
    return head + std::string(total - head.size() - 2, 't') + "\"}";
  };
  // 65536 bytes is the largest file that loads; one byte more gives the size error.
  write_text_file(path, sized(65536));
  EXPECT_TRUE(load_authoring_config(path).has_value());
  write_text_file(path, sized(65537));
  EXPECT_EQ(load_authoring_config(path).error().message, kSize);

  // The written text is the file less its line feed.
  Config config = signed_in();
  const std::size_t base = authoring_config_text(config).size();
  // Brings the text to 65535 bytes, which with the line feed makes a file of exactly 65536.
  config.csrf_token += std::string(65535 - base, 'x');
  ASSERT_TRUE(save_authoring_config(config, path));
  EXPECT_EQ(fs::file_size(path), 65536u);
  const std::string before = read_text_file(path);
  // One more byte would make 65537. The refused save must leave the earlier file as it was, and so
  // must the invalid token further down.
  config.csrf_token += "x";
  EXPECT_EQ(save_authoring_config(config, path).error().message, kSize);
  EXPECT_EQ(read_text_file(path), before);
  config.csrf_token = "a.b";
  EXPECT_EQ(save_authoring_config(config, path).error().message, kSession);
  EXPECT_EQ(read_text_file(path), before);
  // Neither the successful save nor the refused ones may leave another file in the folder.
  for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "authoring.json");
}

TEST_F(AuthoringConfigFile, NeverGoesThroughALinkOrAFolder) {
  const fs::path real = testing::fresh_folder("config-real");
  // A valid configuration stands behind the link, so the refusals below come from the link and not
  // from what it points to.
  ASSERT_TRUE(save_authoring_config(signed_in(), real / "authoring.json"));
  fs::create_directories(folder);
  fs::create_symlink(real / "authoring.json", path);
  EXPECT_EQ(load_authoring_config(path).error().message, kLocation);
  EXPECT_EQ(save_authoring_config(signed_in(), path).error().message, kLocation);
  EXPECT_EQ(delete_authoring_config(path).error().message, kLocation);
  EXPECT_TRUE(fs::is_symlink(path));
  // Removes the link alone; the file it points to is needed again below.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(load_authoring_config(path).error().message, kLocation);
  EXPECT_EQ(save_authoring_config(signed_in(), path).error().message, kLocation);
  fs::remove(path);
  // fs::remove deletes only an empty folder, so path has to go first.
  fs::remove(folder);
  // Now the parent folder is the link and authoring.json behind it is an ordinary file, so
  // checking the last path component alone would not be enough.
  fs::create_directory_symlink(real, folder);
  EXPECT_EQ(load_authoring_config(path).error().message, kLocation);
  EXPECT_EQ(save_authoring_config(signed_in(), path).error().message, kLocation);
  EXPECT_EQ(delete_authoring_config(path).error().message, kLocation);
  // Had the delete gone through the linked folder, this file would be gone.
  EXPECT_TRUE(fs::exists(real / "authoring.json"));
}

}  // namespace
}  // namespace vornakel::authoring
