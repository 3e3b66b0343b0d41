/*
 * Feeds JSON text to read_project_index and checks the index it returns, which keeps the world,
 * the active draft id and a few fields per draft and version while other members stream past. Most
 * tests go through read_text, which wraps a string in a byte source; the last one reads a real
 * file through a descriptor, because its subject is memory use. Refusals are compared as whole
 * messages including line and column, so a change in when the reader takes its next byte shows up
 * here as well as a change of wording.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "local_authoring/project/project_index.hpp"
#include "local_authoring/core/project_state.hpp"
#include "project_temp_folder.hpp"
#include "project_state_support.hpp"

namespace vornakel::local_authoring {
namespace {

// The source lives only for this call, and callers often pass a temporary string and inspect the
// index afterwards, so the index has to own whatever it keeps. The chunk size is handed to the
// source to vary how the text is split up for the reader.
Result<ProjectIndex, support::JsonReadError> read_text(std::string_view text, std::size_t chunk = 8192) {
  support::StringByteSource source(text, chunk);
  return read_project_index(source);
}

// Writes a state with the real writer and reads it back, so writer and index reader are held to
// the same layout. The draft document, generation and assets are in the text but have no place in
// the checks on the index.
TEST(ProjectIndex, ReadsTheViewOfACommittedStateFile) {
  ProjectState state;
  state.generation = 4;
  state.world = {{"id", "world_1"}, {"name", "名前"}};
  state.active_draft_id = "draft_b";
  state.drafts = {{"draft_b", {{"id", "draft_b"}, {"name", "B"}, {"draft_revision", 3}, {"document", {{"x", {1, 2}}}}}},
                  {"draft_a", {{"id", "draft_a"}, {"name", "A"}, {"draft_revision", 0}}}};
  // A created_at of null must come back as an empty optional, not as zero, while a negative number
  // is kept as it is.
  state.versions = {{"version_1", {{"id", "version_1"}, {"name", "v"}, {"created_at", -5}}},
                    {"version_2", {{"id", "version_2"}, {"name", "w"}, {"created_at", nullptr}}}};
  state.assets = {{"asset_1", {{"id", "asset_1"}}}};
  const std::string text = project_state_text(state);
  // With chunks of 1 and 7, tokens, numbers and the multi-byte name are cut at many different
  // points; 8192 is the ordinary case. The result must not depend on where the cuts fall.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
    auto index = read_text(text, chunk);
    ASSERT_TRUE(index) << index.error().to_string();
    EXPECT_EQ(index->format_version, 1u);
    EXPECT_TRUE(support::json_equal(index->world, state.world));
    EXPECT_EQ(index->active_draft_id, "draft_b");
    ASSERT_EQ(index->drafts.size(), 2u);
    EXPECT_EQ(index->drafts["draft_b"].draft_revision, 3u);
    EXPECT_EQ(index->drafts["draft_a"].name, "A");
    EXPECT_EQ(index->versions["version_1"].created_at, -5);
    EXPECT_FALSE(index->versions["version_2"].created_at);
  }
}

// These 58 bytes leave the object open, and each case appends the rest. The expected columns count
// from here, so a change in length shifts them: a following drafts and versions pair whose value
// is null takes 30 bytes more and ends at column 88.
constexpr std::string_view kHead = R"({"format_version": 1, "world": {}, "active_draft_id": "", )";

// Positions are those of a stream: a byte looked at to end a token is already counted.
TEST(ProjectIndex, RefusalsCarryTheReadersTextsAndPositions) {
  // An empty message means the text must be accepted. Versions may be left out, in the positional
  // array form too, where four elements pass although the refusal for three speaks of five. A
  // repeated field of the record is refused, but a repeated key inside drafts is not. Numbers are
  // checked by kind before range: 1.0 is no u32 at all, while 4294967296 is an integer one past
  // the largest u32. There the digits end at column 29 and the closing brace that ends the number
  // makes it 30.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kHead) + R"("drafts": {}})", ""},
      {std::string(kHead) + R"("drafts": {}, "versions": null})", "invalid type: null, expected a map at line 1 column 88"},
      {std::string(kHead) + R"("drafts": {}, "drafts": {}})", "duplicate field `drafts` at line 1 column 81"},
      {std::string(kHead) + R"("drafts": {"d": {"id": "1", "name": "n", "draft_revision": 1}, "d": {"id": "2", "name": "m", "draft_revision": 2}}})", ""},
      {std::string(kHead) + R"("drafts": {"d": {"id": "1", "name": "n", "draft_revision": -1}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 120"},
      {std::string(kHead) + R"("drafts": {"d": {"id": "1", "draft_revision": 1}}})", "missing field `name` at line 1 column 106"},
      {std::string(kHead) + R"("drafts": {"d": ["1", "n"]}})", "invalid length 2, expected struct DraftIndex with 3 elements at line 1 column 84"},
      {std::string(kHead) + R"("drafts": {"d": 5}})", "invalid type: integer `5`, expected struct DraftIndex at line 1 column 76"},
      {std::string(kHead) + R"("drafts": {}, "versions": {"v": {"id": "1", "name": "n", "created_at": 1.5}}})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 133"},
      {R"({"format_version": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 23"},
      {R"({"format_version": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
      {R"({"world": {}, "active_draft_id": "", "drafts": {}})", "missing field `format_version` at line 1 column 50"},
      {std::string(kHead) + R"("drafts": {}}  x)", "trailing characters at line 1 column 74"},
      {std::string(kHead) + R"("drafts": {}})" + "\n\n  ", ""},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"format_version": 1, "wor)", "EOF while parsing a string at line 1 column 26"},
      {R"({"format_version": 1, "world": [)", "EOF while parsing a list at line 1 column 32"},
      {R"({"format_version": 1)", "EOF while parsing an object at line 1 column 20"},
      {"{\n  \"format_version\": 1,\n  \"world\": {\"id\": \"w\",", "EOF while parsing a value at line 3 column 22"},
      {R"({"format_version": 1, "active_draft_id": "", "world": {}, "drafts": {"d": {"id": "1", "name": "n", "draft_revision": 1)",
       "EOF while parsing an object at line 1 column 118"},
      {R"([1, {"id": "w"}, "", {}])", ""},
      {R"([1, {"id": "w"}, ""])", "invalid length 3, expected struct ProjectIndex with 5 elements at line 1 column 20"},
      {R"([1, {}, "", {}, {}, 6])", "trailing characters at line 1 column 21"},
      {"null", "invalid type: null, expected struct ProjectIndex at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto index = read_text(text);
    if (message.empty()) {
      EXPECT_TRUE(index) << index.error().to_string();
    } else {
      ASSERT_FALSE(index);
      EXPECT_EQ(index.error().to_string(), message);
    }
  }
}

// The second entry uses the positional form, id then name then draft_revision, so this also shows
// that both forms may be mixed within one map. The later entry replaces the earlier one whole.
TEST(ProjectIndex, RepeatedDraftKeyKeepsTheLaterEntry) {
  auto index = read_text(std::string(kHead) +
                         R"("drafts": {"d": {"id": "1", "name": "n", "draft_revision": 1}, "d": ["2", "m", 2]}})");
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_EQ(index->drafts["d"].id, "2");
  EXPECT_EQ(index->drafts["d"].draft_revision, 2u);
}

TEST(ProjectIndex, NestingBudgetCoversKeptValuesOnly) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Skipped members nest freely; `world` shares the budget of 128 with the record around it.
  auto skipped = read_text(std::string(kHead) + R"("drafts": {}, "notes": )" + nested(500) + "}");
  EXPECT_TRUE(skipped) << skipped.error().to_string();
  // The enclosing record takes one level, so 126 brackets make 127 levels and pass, while 127
  // brackets reach 128 and are refused. The 500 levels under notes pass because that member is
  // skipped, not built into a value.
  EXPECT_TRUE(read_text(R"({"format_version": 1, "active_draft_id": "", "drafts": {}, "world": )" + nested(126) + "}"));
  auto deep = read_text(R"({"format_version": 1, "active_draft_id": "", "drafts": {}, "world": )" + nested(127) + "}");
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

// A state file of some hundreds of MB is read in small memory: the drafts' documents stream past.
TEST(ProjectIndex, LargeStateFileIsReadInSmallMemory) {
  testing_support::TempFolder temp;
  const auto path = temp.path() / "project.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"format_version": 1, "generation": 1, "world": {"id": "world_1"}, "active_draft_id": "draft_0", "drafts": {)";
    // One object with its key is about 264 bytes, so a block of 4096 is about 1.08 MB and 256
    // drafts come to roughly 276 MB, just over the 256 MiB asserted below. Shortening the name or
    // lowering either count can break that assertion. The trailing comma is why the block needs
    // its final end member.
    const std::string object = R"({"id": "o", "kind": "group", "name": ")" + std::string(200, 'x') + R"(", "order": 1.5},)";
    std::string block;
    for (int i = 0; i < 4096; ++i) block += "\"o" + std::to_string(i) + "\": " + object;
    block += R"("end": {}})";
    for (int d = 0; d < 256; ++d) {
      out << (d == 0 ? "" : ",") << "\"draft_" << d << R"(": {"id": "draft_)" << d
          << R"(", "name": "下書き", "draft_revision": 2, "document": {"objects": {)" << block << "}}";
    }
    out << R"(}, "assets": {}})";
  }
  ASSERT_GT(std::filesystem::file_size(path), 256u << 20);

  // ru_maxrss is a peak that never falls, so the difference is what the read added above the
  // earlier peak. The file is written in pieces and the first sample taken afterwards, which keeps
  // the cost of building it out of the measure. The limit is 16 MiB.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  support::FdByteSource source(fd);
  auto index = read_project_index(source);
  ::close(fd);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(index) << index.error().to_string();
  EXPECT_EQ(index->drafts.size(), 256u);
  EXPECT_EQ(index->drafts["draft_255"].draft_revision, 2u);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);  // KiB

  // Cut short anywhere, the reader names the construct left open.
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 20);
  // The 20 bytes cut off are the 16-byte tail that closes drafts and holds assets, plus four
  // closing braces before it, so the text now stops just inside the empty end object. The file has
  // no newline and columns count bytes, so the expected column equals the shortened file size.
  const int cut = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  support::FdByteSource cut_source(cut);
  auto partial = read_project_index(cut_source);
  ::close(cut);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().to_string(),
            "EOF while parsing an object at line 1 column " + std::to_string(std::filesystem::file_size(path)));
}

}  // namespace
}  // namespace vornakel::local_authoring
