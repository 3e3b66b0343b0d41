// The README shows the entries for configuring an AI application by hand; what the program
// writes must have the same shape, so that either way gives a working configuration.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "desktop/mcp_config/mcp_entry.hpp"
#include "desktop/tests/mcp_config_test_support.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop::mcp_config {
namespace {

// Returns the text between the first fence of that language and the next three backticks, or an
// empty string when there is no such fence. The newline in the opening text keeps "json" from
// matching a fence marked "jsonc". With no closing fence, find gives npos and the count stays
// huge, so substr takes the rest.
std::string fenced_block(const std::string& text, std::string_view language) {
  const std::string open = "```" + std::string(language) + "\n";
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return {};
  const std::size_t body = start + open.size();
  return text.substr(body, text.find("```", body) - body);
}

// The one server of a parsed `mcpServers` object: its command and argument list.
std::optional<McpServerEntry> json_server(const Json& root) {
  const Json* servers = support::json_member(root, "mcpServers");
  const Json* server = servers ? support::json_member(*servers, entry_name) : nullptr;
  // Exactly two keys are accepted, so an entry with a third one beside command and args fails the
  // shape check instead of passing unnoticed.
  if (server == nullptr || !server->is_object() || server->size() != 2) return std::nullopt;
  const std::string* command = support::json_string_member(*server, "command");
  const Json* args = support::json_member(*server, "args");
  if (command == nullptr || args == nullptr || !args->is_array()) return std::nullopt;
  McpServerEntry entry{*command, {}};
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    entry.args.push_back(*support::json_string(arg));
  }
  return entry;
}

std::optional<McpServerEntry> toml_server(std::string_view text) {
  const auto doc = toml::parse(text);
  // The table is called mcp_servers in TOML, against mcpServers in JSON. The pointers refer into
  // doc, so the values are copied into the entry before doc goes.
  const auto* server = doc["mcp_servers"][entry_name].as_table();
  if (server == nullptr || server->size() != 2) return std::nullopt;
  auto command = doc["mcp_servers"][entry_name]["command"].value<std::string>();
  const auto* args = doc["mcp_servers"][entry_name]["args"].as_array();
  if (!command || args == nullptr) return std::nullopt;
  McpServerEntry entry{*command, {}};
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    entry.args.push_back(*arg.value<std::string>());
  }
  return entry;
}

TEST(McpReadme, ManualEntriesHaveTheShapeTheProgramWrites) {
  const std::string readme = testing::read_text((std::filesystem::path(VORNAKEL_FIXTURES) / "../../../README.md").lexically_normal());
  ASSERT_FALSE(readme.empty());
  const McpServerEntry written{"/opt/vornakel/vornakel", {"--mcp", "--registered"}};

  auto manual_json = support::parse_json_text(fenced_block(readme, "json"));
  ASSERT_TRUE(manual_json.has_value());
  // The README's entry only has to parse into the right shape; its command and arguments are not
  // compared with those of written.
  ASSERT_TRUE(json_server(*manual_json).has_value());
  EXPECT_EQ(json_server(support::parse_json_text(mcp_json_snippet(written)).value()), written);

  const std::string manual_toml = fenced_block(readme, "toml");
  ASSERT_TRUE(toml_server(manual_toml).has_value());
  EXPECT_EQ(toml_server(mcp_toml_snippet(written)), written);
  // Different TOML headers can parse to the same table, so the first lines are also compared as
  // text, up to the newline.
  EXPECT_EQ(manual_toml.substr(0, manual_toml.find('\n')),
            mcp_toml_snippet(written).substr(0, mcp_toml_snippet(written).find('\n')));

  // The argument lists the README names for the built program are the ones this program writes.
  for (std::string_view listed : {R"(["--mcp", "--project", "/abs/project"])", R"(["--mcp", "--registered"])"}) {
    // The search is for exact text, so other spacing in the README's list fails here even if it is
    // the same JSON.
    ASSERT_NE(readme.find(listed), std::string::npos) << listed;
    std::vector<std::string> args;
    const Json parsed = support::parse_json_text(listed).value();
    for (const auto& arg : parsed) args.push_back(*support::json_string(arg));
    EXPECT_TRUE(is_own_mcp_args(args)) << listed;
  }
}

}  // namespace
}  // namespace vornakel::desktop::mcp_config
