// Stored files edited by hand or damaged never end the server: each value of each stored file of
// a fixture project is replaced in turn by a value of another kind, a fixed sequence of tool calls
// runs over it, and every call must answer with a result or a clear error (never the
// `internal_error` of an exception), and a project that opened before the sequence opens after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/mcp/server_loop.hpp"
#include "local_authoring/mcp/tool_call.hpp"
#include "local_authoring/tests/mcp_calls.hpp"
#include "project_fixture.hpp"
#include "support/json_text.hpp"
#include "support/tests/temp_folder.hpp"

namespace vornakel::local_authoring::mcp {
namespace {

namespace fs = std::filesystem;
using testing_support::file_text;

Json parse(std::string_view text) { return support::parse_json_text(text).value(); }

// Commits flush every file; on a memory file system that costs nothing, so the sweep stays quick.
test_folders::TempFolder sweep_folder() {
  return test_folders::TempFolder("vornakel-sweep", fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::path(::testing::TempDir()));
}

// JSON pointers of every value in a tree, the root included.
void value_paths(const Json& value, const std::string& at, std::vector<std::string>& out) {
  out.push_back(at);
  if (!value.is_object() && !value.is_array()) return;
  std::size_t index = 0;
  for (auto it = value.begin(); it != value.end(); ++it, ++index) {
    std::string key = value.is_object() ? it.key() : std::to_string(index);
    std::string escaped;
    for (char c : key) escaped += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    value_paths(*it, at + "/" + escaped, out);
  }
}

// One value of each kind the readers tell apart.
const std::vector<Json>& kind_samples() {
  static const std::vector<Json> samples = {Json(nullptr), Json(true), Json(7u), Json(-0.5), Json("x"),
                                            Json::array({nullptr}), Json{{"x", nullptr}}};
  return samples;
}

int kind_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return 0;
    case Json::value_t::boolean: return 1;
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return 2;
    case Json::value_t::number_float: return 3;
    case Json::value_t::string: return 4;
    case Json::value_t::array: return 5;
    default: return 6;
  }
}

struct Fixture {
  fs::path root;
  std::string world_id;
  std::string draft_id;
  std::string version_id;
  std::uint64_t draft_revision = 0;
  Json document;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, text
};

Json tool(McpConnection& connection, std::string_view name, const Json& arguments) {
  auto answer = check_and_call_mcp_tool(connection, name, arguments);
  if (!answer) return Json{{"error", answer.error().code}};
  const Json* content = support::json_member(*answer, "structuredContent");
  const Json* result = content != nullptr ? support::json_member(*content, "result") : nullptr;
  return result != nullptr ? *result : Json::object();
}

// A project with a version and a history with an undone step (so the redo stack is not empty).
Fixture build_fixture(const fs::path& folder) {
  Fixture out;
  ProjectSession session = create_project_session(folder / "project", "調査").value();
  out.root = session.root;
  out.world_id = open_project_world_id(session).value();
  out.draft_id = session.state.active_draft_id;
  McpConnection connection = new_project_mode_connection(std::move(session), DraftEditMode::overwrite);
  const auto rename = [&](std::string_view op, std::string_view name) {
    return tool(connection, "edit_draft",
                Json{{"draft_id", out.draft_id},
                     {"operation_id", op},
                     {"preconditions", Json::array()},
                     {"operations", Json::array({Json{{"type", "object.rename"},
                                                      {"target_object_id", "object.light"},
                                                      {"name", name}}})}});
  };
  rename("e1", "灯り");
  rename("e2", "灯");
  tool(connection, "draft_history", Json{{"draft_id", out.draft_id}, {"operation_id", "u1"}, {"action", "undo"}});
  const Json draft = tool(connection, "get_draft", Json{{"draft_id", out.draft_id}});
  out.draft_revision = support::json_member(draft, "draft_revision")->get<std::uint64_t>();
  out.document = *support::json_member(draft, "document");
  const Json version = tool(connection, "save_version",
                            Json{{"draft_id", out.draft_id}, {"draft_revision", out.draft_revision}, {"name", "v"}});
  out.version_id = *support::json_string_member(version, "id");
  for (const char* file : {".vornakel/project.json", "world.json", "manifest.json"})
    out.files.emplace_back(file, file_text(out.root / file));
  return out;
}

void restore(const Fixture& fixture) {
  fs::remove(fixture.root / ".vornakel/transaction.json");
  for (const auto& [file, text] : fixture.files) std::ofstream(fixture.root / file, std::ios::binary) << text;
}

// The fixed sequence: every tool that reads or writes the stored state. Returns the names of
// calls whose answer was an exception turned into `internal_error`.
struct SweepCounts {
  std::size_t opened = 0;     // cases whose project opened, so that the tools ran on it
  std::size_t succeeded = 0;  // tool calls that succeeded
};

std::vector<std::string> run_sequence(const Fixture& f, SweepCounts& counts) {
  std::vector<std::string> crashed;
  auto opened = answer_without_exceptions([&] { return open_project_session(f.root); });
  if (!opened) {
    if (opened.error().code == "internal_error") crashed.push_back("open");
    return crashed;
  }
  ++counts.opened;
  McpConnection connection = new_project_mode_connection(std::move(*opened), DraftEditMode::overwrite);
  const Json draft{{"draft_id", f.draft_id}};
  const Json rename = Json::array(
      {Json{{"type", "object.rename"}, {"target_object_id", "object.floor"}, {"name", "ゆか"}}});
  const std::pair<const char*, Json> calls[] = {
      {"get_project", Json::object()},
      {"get_world", Json::object()},
      {"get_draft", draft},
      {"get_version", Json{{"version_id", f.version_id}}},
      {"prepare_draft", Json{{"draft_id", f.draft_id}, {"operation_id", "s1"}}},
      {"draft_history", Json{{"draft_id", f.draft_id}, {"operation_id", "s2"}, {"action", "redo"}}},
      {"draft_history", Json{{"draft_id", f.draft_id}, {"operation_id", "s3"}, {"action", "undo"}}},
      {"edit_draft",
       Json{{"draft_id", f.draft_id}, {"operation_id", "s4"}, {"preconditions", Json::array()}, {"operations", rename}}},
      {"draft_lease", Json{{"draft_id", f.draft_id}, {"operation_id", "s5"}, {"action", "acquire"},
                           {"object_ids", Json::array({"object.floor"})}}},
      {"validate_document", Json{{"document", f.document}}},
      {"preview_automation",
       Json{{"draft_id", f.draft_id}, {"draft_revision", f.draft_revision}, {"event", {{"type", "custom.nothing"}}}}},
      {"save_version", Json{{"draft_id", f.draft_id}, {"draft_revision", f.draft_revision}, {"name", "w"}}},
      {"save_draft", Json{{"draft_id", f.draft_id}, {"mode", "update"}, {"expected_draft_revision", f.draft_revision},
                          {"operation_id", "s6"}, {"document", f.document}}},
      {"create_working_draft", Json{{"source_draft_id", f.draft_id}, {"name", "d"}, {"operation_id", "s7"}}},
      {"delete_version", Json{{"version_id", f.version_id}, {"operation_id", "s8"}, {"confirm", true}}},
      {"create_draft", Json{{"name", "e"}, {"operation_id", "s9"}}},
      {"delete_draft", Json{{"draft_id", f.draft_id}, {"operation_id", "s10"}, {"expected_draft_revision", f.draft_revision},
                            {"confirm", true}}},
      {"list_assets", Json::object()},
  };
  for (const auto& [name, arguments] : calls) {
    auto answer = answer_without_exceptions([&] { return check_and_call_mcp_tool(connection, name, arguments); });
    if (!answer && answer.error().code == "internal_error") crashed.push_back(name);
    counts.succeeded += answer.has_value();
  }
  auto again = answer_without_exceptions([&] { return open_project_session(f.root); });
  if (!again) crashed.push_back("open again: " + again.error().to_string());
  return crashed;
}

// A hand-edited draft whose history holds a number and whose redo stack holds null: the redo
// through the server answers an error, the draft stays as it was and the next request is served.
TEST(CorruptionSweep, DamagedRedoStackIsRefusedAndTheServerGoesOn) {
  const test_folders::TempFolder scratch = sweep_folder();
  const fs::path& folder = scratch.path();
  const Fixture fixture = build_fixture(folder);
  Json state = parse(fixture.files[0].second);
  Json& draft = state["drafts"][fixture.draft_id];
  draft["history"] = Json::array({5});
  draft["redo"] = Json{{"local-author", Json::array({nullptr})}};
  const std::string damaged = support::to_pretty_json(state);
  std::ofstream(fixture.root / ".vornakel/project.json", std::ios::binary) << damaged;

  McpConnection connection = new_project_mode_connection(open_project_session(fixture.root).value(), DraftEditMode::overwrite);
  const auto reply = [&](const std::string& line) { return handle_mcp_line(connection, line).value_or(Json()); };
  reply(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  const Json redo = reply(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"draft_history","arguments":{"draft_id":")" +
                          fixture.draft_id + R"(","operation_id":"r1","action":"redo"}}})");
  const Json* result = support::json_member(redo, "result");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(support::json_equal(*support::json_member(*result, "isError"), Json(true)));
  const Json& error = (*result)["structuredContent"]["error"];
  EXPECT_NE(error["code"], "internal_error") << support::to_compact_json(error);
  EXPECT_TRUE(support::json_equal(reply(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"),
                                  parse(R"({"id":2,"jsonrpc":"2.0","result":{}})")));
  const Json stored = parse(file_text(fixture.root / ".vornakel/project.json"))["drafts"][fixture.draft_id];
  EXPECT_TRUE(support::json_equal(stored["history"], Json::array({5})));
  EXPECT_TRUE(support::json_equal(stored["redo"], draft["redo"]));
}

TEST(CorruptionSweep, EveryStoredValueOfEveryKindIsAnswered) {
  const test_folders::TempFolder scratch = sweep_folder();
  const fs::path& folder = scratch.path();
  const Fixture fixture = build_fixture(folder);
  SweepCounts counts;
  ASSERT_TRUE(run_sequence(fixture, counts).empty());

  // Every value of every file gets at least one other kind, and the kinds rotate so that across
  // neighbouring values all of them are used; whole files and the history get every kind.
  std::size_t cases = 0;
  std::vector<std::string> crashes;
  std::size_t turn = 0;
  for (const auto& [file, text] : fixture.files) {
    const Json original = parse(text);
    std::vector<std::string> paths;
    value_paths(original, "", paths);

    for (const std::string& path : paths) {
      const Json& value = original[Json::json_pointer(path)];
      // The stacks of undo and redo are read entry by entry: each of their values (not the
      // entities they hold) gets every kind.
      const bool in_stacks = path.find("/history") != std::string::npos || path.find("/redo") != std::string::npos;
      const bool every_kind = path.empty() || (in_stacks && path.find("/before") == std::string::npos &&
                                               path.find("/after") == std::string::npos);
      for (std::size_t k = 0; k < kind_samples().size(); ++k) {
        const Json& sample = kind_samples()[(k + turn) % kind_samples().size()];
        if (kind_of(sample) == kind_of(value)) continue;
        Json changed = original;
        changed[Json::json_pointer(path)] = sample;
        restore(fixture);
        std::ofstream(fixture.root / file, std::ios::binary) << support::to_pretty_json(changed);
        ++cases;
        for (const std::string& call : run_sequence(fixture, counts))
          crashes.push_back(file + " " + path + " = " + support::to_compact_json(sample) + ": " + call);
        if (!every_kind) break;
      }
      ++turn;
    }
  }
  // Most damage is refused on open; the tools must still have run on a good share of cases.
  EXPECT_GT(counts.opened, cases / 2);
  EXPECT_GT(counts.succeeded, counts.opened);
  std::string shown;
  for (std::size_t i = 0; i < crashes.size() && i < 40; ++i) shown += crashes[i] + "\n";
  EXPECT_TRUE(crashes.empty()) << crashes.size() << " of " << cases << " cases crashed:\n" << shown;
}

}  // namespace
}  // namespace vornakel::local_authoring::mcp
