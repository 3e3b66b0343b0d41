/*
 * Checks how the application's own server entry is built, merged into and removed from JSON and
 * TOML configuration texts while the rest of the text is kept. Texts go in and come out as
 * strings, so the fixed tables can pin the exact output bytes. The last two tests run the merges
 * on pseudo-randomly damaged texts instead. There toml++ and the Json type act as the reference
 * for what is valid, and a merged text is merged a second time, which must change nothing. The
 * tests share the entries and the sample TOML file defined at namespace scope.
 */
#include "desktop/mcp_config/mcp_entry.hpp"

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "desktop/mcp_config/format/json_splice.hpp"
#include "desktop/mcp_config/format/toml_document.hpp"
#include "support/json.hpp"

namespace vornakel::desktop::mcp_config {
namespace {

using namespace std::string_literals;

// Must stay above the two entries: variables in one source file are initialized in order of
// definition, and both entries copy this string.
const std::string exe = "/opt/vornakel/vornakel";
// The two entries differ only in their arguments, so merging one over the other must replace, and
// removing one where the other stands must be refused.
const McpServerEntry registered{exe, {"--mcp", "--registered"}};
const McpServerEntry castle{exe, {"--mcp", "--project", "/home/me/worlds/castle"}};

bool toml_reference_parses(std::string_view text) {
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

bool json_reference_parses(std::string_view text) { return Json::accept(text); }

// The reader's verdict on a text, as a merge shows it: it refuses what it can't read, and a
// readable file whose mcp_servers is no table, with the same text.
bool merge_reads(std::string_view text) {
  auto merged = merge_mcp_entry_toml(registered, text);
  // A refusal for another reason, such as foreign_entry, still counts as read, because the text
  // itself was understood.
  return merged || merged.error() != message::unreadable_config;
}

// The reference's verdict on the same terms.
bool reference_merge_reads(std::string_view text) {
  try {
    const toml::table document = toml::parse(text);
    const toml::node* servers = document.get("mcp_servers");
    // A missing mcp_servers is fine, as the merge can add it. An array of tables written as
    // [[mcp_servers]] parses but is no table, so it counts as unreadable here too.
    return servers == nullptr || servers->is_table();
  } catch (const toml::parse_error&) {
    return false;
  }
}

TEST(McpEntry, LaunchPathsAndArguments) {
  EXPECT_EQ(build_mcp_server_entry(exe, std::nullopt).value(), registered);
  EXPECT_EQ(build_mcp_server_entry(exe, "/home/me/worlds/castle").value(), castle);
  // Besides the relative and the empty path, these hold a tab, the DEL character, U+0085 (a
  // control character encoded in two bytes) and a byte that is never valid in UTF-8.
  for (const char* bad : {"relative/vornakel", "", "/opt/v\tx", "/opt/\x7f", "/opt/\xc2\x85", "/opt/\xff"}) {
    SCOPED_TRACE(bad);
    // Each bad text is tried as the project folder and then as the executable. An empty folder
    // path is not the same as nullopt: nullopt selects the --registered form, the empty path is an
    // error.
    EXPECT_EQ(build_mcp_server_entry(exe, std::filesystem::path(bad)).error(), message::bad_launch_path);
    EXPECT_EQ(build_mcp_server_entry(bad, std::nullopt).error(), message::bad_launch_path);
  }
  struct Case {
    std::vector<std::string> args;
    bool own;
  };
  // Just two argument forms count as own: --mcp with --registered and nothing after it, or --mcp
  // with --project and an absolute path. The flag must match exactly, so --workspace fails even
  // with an absolute path.
  for (const auto& c : std::vector<Case>{{{"--mcp", "--registered"}, true},
                                         {{"--mcp", "--project", "/abs"}, true},
                                         {{"--mcp", "--project", "rel"}, false},
                                         {{"--mcp", "--workspace", "/abs"}, false},
                                         {{"--mcp"}, false},
                                         {{}, false},
                                         {{"--mcp", "--registered", "x"}, false}}) {
    EXPECT_EQ(is_own_mcp_args(c.args), c.own) << c.args.size();
  }
}

TEST(McpEntry, SnippetsAreTheDocumentedForms) {
  // The JSON form is indented by two spaces, has its keys in sorted order (args before command)
  // and ends without a line break. The TOML form puts command first and does end with one.
  EXPECT_EQ(mcp_json_snippet(castle),
            "{\n  \"mcpServers\": {\n    \"vornakel-local\": {\n      \"args\": [\n        \"--mcp\",\n"
            "        \"--project\",\n        \"/home/me/worlds/castle\"\n      ],\n"
            "      \"command\": \"/opt/vornakel/vornakel\"\n    }\n  }\n}");
  EXPECT_EQ(mcp_toml_snippet(registered),
            "[mcp_servers.vornakel-local]\ncommand = \"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", \"--registered\"]\n");
  // A command with quotes, a backslash and a non-ASCII letter is checked by parsing the snippet
  // back, so the test depends on the decoded value and not on how the snippet escapes it.
  const McpServerEntry odd{"/opt/a \"b\"\\c/ü", {"--mcp", "--registered"}};
  const auto parsed = toml::parse(mcp_toml_snippet(odd));
  EXPECT_EQ(parsed["mcp_servers"]["vornakel-local"]["command"].value<std::string>(), odd.command);
}

struct MergeCase {
  const char* name;
  std::string before;
  McpServerEntry entry;
  McpEntryMerge merge;
  std::string after;  // empty for unchanged
};

TEST(McpEntry, JsonMergeSplicesOnlyTheChangedValue) {
  // Two spellings of one entry are expected. Where mcpServers exists, the entry goes in with
  // command first; where the whole mcpServers member has to be created, the keys come out sorted,
  // with args first.
  const std::string compact_registered = R"({"command":"/opt/vornakel/vornakel","args":["--mcp","--registered"]})";
  const std::string tree_registered =
      R"({"vornakel-local":{"args":["--mcp","--registered"],"command":"/opt/vornakel/vornakel"}})";
  // Holds details that parsing and writing the file anew could lose: CRLF, tabs, spaces before
  // colons, the number 1.50e3, and the same letter once as an escape and once as raw UTF-8.
  const std::string desktop_config =
      "{\r\n\t\"globalShortcut\" : \"Ctrl+Space\",\r\n\t\"mcpServers\" : {\r\n\t\t\"fs\" : { \"command\" : \"npx\", "
      "\"args\" : [ \"-y\" ], \"env\" : { \"N\" : 1.50e3 } }\r\n\t},\r\n\t\"name\": \"\\u00e9t\xc3\xa9\"\r\n}\r\n";
  const std::vector<MergeCase> cases = {
      {"empty object", "{}", registered, McpEntryMerge::added, "{\"mcpServers\":" + tree_registered + "}"},
      {"line break before the brace", "{\n  \"theme\": \"dark\"\n}\n", registered, McpEntryMerge::added,
       "{\n  \"theme\": \"dark\"\n,\"mcpServers\":" + tree_registered + "}\n"},
      {"empty servers with spaces", "{ \"mcpServers\": {   } }", registered, McpEntryMerge::added,
       "{ \"mcpServers\": {   \"vornakel-local\":" + compact_registered + "} }"},
      {"CRLF, tabs, numbers and escapes kept", desktop_config, registered, McpEntryMerge::added,
       "{\r\n\t\"globalShortcut\" : \"Ctrl+Space\",\r\n\t\"mcpServers\" : {\r\n\t\t\"fs\" : { \"command\" : \"npx\", "
       "\"args\" : [ \"-y\" ], \"env\" : { \"N\" : 1.50e3 } }\r\n\t,\"vornakel-local\":" +
           compact_registered + "},\r\n\t\"name\": \"\\u00e9t\xc3\xa9\"\r\n}\r\n"},
      {"own entry for another folder", "{\"mcpServers\": {\"vornakel-local\" : {\"args\": [\"--mcp\", \"--project\", "
                                       "\"/other\"], \"command\": \"/opt/vornakel/vornakel\"}, \"z\": 1}}",
       registered, McpEntryMerge::replaced, "{\"mcpServers\": {\"vornakel-local\" : " + compact_registered + ", \"z\": 1}}"},
      {"escaped key and array form", "{\"mcpServers\":{\"vornakel\\u002dlocal\":[\"/opt/vornakel/vornakel\",[\"--mcp\","
                                     "\"--registered\"]]}}",
       registered, McpEntryMerge::unchanged, ""},
      {"already in place", "{\"mcpServers\":" + tree_registered + "}", registered, McpEntryMerge::unchanged, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = merge_mcp_entry_json(c.entry, c.before);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->merge, c.merge);
    // For an unchanged merge the returned text is empty and not a copy of the input, so a caller
    // has to look at the merge kind before using the text.
    EXPECT_EQ(outcome->text, c.after);
    if (!c.after.empty()) {
      EXPECT_TRUE(json_reference_parses(c.after));
      // Merging into the result must find the entry in place. This shows that the written form is
      // one the reader recognizes as its own.
      EXPECT_EQ(merge_mcp_entry_json(c.entry, c.after)->merge, McpEntryMerge::unchanged);
    }
  }
}

TEST(McpEntry, TextsThatAreRefused) {
  constexpr auto as_json = ConfigFormat::json;
  constexpr auto as_toml = ConfigFormat::toml;
  struct Case {
    ConfigFormat format;
    std::string text;
    std::string_view message;
  };
  // The message depends on where the trouble lies. A text that doesn't parse, or whose servers
  // value has the wrong type, is unreadable_config; a readable text whose vornakel-local isn't
  // recognized as own is foreign_entry. A repeated mcpServers key is therefore unreadable, while a
  // repeated command inside the entry makes it foreign. An additional env key is enough to make an
  // entry foreign, even if it is empty and command and args match. The byte order mark is refused
  // in JSON, though the TOML tests accept one.
  const std::vector<Case> cases = {
      {as_json, "", message::unreadable_config},
      {as_json, "[]", message::unreadable_config},
      {as_json, "{\"a\":1,}", message::unreadable_config},
      {as_json, "{} x", message::unreadable_config},
      {as_json, "\xEF\xBB\xBF{}", message::unreadable_config},
      {as_json, "{\"mcpServers\": []}", message::unreadable_config},
      {as_json, "{\"mcpServers\": {}, \"mcpServers\": {}}", message::unreadable_config},
      {as_json, "{\"mcpServers\": {\"vornakel-local\": 1}}", message::foreign_entry},
      {as_json, "{\"mcpServers\": {\"vornakel-local\": {\"command\": \"/opt/vornakel/vornakel\", \"args\": [\"--mcp\", "
       "\"--registered\"], \"env\": {}}}}",
       message::foreign_entry},
      {as_json, "{\"mcpServers\": {\"vornakel-local\": {\"command\": \"/opt/vornakel/vornakel\", \"command\": "
       "\"/opt/vornakel/vornakel\", \"args\": []}}}",
       message::foreign_entry},
      {as_json, "{\"mcpServers\": {\"vornakel-local\": {\"command\": \"/usr/bin/other\", \"args\": [\"--mcp\", "
       "\"--registered\"]}}}",
       message::foreign_entry},
      {as_json, "{\"mcpServers\": {\"vornakel-local\": {\"command\": \"/opt/vornakel/vornakel\", \"args\": [\"--mcp\", "
       "\"--project\", \"relative\"]}}}",
       message::foreign_entry},
      {as_toml, "mcp_servers = \"vornakel\"\n", message::unreadable_config},
      {as_toml, "[[mcp_servers]]\nname = \"a\"\n", message::unreadable_config},
      {as_toml, "mcp_servers = [{ a = 1 }]\n", message::unreadable_config},
      {as_toml, "[a]\nx = 1\n[a]\ny = 2\n", message::unreadable_config},
      {as_toml, "a = 1\na = 2\n", message::unreadable_config},
      {as_toml, "[mcp_servers\n", message::unreadable_config},
      {as_toml, "a = \"open\n", message::unreadable_config},
      {as_toml, "a = 1\r", message::unreadable_config},
      {as_toml, "a = \xff\n", message::unreadable_config},
      {as_toml, "[mcp_servers.vornakel-local]\ncommand = \"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", \"--registered\"]\n"
       "env = { A = \"1\" }\n",
       message::foreign_entry},
      {as_toml, "[mcp_servers.vornakel-local]\ncommand = \"/usr/bin/other\"\nargs = [\"--mcp\", \"--registered\"]\n",
       message::foreign_entry},
      {as_toml, "[mcp_servers.vornakel-local]\ncommand = \"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", 1]\n",
       message::foreign_entry},
      {as_toml, "[mcp_servers.vornakel-local]\ncommand = \"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", \"--project\", \"r\"]\n",
       message::foreign_entry},
      {as_toml, "[[mcp_servers.vornakel-local]]\ncommand = \"/opt/vornakel/vornakel\"\n", message::foreign_entry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The entry is the same for the whole table, so a differing result comes from the text and its
    // format alone.
    auto outcome = merge_mcp_entry(registered, c.text, c.format);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), c.message);
  }
}

TEST(McpEntry, JsonRemoval) {
  const std::string own = R"({"command":"/opt/vornakel/vornakel","args":["--mcp","--registered"]})";
  // Removal rebuilds the servers object: the remaining members are sorted by key, so alpha moves
  // ahead of zeta, and the spaces between them go. Each value keeps its own text, as in [1, 2 ],
  // and so does everything outside the object.
  EXPECT_EQ(remove_mcp_entry(registered, "{\"a\": 1,\n \"mcpServers\": {\"zeta\": [1, 2 ], \"vornakel-local\": " + own +
                                             ", \"alpha\": {\"x\" : true}}\n}",
                             ConfigFormat::json)
                .value(),
            "{\"a\": 1,\n \"mcpServers\": {\"alpha\":{\"x\" : true},\"zeta\":[1, 2 ]}\n}");
  // When the last server goes, mcpServers stays behind as an empty object.
  EXPECT_EQ(remove_mcp_entry(registered, "{\"mcpServers\": { \"vornakel-local\": " + own + " }}", ConfigFormat::json)
                .value(),
            "{\"mcpServers\": {}}");
  // With no entry to remove the call succeeds and holds nullopt, which tells the caller that there
  // is nothing to write.
  EXPECT_EQ(remove_mcp_entry(registered, "{\"mcpServers\": {}}", ConfigFormat::json).value(), std::nullopt);
  // Removal is stricter than merging. A merge may replace an own entry that has other arguments,
  // but removal demands the very entry it was given.
  EXPECT_EQ(remove_mcp_entry(castle, "{\"mcpServers\": {\"vornakel-local\": " + own + "}}", ConfigFormat::json).error(),
            message::foreign_entry);
}

TEST(McpEntry, InsertJsonMemberAddsNothingElse) {
  // The new member lands between the white space and the closing brace. The comma depends on
  // whether the object has members, not on how much white space it holds.
  EXPECT_EQ(insert_json_member("{ }", "k", "1"), "{ \"k\":1}");
  EXPECT_EQ(insert_json_member("{\"a\":[]\n\n}", "k", "{}"), "{\"a\":[]\n\n,\"k\":{}}");
}

// Combines a byte order mark, CRLF, comments, both string styles, an array over several lines with
// a trailing comma, an array of tables and a date with a space before the time. It also serves as
// the base text for the damaged copies.
const std::string codex_config =
    "\xEF\xBB\xBF# Codex settings\r\nmodel = \"o4-mini\"   # the default\r\napproval_policy='on-request'\r\n\r\n"
    "[mcp_servers.docs]\r\ncommand = 'npx'\r\nargs = [\r\n  \"-y\",  # first\r\n  \"docs-server\",\r\n]\r\n"
    "env = { API_KEY = \"k\" }\r\n\r\n[[profiles]]\r\nname = \"fast\"\r\nstarted = 1979-05-27 07:32:00Z\r\n";

TEST(McpEntry, TomlMergeKeepsEveryOtherByte) {
  const std::string table = mcp_toml_snippet(registered);
  // The snippet is written with bare line feeds, but a table added to a CRLF file is expected to
  // use CRLF as well.
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  // A new table is set off by one blank line, so a text without a final line break gets two breaks
  // and an empty document none. Where mcp_servers is an inline table, the entry must go inside its
  // braces, since TOML doesn't let a later header extend an inline table. A replacement touches
  // only the value that differs: going from registered to castle rewrites args, while command
  // keeps its quotes and the comments stay. Values are compared after decoding, so literal and
  // triple-quoted strings count as already in place.
  const std::vector<MergeCase> cases = {
      {"empty document", "", registered, McpEntryMerge::added, table},
      {"no final line break", "model = \"x\"", registered, McpEntryMerge::added, "model = \"x\"\n\n" + table},
      {"codex file with BOM, CRLF, comments", codex_config, registered, McpEntryMerge::added,
       codex_config + "\r\n" + crlf(table)},
      {"implicit table through a dotted key", "mcp_servers.docs.command = \"x\"\nmcp_servers.docs.args = []\n",
       registered, McpEntryMerge::added,
       "mcp_servers.docs.command = \"x\"\nmcp_servers.docs.args = []\n\n" + table},
      {"inline table with a server", "mcp_servers = { docs = { command = \"x\", args = [] } } # inline\n", registered,
       McpEntryMerge::added,
       "mcp_servers = { docs = { command = \"x\", args = [] }, vornakel-local = { command = "
       "\"/opt/vornakel/vornakel\", args = [\"--mcp\", \"--registered\"] } } # inline\n"},
      {"empty inline table", "mcp_servers = {}\n", registered, McpEntryMerge::added,
       "mcp_servers = { vornakel-local = { command = \"/opt/vornakel/vornakel\", args = [\"--mcp\", \"--registered\"] } "
       "}\n"},
      {"own entry with comments", "[mcp_servers.vornakel-local]  # ours\ncommand = \"/opt/vornakel/vornakel\"\n"
                                  "args = [ \"--mcp\",\n  \"--registered\" ] # keep\n[x]\n",
       castle, McpEntryMerge::replaced,
       "[mcp_servers.vornakel-local]  # ours\ncommand = \"/opt/vornakel/vornakel\"\n"
       "args = [\"--mcp\", \"--project\", \"/home/me/worlds/castle\"] # keep\n[x]\n"},
      {"own entry in dotted keys", "[mcp_servers]\n'vornakel-local'.args = [\"--mcp\", \"--registered\"]\n"
                                   "\"vornakel-local\".command = '/opt/vornakel/vornakel'\n",
       castle, McpEntryMerge::replaced,
       "[mcp_servers]\n'vornakel-local'.args = [\"--mcp\", \"--project\", \"/home/me/worlds/castle\"]\n"
       "\"vornakel-local\".command = '/opt/vornakel/vornakel'\n"},
      {"already in place, literal strings", "[mcp_servers.vornakel-local]\ncommand = '/opt/vornakel/vornakel'\n"
                                            "args = ['--mcp', \"\"\"--registered\"\"\"]\n",
       registered, McpEntryMerge::unchanged, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes sure the case itself is valid TOML, so that a failure further down points to the merge
    // and not to the input.
    ASSERT_TRUE(toml_reference_parses(c.before));
    auto outcome = merge_mcp_entry_toml(c.entry, c.before);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->merge, c.merge);
    EXPECT_EQ(outcome->text, c.after);
    if (!c.after.empty()) {
      ASSERT_TRUE(toml_reference_parses(c.after)) << c.after;
      const auto doc = toml::parse(c.after);
      EXPECT_EQ(doc["mcp_servers"]["vornakel-local"]["command"].value<std::string>(), exe);
      // The exact text was compared above; this confirms that the reference finds the entry at the
      // right place in the tree with the right number of arguments.
      EXPECT_EQ(doc["mcp_servers"]["vornakel-local"]["args"].as_array()->size(), c.entry.args.size());
      EXPECT_EQ(merge_mcp_entry_toml(c.entry, c.after)->merge, McpEntryMerge::unchanged);
    }
  }
}

TEST(McpEntry, TomlReaderAgreesWithTheReference) {
  // No verdicts are written down, as the reference supplies them. Many lines are near pairs on
  // either side of a TOML rule. The date 2024-02-29 exists and 2023-02-29 doesn't. Seven double
  // quotes are a string holding one quote, while nine leave one too many. After apple.color under
  // [fruit], the header [fruit.apple.texture] is allowed, but [fruit.apple] would define that
  // table again.
  const std::vector<std::string> documents = {
      codex_config,
      "a.b.c = 1\n[a.d]\ne = 2\n",
      "[a.b]\nx = 1\n[a]\ny = 2\n",
      "[fruit]\napple.color = \"red\"\n[fruit.apple.texture]\nsmooth = true\n",
      "[fruit]\napple.color = \"red\"\n[fruit.apple]\n",
      "[a.b.c]\nz = 9\n[a]\nb.c.t = 1\n",
      "a = { b = 1 }\n[a.c]\n",
      "a = { b = 1 }\na.c = 2\n",
      "x = [1, 2.5, -0.0, +inf, nan, 0x_1]\n",
      "x = [0xDEAD_beef, 0o755, 0b1010, 1_000, 6.626e-34, 1e+06, 2024-02-29, 07:32:00.999]\n",
      "x = 2023-02-29\n",
      "x = 01\n",
      "x = 1__0\n",
      "x = 1.\n",
      "x = \"\"\"\nline \\\n   joined \"\" \"\"\"\"\"\n",
      "x = '''it's'''\n",
      "x = \"\\uD800\"\n",
      "x = \"\\q\"\n",
      "x = \"tab\tok\"\n",
      "x = { a = 1, }\n",
      "x = { a = 1,\n b = 2 }\n",
      "x = [\n  1, # one\n  2,\n]\n",
      "'quoted key' = 1\n\"\" = 2\n",
      "x = 1 # comment with \x01 control\n",
      "[ a . b ]\n[[c]]\n[[c]]\n[c.d]\n",
      "a = []\n[[a]]\n",
      "[[a]]\n[a]\n",
      "key = # no value\n",
      "x = 1979-05-27T07:32:00-08:00\ny = 1979-05-27T00:32:00.999999\n",
      "x = truee\n",
      "a = \"\"\"\"\"\"\"\n",
      "a = \"\"\"\"\"\"\"\"\"\n",
      "x = 1979-05-27T07:32Z\n",
      "x = 24:00:00\n",
      "x = 1979-05-27T07:32:00+24:00\n",
      "x = -nan\ny = +0.0e-0_1\n",
      "x = 0x\n",
      "x = 1e\n",
      "x = 0_1\n",
      "x = \"\\U0010FFFF\\U00110000\"\n",
      "x = '\x7f'\n",
      "\xEF\xBB\xBFx = 1\n",
      "x = {a.b = 1, a.c = 2}\n",
      "x = {a.b = 1, a = 2}\n",
      "[a]\nb.c = 1\n[a.b]\n",
      "[[a.b]]\n[a]\nc = 1\n[[a.b]]\n",
      "a.b = 1\n[a.b.c]\n",
      "\"a\".'b' . c = 1\na.b.d = 2\n",
      "[a]\r\n  b = 1\t# tab\r\n",
      "x = [[1], [\"a\"], {b = []}]\n",
      "x = \"\"\"\\\r\n  a\"\"\"\n",
      "x = \"\"\"a\rb\"\"\"\n",
  };
  for (const auto& doc : documents) {
    // Compares only whether the text can be read, not the values found in it.
    EXPECT_EQ(merge_reads(doc), reference_merge_reads(doc)) << doc;
  }
}

TEST(McpEntry, TomlRemovalKeepsTheRest) {
  const std::string own = "{ command = \"/opt/vornakel/vornakel\", args = [\"--mcp\", \"--registered\"] }";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // What goes with the entry depends on its form. A table section loses its header, the comments
  // within it and the one after its last value, but the blank lines around it and the comment for
  // the next section stay. Dotted lines are removed one by one, including the further lines of an
  // array. If the entry was all that made mcp_servers exist, an empty [mcp_servers] or {} takes
  // its place. In an inline table one comma goes too: {entry ,b = 2} becomes {b = 2}.
  const std::vector<Case> cases = {
      {"table section", "[mcp_servers.docs]\ncommand = \"x\"\n\n[mcp_servers.vornakel-local]\n# ours\ncommand = "
                        "\"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", \"--registered\"]  # end\n\n# next\n[o]\nk = 1\n",
       "[mcp_servers.docs]\ncommand = \"x\"\n\n\n# next\n[o]\nk = 1\n"},
      {"dotted lines", "[mcp_servers]\nvornakel-local.command = \"/opt/vornakel/vornakel\"\na = 1\n"
                       "vornakel-local.args = [\n \"--mcp\",\n \"--registered\"\n]\nb = 2\n",
       "[mcp_servers]\na = 1\nb = 2\n"},
      {"inline value line", "[mcp_servers]\nvornakel-local = " + own + "\r\nz = 1\r\n", "[mcp_servers]\nz = 1\r\n"},
      {"the only table under an implicit parent", "a = 1\n\n[mcp_servers.vornakel-local]\ncommand = "
                                                  "\"/opt/vornakel/vornakel\"\nargs = [\"--mcp\", \"--registered\"]\n",
       "a = 1\n\n[mcp_servers]\n"},
      {"the only root dotted key", "mcp_servers.vornakel-local = " + own + "\nb = 2\n", "mcp_servers = {}\nb = 2\n"},
      {"inline member in the middle", "mcp_servers = { a = 1, vornakel-local = " + own + ", b = 2 }\n",
       "mcp_servers = { a = 1, b = 2 }\n"},
      {"inline member first", "mcp_servers = {vornakel-local = " + own + " ,b = 2}\n", "mcp_servers = {b = 2}\n"},
      {"inline member alone", "mcp_servers = { vornakel-local = " + own + " }\n", "mcp_servers = {  }\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(toml_reference_parses(c.before));
    auto removed = remove_mcp_entry(registered, c.before, ConfigFormat::toml);
    ASSERT_TRUE(removed.has_value()) << removed.error();
    // The outer result says that the removal wasn't refused, the inner optional that there was
    // something to remove. Both must hold before the double dereference below.
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(**removed, c.after);
    EXPECT_TRUE(toml_reference_parses(**removed));
  }
  EXPECT_EQ(remove_mcp_entry(registered, "[mcp_servers]\n", ConfigFormat::toml).value(), std::nullopt);
  EXPECT_EQ(remove_mcp_entry(castle, "mcp_servers = { vornakel-local = " + own + " }\n", ConfigFormat::toml).error(),
            message::foreign_entry);
}

}  // namespace
}  // namespace vornakel::desktop::mcp_config

namespace vornakel::desktop::mcp_config {
namespace {

// Copies of `base` with one to three bytes deleted or inserted from `alphabet`, the same every run.
std::vector<std::string> damaged_copies(const std::string& base, std::uint32_t seed, std::string_view alphabet) {
  // A linear congruential generator with unsigned wraparound makes the sequence depend on the seed
  // alone, so a failing copy comes back in the next run.
  std::uint32_t state = seed;
  // The low eight bits are dropped because they are the weakest: the lowest bit of the state
  // simply alternates, which would make the later % 2 choice follow a pattern.
  auto next = [&state]() { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  std::vector<std::string> copies;
  for (int round = 0; round < 3000; ++round) {
    std::string text = base;
    for (std::uint32_t edit = 0, edits = 1 + next() % 3; edit < edits; ++edit) {
      // Needs a text that isn't empty. Up to two deletions can come before the third edit, so base
      // must have at least three bytes. An insertion goes in front of an existing byte, never at
      // the very end.
      const std::size_t at = next() % text.size();
      if (next() % 2 == 0) {
        text.erase(at, 1);
      } else {
        text.insert(at, 1, alphabet[next() % alphabet.size()]);
      }
    }
    copies.push_back(std::move(text));
  }
  return copies;
}

// Damaged copies of a real-looking file: the reader accepts exactly what the reference accepts,
// and every accepted text merges into a text the reference reads with the entry in it.
TEST(McpEntry, DamagedTomlFilesAgreeWithTheReference) {
  // Adds forms the sample file lacks: a line-ending backslash in a multi-line string, a Unicode
  // escape, a dotted key in an inline table and a hexadecimal number.
  const std::string base = codex_config + "[mcp_servers.x]\ncommand = \"\"\"a\\\n  b\"\"\"\nargs = ['q', \"\\u00e9\"]\n"
                                          "t = { a = 1, b.c = [1.5, -2, 0x1F] }\n";
  int disagreements = 0;
  for (const std::string& text : damaged_copies(base, 12345, "[]{}=.,\"'#\n\r \t\\abz019-_+:")) {
    const bool reference = toml_reference_parses(text);
    if (merge_reads(text) != reference_merge_reads(text)) {
      ++disagreements;
      ADD_FAILURE() << "reader and reference differ (reference " << reference << ") on:\n" << text;
      // One reader mistake can show up in a great many copies, so the loop ends at the sixth
      // disagreement to keep the log readable.
      if (disagreements > 5) break;
      continue;
    }
    auto merged = merge_mcp_entry_toml(registered, text);
    // Two outcomes need no further check: a text that parses but is refused, for instance because
    // mcp_servers became a plain value, and an unchanged merge, which has no text to parse.
    if (!reference) {
      EXPECT_FALSE(merged.has_value());
    } else if (merged && merged->merge != McpEntryMerge::unchanged) {
      ASSERT_TRUE(toml_reference_parses(merged->text)) << merged->text;
      EXPECT_EQ(merge_mcp_entry_toml(registered, merged->text)->merge, McpEntryMerge::unchanged);
    }
  }
}

TEST(McpEntry, DamagedJsonFilesAgreeWithTheReference) {
  const std::string base =
      "{\r\n  \"numStartups\": 12, \"tips\": [1.5e2, -0, true, null],\r\n  \"mcpServers\": {\r\n"
      "    \"docs\": {\"command\": \"npx\", \"args\": [\"-y\", \"\\u00e9\\n\"]}\r\n  },\r\n  \"x\": {}\r\n}\r\n";
  for (const std::string& text : damaged_copies(base, 54321, "[]{}:,\"\\ \n\r\tae0-.+")) {
    auto merged = merge_mcp_entry_json(registered, text);
    // The order matters: Json::parse runs only on text already accepted, so damaged input can't
    // end the test with an exception.
    const bool object = json_reference_parses(text) && Json::parse(text).is_object();
    // A missing mcpServers passes, since damage to the key's name just leaves an object to which
    // the merge can add the member.
    const bool servers_object = object && (!Json::parse(text).contains("mcpServers") ||
                                           Json::parse(text)["mcpServers"].is_object());
    if (!servers_object) {
      EXPECT_FALSE(merged.has_value()) << text;
    } else if (merged && merged->merge != McpEntryMerge::unchanged) {
      ASSERT_TRUE(json_reference_parses(merged->text)) << merged->text;
      EXPECT_EQ(merge_mcp_entry_json(registered, merged->text)->merge, McpEntryMerge::unchanged);
      // Everything before the changed value (or before the closing brace it goes in front of) stays.
      const std::size_t servers = text.find("\"mcpServers\"");
      // If the key is still in the text, all that stands before it must survive. If damage broke
      // the key, the new member goes before the last closing brace, so the text up to that brace
      // is compared instead.
      EXPECT_TRUE(merged->text.starts_with(text.substr(0, servers != std::string::npos ? servers : text.rfind('}'))))
          << text;
    }
  }
}

}  // namespace
}  // namespace vornakel::desktop::mcp_config
