// The per-account MCP scope beside authoring.json: account keys, the selection rule, the file's
// form both ways, and the fallback to the stored sign-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/tests/temp_folder.hpp"
#include "authoring/preferences/mcp_scope_preference.hpp"

namespace vornakel::authoring {
namespace {

namespace fs = std::filesystem;

class TempDir : public test_folders::TempFolder {
 public:
  TempDir() : test_folders::TempFolder("vornakel-scope") {}
};

// Binary mode keeps every byte, because the tests compare whole files including the final newline.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The stream is a temporary, so it is flushed and closed by the end of
// the statement and the next read sees the text. The parent folder must already exist.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// These are full to_string() forms, the error code, a colon and the message, so a comparison
// covers both parts.
const std::string selection_message = "invalid_request: 許可するワールドか新規作成を選んでください。";
const std::string login_message = "invalid_request: 登録済みのアカウントでログインしてください。";
const std::string json_message = "invalid_request: 設定ファイルのJSONが不正です。";
const std::string key_a = "48aba894b013e078700598145638b67bf5b45dcbf37cf5a5fe5aa5442a6d89db";  // w.example, u1

// The name plays no part in the account key: a user with only the id u1 gets the same key further
// down.
const Json user_a = Json{{"id", "u1"}, {"name", "A"}};
// The fields are the endpoint, the stored world list and the right to create worlds. This one
// grants nothing, so falling back to it gives the unset scope.
const McpScopeLogin login_a{"https://w.example", {}, false};

TEST(McpScopeAccountKey, DigestOfEndpointAndId) {
  EXPECT_EQ(mcp_scope_account_key("https://w.example", user_a).value(), key_a);
  // Quotes, control characters and non-ASCII are written the compact JSON way before hashing.
  EXPECT_EQ(mcp_scope_account_key("http://127.0.0.1:8080", Json{{"id", "u\"1\n\x01/é"}}).value(),
            "de77f2b4a2793b96a592ba48752ea87210d4d2d9ad36eef0dfc5635046e8dd2b");
  EXPECT_NE(mcp_scope_account_key("https://other.example", user_a).value(), key_a);
  // A guest value other than true does not make the user a guest, so the key stays the same.
  EXPECT_EQ(mcp_scope_account_key("https://w.example", Json{{"id", "u1"}, {"guest", "yes"}}).value(), key_a);

  // Refused users are a real guest, an empty id, a numeric id, a missing id and a value that is
  // not an object.
  for (const Json& user : {Json{{"id", "u1"}, {"guest", true}}, Json{{"id", ""}}, Json{{"id", 7}}, Json::object(),
                           Json::array({"u1"})})
    EXPECT_EQ(mcp_scope_account_key("https://w.example", user).error().to_string(), login_message) << user.dump();
}

TEST(McpWorldSelection, Rule) {
  // Either a world or the right to create is enough, but not neither. An id may have 200
  // characters, not 201. The cases with bad ids all set allow_create, so it is the id that gets
  // them refused and not an empty selection. A repeated world is refused, not merged.
  struct Case {
    std::vector<std::string> worlds;
    bool allow_create;
    bool ok;
  } cases[] = {
      {{}, true, true},
      {{}, false, false},
      {{std::string(200, 'w'), "a-b.c_D9"}, false, true},
      {{std::string(201, 'w')}, true, false},
      {{""}, true, false},
      {{"."}, true, false},
      {{".."}, true, false},
      {{"a/b"}, true, false},
      {{"a b"}, true, false},
      {{"w1", "w2", "w1"}, true, false},
  };
  for (const Case& c : cases) {
    auto scope = validate_mcp_world_selection(c.worlds, c.allow_create);
    if (c.ok) {
      // An accepted selection comes back with its worlds in the order given.
      EXPECT_TRUE(mcp_scope_equal(scope.value(), McpScopeSelected{c.worlds, c.allow_create}));
    } else {
      EXPECT_EQ(scope.error().to_string(), selection_message);
    }
  }
}

TEST(McpScopeFile, ReadingForm) {
  // The forms differ in strictness. An owned entry may carry unknown keys, while a selected entry
  // must have exactly its three keys, each once and of the right type. A repeated scope inside an
  // entry is refused, yet a repeated account key is allowed. Scope words are case-sensitive, and
  // text after the object or a trailing comma fails the whole file.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {" {} \n", true},
      {R"({"k":{"scope":"owned","extra":[1,{"x":2}],"scope2":1}})", true},
      {R"({"k":{"scope":"selected","worlds":["a"],"allow_create":false}})", true},
      {R"({"k":{"scope":"unset"},"k":{"scope":"owned"}})", true},  // the later value wins
      {R"({"k":{"scope":"selected","worlds":["a"],"allow_create":false,"x":1}})", false},
      {R"({"k":{"scope":"selected","worlds":["a"]}})", false},
      {R"({"k":{"scope":"selected","worlds":["a"],"worlds":["b"],"allow_create":true}})", false},
      {R"({"k":{"scope":"selected","worlds":[1],"allow_create":true}})", false},
      {R"({"k":{"scope":"selected","worlds":["a"],"allow_create":"true"}})", false},
      {R"({"k":{"scope":"owned","scope":"owned"}})", false},
      {R"({"k":{"scope":"Owned"}})", false},
      {R"({"k":{}})", false},
      {R"({"k":"owned"})", false},
      {R"([])", false},
      {R"({} {})", false},
      {R"({"k":{"scope":"owned"},})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_mcp_scope_map(c.text).has_value(), c.ok) << c.text;

  const McpScopeMap last = parse_mcp_scope_map(R"({"k":{"scope":"unset"},"k":{"scope":"owned"}})").value();
  EXPECT_TRUE(mcp_scope_equal(last.at("k"), McpScopeOwned{}));
}

TEST(McpScopeFile, WrittenCompactInKeyOrder) {
  // Accounts come out sorted by key, but the worlds w2, w1 keep their given order, since that
  // order belongs to the selection.
  const McpScopeMap entries{{"b", McpScopeSelected{{"w2", "w1"}, true}}, {"a", McpScopeOwned{}}, {"c", McpScopeUnset{}}};
  const std::string text = mcp_scope_map_text(entries);
  // There is no newline at the end here; saving to a file adds one.
  EXPECT_EQ(text,
            R"({"a":{"scope":"owned"},"b":{"scope":"selected","worlds":["w2","w1"],"allow_create":true},)"
            R"("c":{"scope":"unset"}})");
  const McpScopeMap back = parse_mcp_scope_map(text).value();
  ASSERT_EQ(back.size(), 3u);
  for (const auto& [key, scope] : entries) EXPECT_TRUE(mcp_scope_equal(back.at(key), scope)) << key;
}

TEST(McpScopePreference, LoadFallsBackToTheStoredSignIn) {
  TempDir temp;
  const fs::path config = temp.path() / "authoring.json";
  // The suffix goes after the full config name, so two config files in one folder do not share a
  // scope file.
  EXPECT_EQ(mcp_scope_preference_path(config), temp.path() / "authoring.json.mcp.json");
  // If this file were read, its broken text would turn the loads below into JSON errors.
  write_file(temp.path() / "mcp.json", "{broken");  // the short name is never read

  // With no scope file and a sign-in that grants nothing, the answer is unset and not an error.
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, login_a, user_a).value(), McpScopeUnset{}));
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, {"https://w.example", {"w1"}, true}, user_a).value(),
                              McpScopeSelected{{"w1"}, true}));
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, {"https://w.example", {}, true}, user_a).value(),
                              McpScopeSelected{{}, true}));
  // The sign-in's list must pass the same selection rule, so its repeated w1 is refused.
  EXPECT_EQ(load_mcp_scope_preference(config, {"https://w.example", {"w1", "w1"}, false}, user_a).error().to_string(),
            selection_message);
  EXPECT_EQ(load_mcp_scope_preference(config, login_a, Json{{"id", "u1"}, {"guest", true}}).error().to_string(),
            login_message);

  // An entry for the account wins over the sign-in's own list; a stored selection breaking the
  // rule blocks only its own account.
  const fs::path file = mcp_scope_preference_path(config);
  write_file(file, "{\"" + key_a + R"(":{"scope":"owned"},"other":{"scope":"selected","worlds":[],"allow_create":false}})");
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, {"https://w.example", {"w1"}, false}, user_a).value(),
                              McpScopeOwned{}));
  write_file(file, "{\"" + key_a + R"(":{"scope":"selected","worlds":["x","x"],"allow_create":true}})");
  EXPECT_EQ(load_mcp_scope_preference(config, login_a, user_a).error().to_string(), selection_message);
  // User u2 has another key, so the bad entry is not applied and the load falls back to the
  // sign-in.
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, login_a, Json{{"id", "u2"}}).value(), McpScopeUnset{}));

  // A fourth key in a selected entry breaks the form of the file, not just the rule for one
  // account. That stops u2 as well, who has no entry in it.
  write_file(file, R"({"k":{"scope":"selected","worlds":[],"allow_create":true,"note":1}})");
  EXPECT_EQ(load_mcp_scope_preference(config, login_a, Json{{"id", "u2"}}).error().to_string(), json_message);
}

TEST(McpScopePreference, SaveReplacesOneEntryAndKeepsTheOthers) {
  TempDir temp;
  // Neither folder exists yet, so the save has to create both.
  const fs::path config = temp.path() / "new" / "vornakel" / "authoring.json";
  const fs::path file = mcp_scope_preference_path(config);
  ASSERT_TRUE(save_mcp_scope_preference(config, login_a, user_a, McpScopeSelected{{"w1"}, false}));
  EXPECT_EQ(read_file(file), "{\"" + key_a + R"(":{"scope":"selected","worlds":["w1"],"allow_create":false}})" "\n");

  // Another account's entry (with keys the owned form drops, and a selection the rule would
  // refuse) stays, rewritten compactly in key order.
  write_file(file, "{ \"zz\": {\"scope\": \"owned\", \"x\": 1}, \"00\": {\"scope\":\"selected\",\"worlds\":[\"d\",\"d\"],"
                   "\"allow_create\":false}, \"" + key_a + "\": {\"scope\":\"unset\"} }");
  // The sorted order is "00", then the key starting with 48, then "zz". The key x of the owned
  // entry is lost in the rewrite, while the repeated world d is kept because other accounts'
  // selections are not checked.
  ASSERT_TRUE(save_mcp_scope_preference(config, login_a, user_a, McpScopeOwned{}));
  EXPECT_EQ(read_file(file), R"({"00":{"scope":"selected","worlds":["d","d"],"allow_create":false},")" + key_a +
                                 R"(":{"scope":"owned"},"zz":{"scope":"owned"}})" "\n");
  EXPECT_TRUE(mcp_scope_equal(load_mcp_scope_preference(config, login_a, user_a).value(), McpScopeOwned{}));

  // The same user on another endpoint is another entry.
  ASSERT_TRUE(save_mcp_scope_preference(config, {"https://x.example", {}, false}, user_a, McpScopeUnset{}));
  // The four are "00", "zz" and the user's entries for the two endpoints.
  EXPECT_EQ(parse_mcp_scope_map(read_file(file)).value().size(), 4u);

  // Refusals leave the file as it was: a bad selection, a guest, an invalid file.
  const std::string before = read_file(file);
  EXPECT_EQ(save_mcp_scope_preference(config, login_a, user_a, McpScopeSelected{{}, false}).error().to_string(),
            selection_message);
  EXPECT_EQ(save_mcp_scope_preference(config, login_a, Json{{"id", "u1"}, {"guest", true}}, McpScopeOwned{})
                .error()
                .to_string(),
            login_message);
  EXPECT_EQ(read_file(file), before);
  write_file(file, R"({"k":{"scope":"selected","worlds":[],"allow_create":true,"x":0}})");
  // Saving rewrites the whole file from what was read, so writing over a file that can't be read
  // would lose the other accounts' entries.
  EXPECT_EQ(save_mcp_scope_preference(config, login_a, user_a, McpScopeOwned{}).error().to_string(), json_message);
  EXPECT_EQ(read_file(file), R"({"k":{"scope":"selected","worlds":[],"allow_create":true,"x":0}})");

  // A selection too long for the file is refused by the writer.
  fs::remove(file);
  // The invalid file had to go first, or its JSON error would come before the size error. The 7000
  // ids are distinct and well formed, so only the length is wrong: 61890 characters of ids, with
  // quotes and commas about 83 kB.
  std::vector<std::string> many;
  for (int i = 0; i < 7000; ++i) many.push_back("world" + std::to_string(i));
  EXPECT_EQ(save_mcp_scope_preference(config, login_a, user_a, McpScopeSelected{many, false}).error().to_string(),
            "invalid_request: 設定のサイズが不正です。");
}

}  // namespace
}  // namespace vornakel::authoring
