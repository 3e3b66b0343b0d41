// The JSON writers: the file layout byte for byte, the number and string forms, and sinks.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_number_array.hpp"
#include "support/json_compact_texts.hpp"
#include "support/json_text.hpp"
#include "support/text_pieces.hpp"
#include "support/tests/typed_arrays.hpp"

namespace vornakel::support {
namespace {

using testing::float32s;



std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VORNAKEL_FIXTURES) + "/json/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Json layout_tree() {
  Json tree = Json::object();
  tree["b"] = "tab\tline\nbell\aesc\x1bquote\"backslash\\slash/del\x7f";
  tree["a"] = Json::array({std::uint64_t{1}, 2.5});
  tree["aa"] = Json::object();
  tree["aa"]["nested"] = Json::array({Json::array(), Json::object({{"k", nullptr}})});
  tree["aa"]["empty_object"] = Json::object();
  tree["aa"]["empty_array"] = Json::array();
  tree["floats"] = Json::array({100.0, 0.1, 1e-6, 1e16, 5e-324, -0.0, 0.00001, 1e15, 12345678901234567.0, -2.5e300});
  tree["integers"] = Json::array({std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()});
  tree["text"] = "é ファイル\u2028";
  return tree;
}

TEST(JsonWriter, PrettyLayoutMatchesGoldenBytes) {
  const std::string golden = read_fixture("pretty_layout.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(to_pretty_json(layout_tree()), golden);
  // Reading the file and writing it again gives the same bytes: kinds survive the round trip.
  const auto read_back = parse_json_text(golden);
  ASSERT_TRUE(read_back) << read_back.error().to_string();
  EXPECT_EQ(to_pretty_json(*read_back), golden);
}

TEST(JsonWriter, PrettyLayoutSmallCases) {
  struct Case {
    Json value;
    std::string_view text;
  };
  const Case cases[] = {
      {Json::object({{"a", Json::array({std::uint64_t{1}, 2.5})}, {"b", Json::object()}}),
       "{\n  \"a\": [\n    1,\n    2.5\n  ],\n  \"b\": {}\n}"},
      {Json::object({{"b", 1}, {"a", 2}, {"aa", 3}}), "{\n  \"a\": 2,\n  \"aa\": 3,\n  \"b\": 1\n}"},
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json::array({Json::array({Json::array()})}), "[\n  [\n    []\n  ]\n]"},
      {Json("x"), "\"x\""},
      {Json(nullptr), "null"},
      {Json(false), "false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_pretty_json(c.value), c.text);
  }
}

TEST(JsonWriter, FloatForms) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.5, "123456.5"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1e21, "1e+21"},
      {2.5e300, "2.5e+300"},
      {-1.5, "-1.5"},
      {-1e-7, "-1e-7"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_json_float(c.value), c.text);
    EXPECT_EQ(to_compact_json(Json(c.value)), c.text);
  }
}

TEST(JsonWriter, StringForms) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string_view("\0\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
      {"/\x7f", "\"/\x7f\""},
      {"é ファイル \u2028\u2029 😀", "\"é ファイル \u2028\u2029 😀\""},
  };
  for (const auto& c : cases) {
    std::string out = "prefix:";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "prefix:" + std::string(c.written));
    EXPECT_EQ(to_compact_json(Json(std::string(c.text))), c.written);
  }
}

// The byte to escape is found wherever it stands: within the whole words of a text, in the
// bytes after them, and in a text shorter than a word.
TEST(JsonWriter, EscapeFoundAtEveryPosition) {
  for (std::size_t length = 1; length <= 25; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (const auto& [c, escaped] : {std::pair{'"', "\\\""}, std::pair{'\\', "\\\\"}, std::pair{'\n', "\\n"},
                                       std::pair{'\x01', "\\u0001"}}) {
        std::string text(length, 'a');
        text[at] = c;
        const std::string expected = '"' + std::string(at, 'a') + escaped + std::string(length - at - 1, 'a') + '"';
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, expected) << length << " " << at;
        EXPECT_EQ(to_compact_json(Json(text)), expected) << length << " " << at;
        EXPECT_EQ(json_quoted_size(text), expected.size()) << length << " " << at;
      }
}

// The quoted length counted without quoting is the length of the quoted form.
TEST(JsonWriter, QuotedSizeIsTheQuotedFormsLength) {
  for (const std::string_view text :
       {std::string_view(), std::string_view("plain text of more than eight bytes"), std::string_view("\"\\"),
        std::string_view("\b\f\n\r\t"), std::string_view("\0\x01\x1b\x1f\x7f", 5), std::string_view("é ファイル 😀\"x\"")}) {
    std::string quoted;
    append_json_string(quoted, text);
    EXPECT_EQ(json_quoted_size(text), quoted.size()) << quoted;
  }
  // Texts are counted a word of eight bytes at a time: every byte that grows, at every place
  // in and across the words and in the tail after them, beside plain and high bytes.
  for (const char grows : {'"', '\\', '\n', '\x01', '\x1f'})
    for (std::size_t at = 0; at < 21; ++at) {
      std::string text(21, 'a');
      text[at] = grows;
      text[(at + 3) % text.size()] = '\xe3';
      text[(at + 9) % text.size()] = '"';
      std::string quoted;
      append_json_string(quoted, text);
      EXPECT_EQ(json_quoted_size(text), quoted.size()) << quoted;
    }
}

// The inside of the quoted form written eight bytes at a time is the quoted form without its
// quotes, and nothing is written past the room it is given: runs of quotes and backslashes
// (one word with eight), each byte to escape at every place in and across the words and in the
// tail, every control byte, high bytes, and writes that start at every alignment.
TEST(JsonWriter, StringInsideWrittenByWordsIsTheQuotedForm) {
  std::vector<std::string> texts = {"", "a", "\"", "\\\\\\\\\"\"\"\"", "\"\"\"\"\"\"\"\"\"", "0123456789abcdef",
                                    "\x7f/é ファイル 😀\u2028", "{\"a\":\"x \\\"q\\\" \\\\\",\"b\":[1,\"\"]}"};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  texts.push_back(controls + "\"" + controls);
  for (std::size_t length = 1; length <= 25; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (const char c : {'"', '\\', '\n', '\x01', '\x1f', '\xe3'}) {
        std::string text(length, 'a');
        text[at] = c;
        text[(at + 5) % length] = '"';
        texts.push_back(std::move(text));
      }
  for (const std::string& text : texts)
    for (std::size_t offset = 0; offset < 8; ++offset) {
      std::string quoted;
      append_json_string(quoted, text);
      const std::size_t inside = json_quoted_size(text) - 2;
      ASSERT_EQ(inside, quoted.size() - 2);
      std::string buffer(offset + inside + 7 + 16, '#');
      const char* end = write_json_string_inside(text, buffer.data() + offset);
      ASSERT_EQ(end, buffer.data() + offset + inside) << quoted;
      EXPECT_EQ(buffer.substr(offset, inside), quoted.substr(1, inside)) << quoted;
      EXPECT_EQ(buffer.substr(0, offset), std::string(offset, '#'));
      EXPECT_EQ(buffer.substr(offset + inside + 7), std::string(16, '#')) << quoted;
    }
}

TEST(JsonWriter, CompactForm) {
  EXPECT_EQ(to_compact_json(layout_tree()),
            "{\"a\":[1,2.5],\"aa\":{\"empty_array\":[],\"empty_object\":{},\"nested\":[[],{\"k\":null}]},"
            "\"b\":\"tab\\tline\\nbell\\u0007esc\\u001bquote\\\"backslash\\\\slash/del\x7f\","
            "\"floats\":[100.0,0.1,1e-6,1e+16,5e-324,-0.0,0.00001,1000000000000000.0,1.2345678901234568e+16,"
            "-2.5e+300],\"integers\":[0,18446744073709551615,-9223372036854775808],\"text\":\"é ファイル\u2028\"}");
  // A non-finite double a program put into a tree is written as null, never as text a reader refuses.
  EXPECT_EQ(to_compact_json(Json::array({std::nan(""), 1.5})), "[null,1.5]");
}

TEST(JsonWriter, ObjectInDeclaredOrder) {
  const Json drafts = Json::object({{"d1", Json::object({{"name", "x"}})}});
  const Json version = std::uint64_t{1};
  const Json empty = Json::array();
  const JsonMemberRef members[] = {{"format_version", &version}, {"drafts", &drafts}, {"assets", &empty}};
  std::string out;
  StringByteSink sink(out);
  ASSERT_TRUE(write_pretty_json_object_in_order(members, sink));
  EXPECT_EQ(out,
            "{\n  \"format_version\": 1,\n  \"drafts\": {\n    \"d1\": {\n      \"name\": \"x\"\n    }\n  },\n"
            "  \"assets\": []\n}");
  std::string none;
  StringByteSink none_sink(none);
  ASSERT_TRUE(write_pretty_json_object_in_order({}, none_sink));
  EXPECT_EQ(none, "{}");
}

// Accepts `allowed` writes, then fails every later one.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int allowed) : allowed_(allowed) {}
  Result<void, OsError> write(std::string_view bytes) override {
    ++calls;
    if (allowed_-- <= 0) return std::unexpected(OsError::from_errno(ENOSPC));
    received.append(bytes);
    return {};
  }
  std::string received;
  int calls = 0;

 private:
  int allowed_;
};

TEST(JsonWriter, SinkFailureIsReturnedAndEndsTheWrite) {
  Json big = Json::array();
  for (int i = 0; i < 5000; ++i) big.push_back("entry " + std::to_string(i));
  const std::string full = to_pretty_json(big);
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE(allowed);
    FailingSink sink(allowed);
    const auto r = write_pretty_json(big, sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, OsError::from_errno(ENOSPC).message);
    EXPECT_EQ(sink.calls, allowed + 1);  // nothing is tried after the failure
    EXPECT_EQ(full.substr(0, sink.received.size()), sink.received);
  }
  FailingSink compact(0);
  EXPECT_FALSE(write_compact_json(big, compact));
  FailingSink in_order(0);
  const JsonMemberRef members[] = {{"big", &big}};
  EXPECT_FALSE(write_pretty_json_object_in_order(members, in_order));
}

TEST(JsonWriter, LongTextsPassThroughUnchanged) {
  const std::string text(100000, 'q');
  const Json value = Json::array({text, text + "\n"});
  std::string out;
  StringByteSink sink(out);
  ASSERT_TRUE(write_compact_json(value, sink));
  EXPECT_EQ(out, "[\"" + text + "\",\"" + text + "\\n\"]");
}

Json random_tree(std::mt19937_64& rng, int depth) {
  const int pick = static_cast<int>(rng() % (depth > 4 ? 6 : 8));
  switch (pick) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::uint64_t>(rng());
    case 3: return -static_cast<std::int64_t>(rng() >> 1) - 1;
    case 4: {
      double d;
      do {
        const std::uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof d);
      } while (!std::isfinite(d));
      return d;
    }
    case 5: {
      std::string s;
      const char* fragments[] = {"a", "é", "\n", "\x01", "\"", "\\", "ファ", "😀", "/"};
      for (int i = static_cast<int>(rng() % 5); i > 0; --i) s += fragments[rng() % 9];
      return s;
    }
    case 6: {
      Json a = Json::array();
      for (int i = static_cast<int>(rng() % 4); i > 0; --i) a.push_back(random_tree(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
        o[std::string(1, static_cast<char>('a' + rng() % 4)) + (rng() % 2 ? "b" : "")] = random_tree(rng, depth + 1);
      }
      return o;
    }
  }
}

TEST(JsonWriter, WrittenTextsReadBackToTheSameTree) {
  std::mt19937_64 rng(20261219);
  for (int i = 0; i < 500; ++i) {
    const Json tree = random_tree(rng, 0);
    for (const std::string& text : {to_pretty_json(tree), to_compact_json(tree)}) {
      const auto back = parse_json_text(text);
      ASSERT_TRUE(back) << back.error().to_string() << "\n" << text;
      ASSERT_TRUE(json_equal(*back, tree)) << text;
    }
  }
}

// A value written in the file layout (at the top or inside a larger text) and taken back to
// the compact form gives the compact writer's bytes: spaces and line feeds inside texts and
// keys, escapes right before a closing quote, empty containers and number arrays included.
TEST(JsonWriter, PrettyTextTakenBackToCompact) {
  Json spaced = Json::object();
  spaced["key with  spaces"] = "a \n b  ";
  spaced["ends in backslash\\"] = "quote\" and \\";
  spaced["nested"] = Json::array({Json::object(), Json::array(), Json::array({1u, -2, 3.5}), "  "});
  // Indentation of every length from none to past two words of spaces.
  Json deep = Json("        nine  spaces ");
  for (int level = 0; level < 12; ++level) deep = Json{{"k " + std::string(static_cast<std::size_t>(level), ' '), deep}, {"n", level}};
  const Json cases[] = {layout_tree(), spaced, deep, Json("top text"), Json(1.5), Json::array(), Json::object(),
                        float32s(std::vector<float>{1.0f, 0.5f, -3.0f})};
  for (const Json& value : cases) {
    std::string compact;
    StringByteSink sink(compact);
    ASSERT_TRUE(write_compact_json_of_pretty(to_pretty_json(value), sink));
    EXPECT_EQ(compact, to_compact_json(value));
  }
  std::mt19937_64 rng(20261227);
  for (int i = 0; i < 300; ++i) {
    const Json tree = random_tree(rng, 0);
    std::string compact;
    StringByteSink sink(compact);
    ASSERT_TRUE(write_compact_json_of_pretty(to_pretty_json(tree), sink));
    ASSERT_EQ(compact, to_compact_json(tree));
  }
}

}  // namespace
}  // namespace vornakel::support

namespace vornakel::support {
namespace {

std::string in_order_text(std::span<const JsonMemberRef> members, JsonTextCapture* capture = nullptr,
                          std::span<const JsonEntryTextsUse> entry_texts = {}) {
  std::string out;
  StringByteSink sink(out);
  EXPECT_TRUE(write_pretty_json_object_in_order(members, sink, capture, entry_texts));
  return out;
}

// A value captured where it sits deep in one file and written again as another file's member
// gives the bytes writing the value there gives: across chunk boundaries (the first of them
// where the writer moves from the start of its output to a full chunk), with escaped line feeds
// in texts, typed number arrays and empty containers.
TEST(JsonWriter, CapturedValueMovedToAnotherDepthIsTheSameText) {
  std::mt19937_64 rng(7);
  Json big = Json::object();
  for (int i = 0; i < 3000; ++i) big["k" + std::to_string(i)] = random_tree(rng, 2);
  big["long"] = std::string(20000, 'x') + "\n\"" + std::string(9000, ' ');
  big["floats"] = float32s(std::vector<float>{0.5f, -1.25f, 3.0f});
  big["empty"] = Json::object({{"a", Json::array()}, {"o", Json::object()}});
  for (const Json& value : {big, Json("plain"), Json::array({1, Json::array({2})})}) {
    const Json record = Json::object({{"document", value}, {"name", "d"}});
    const Json drafts = Json::object({{"d1", record}});
    const Json* const target = &drafts["d1"]["document"];
    const Json other = std::uint64_t{1};
    const JsonMemberRef project[] = {{"format_version", &other}, {"drafts", &drafts}};
    JsonTextCapture capture;
    capture.value = target;
    const std::string project_text = in_order_text(project, &capture);
    ASSERT_TRUE(capture.found);
    EXPECT_EQ(capture.depth, 3u);
    EXPECT_EQ(project_text, in_order_text(project));
    EXPECT_NE(project_text.find(capture.text), std::string::npos);

    const JsonPrettyText written{capture.text, capture.depth};
    const JsonMemberRef moved[] = {{"document", nullptr, &written}, {"kind", &other}};
    const JsonMemberRef direct[] = {{"document", &value}, {"kind", &other}};
    EXPECT_EQ(in_order_text(moved), in_order_text(direct));
  }
  // A value the walk never reaches is not captured.
  const Json elsewhere = Json::object({{"x", 1}});
  const Json shown = Json::object({{"x", 1}});
  const JsonMemberRef members[] = {{"shown", &shown}};
  JsonTextCapture missed;
  missed.value = &elsewhere;
  in_order_text(members, &missed);
  EXPECT_FALSE(missed.found);
  EXPECT_TRUE(missed.text.empty());
}

// A document written through kept entry texts: what the caller forgot is written again, the
// rest is copied as kept (so an entry changed without being forgotten keeps its old text, which
// shows the copy); a collection whose entries no longer match in number (an entry removed without
// being forgotten) is written afresh, collections the document lost are dropped from the texts,
// and the document's text, captured for another file, is the same as a fresh write's.
TEST(JsonWriter, DocumentWrittenThroughKeptEntryTexts) {
  Json drafts = Json::object({{"d1", Json::object({{"document", Json::parse(R"({
      "initial_scene_id": "scene.start",
      "objects": {"object.a": {"name": "a", "n": 1.0}, "object.b": {"name": "b\nc"}, "object.c": {"name": "c"}},
      "scene_presets": {"scene.start": {"order": 0}},
      "handouts": {},
      "settings": {"x": 1}})")}, {"name", "d"}})}});
  Json& document = drafts["d1"]["document"];
  Json& objects = document["objects"];
  const JsonMemberRef project[] = {{"drafts", &drafts}};
  JsonEntryTexts texts;
  const JsonEntryTextsUse use[] = {{&document, &texts}};
  auto write = [&](JsonTextCapture* capture = nullptr) { return in_order_text(project, capture, use); };

  EXPECT_EQ(write(), in_order_text(project));  // the first write fills the texts
  EXPECT_EQ(texts.depth, 3u);
  EXPECT_EQ(texts.members["objects"].entries.size(), 3u);
  ASSERT_TRUE(texts.members.contains("settings"));

  objects["object.a"]["name"] = "A";
  objects["object.b"]["name"] = "B";
  texts.forget("objects", "object.a");
  const std::string stale = write();
  EXPECT_NE(stale, in_order_text(project));
  EXPECT_NE(stale.find("\"A\""), std::string::npos);
  EXPECT_EQ(stale.find("\"B\""), std::string::npos);  // kept: the caller did not forget it

  texts.forget("objects", "object.b");
  objects.erase("object.c");
  objects["object.0"] = Json::object({{"name", "new"}});
  document["handouts"]["h"] = Json::object({{"title", "t"}});
  document.erase("scene_presets");
  texts.forget("objects", "object.0");
  texts.forget_member("handouts");
  JsonTextCapture capture;
  capture.value = &document;
  EXPECT_EQ(write(&capture), in_order_text(project));
  std::vector<std::string> kept_objects;
  for (const JsonEntryTexts::Entry& entry : texts.members["objects"].entries) kept_objects.push_back(entry.key);
  EXPECT_EQ(kept_objects, (std::vector<std::string>{"object.0", "object.a", "object.b"}));
  EXPECT_FALSE(texts.members.contains("scene_presets"));
  const JsonPrettyText moved{capture.text, capture.depth};
  const JsonMemberRef world_moved[] = {{"document", nullptr, &moved}};
  const JsonMemberRef world_direct[] = {{"document", &document}};
  EXPECT_EQ(in_order_text(world_moved), in_order_text(world_direct));

  // The same texts at another depth are written anew; the same document elsewhere shares them.
  const Json copy = document;
  const JsonMemberRef elsewhere[] = {{"document", &copy}};
  const JsonEntryTextsUse copy_use[] = {{&copy, &texts}};
  EXPECT_EQ(in_order_text(elsewhere, nullptr, copy_use), in_order_text(elsewhere));
  EXPECT_EQ(texts.depth, 1u);
  const Json versions = Json::object({{"v1", Json::object({{"document", document}})}});
  const Json* const saved = &versions["v1"]["document"];
  const JsonMemberRef both[] = {{"drafts", &drafts}, {"versions", &versions}};
  const JsonEntryTextsUse both_use[] = {{&document, &texts}, {saved, &texts}};
  EXPECT_EQ(in_order_text(both, nullptr, both_use), in_order_text(both));
  EXPECT_EQ(texts.depth, 3u);
}

// One document shown by two files at different depths: the second file is written from the
// first texts moved to its depth wherever those stand for the document (just written), keeping
// no second copy of them, and through second texts of its own only when it is written first.
// After every kind of change, with the change forgotten as callers forget it, both files are a
// fresh write's bytes, and the places the second texts keep for their entries stay true.
TEST(JsonWriter, DocumentWrittenThroughSecondTextsAtAnotherDepth) {
  Json drafts = Json::object({{"d1", Json::object({{"document", Json::object()}, {"name", "d"}})}});
  Json& document = drafts["d1"]["document"];
  for (int i = 0; i < 30; ++i)
    document["objects"]["object." + std::to_string(100 + i)] =
        Json{{"name", "o" + std::to_string(i)}, {"transform", Json{{"position", Json::array({i, 0, 1})}}}};
  document["scene_presets"]["scene.start"] = Json{{"order", 0}};
  document["initial_scene_id"] = "scene.start";
  const Json kind = "world";
  const JsonMemberRef state_file[] = {{"drafts", &drafts}};
  const JsonMemberRef world_file[] = {{"document", &document}, {"kind", &kind}};
  JsonEntryTexts texts;
  const JsonEntryTextsUse first_use[] = {{&document, &texts}};
  const JsonEntryTextsUse second_use[] = {{&document, &texts, nullptr, true}};

  const auto object = [&](int i) -> Json& { return document["objects"]["object." + std::to_string(100 + i)]; };
  struct Round {
    std::string what;
    std::function<void()> change;
    bool second_first = false;  // the world file written before the state file
  };
  const Round rounds[] = {
      {"first write", [] {}},
      {"one entry", [&] { object(3)["name"] = "renamed \"x\"\nline"; texts.forget("objects", "object.103"); }},
      {"entries added and removed",
       [&] {
         document["objects"].erase("object.110");
         object(40) = Json{{"name", "new"}};
         texts.forget("objects", "object.110");
         texts.forget("objects", "object.140");
       }},
      {"many entries",
       [&] {
         for (int i = 0; i < 20; ++i) {
           object(i)["name"] = std::string(i, 'm');
           texts.forget("objects", "object." + std::to_string(100 + i));
         }
       }},
      {"a whole collection", [&] { document["scene_presets"]["scene.two"] = Json{{"order", 1}}; texts.forget_member("scene_presets"); }},
      {"a saved document",
       [&] {
         object(25)["name"] = "saved";
         document["handouts"] = Json::object({{"h", Json{{"title", "t"}}}});
         texts.forget_rewritten({{"objects", {"object.125"}}, {"scene_presets", {}}});
       }},
      {"world file first", [&] { object(26)["name"] = "first"; texts.forget("objects", "object.126"); }, true},
      {"nothing changed", [] {}},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    round.change();
    const auto write_world_file = [&] { EXPECT_EQ(in_order_text(world_file, nullptr, second_use), in_order_text(world_file)); };
    if (round.second_first) write_world_file();
    EXPECT_EQ(in_order_text(state_file, nullptr, first_use), in_order_text(state_file));
    if (!round.second_first) write_world_file();
    EXPECT_EQ(texts.depth, 3u);
    EXPECT_EQ(texts.second_depth, 1u);
    if (!round.second_first) {
      EXPECT_TRUE(texts.second_members.empty());
      continue;
    }
    const JsonEntryTexts::Collection& kept = texts.second_members["objects"];
    EXPECT_TRUE(kept.forgotten.empty());
    ASSERT_EQ(kept.entries.size(), document["objects"].size());
    for (const JsonEntryTexts::Entry& entry : kept.entries) {
      const std::string_view text = std::string_view(kept.text).substr(entry.begin, entry.end - entry.begin);
      EXPECT_TRUE(text.starts_with("\"" + entry.key + "\": {")) << entry.key;
      EXPECT_TRUE(text.ends_with("}")) << entry.key;
    }
  }

  // Moved to a greater depth than the first texts' as well.
  const Json deep = Json::object({{"x", Json::object({{"y", Json::object({{"z", Json::object({{"document", document}})}})}})}});
  const Json* const deep_document = &deep["x"]["y"]["z"]["document"];
  const JsonMemberRef deep_file[] = {{"deep", &deep}};
  JsonEntryTexts deep_texts;
  const JsonEntryTextsUse deep_first[] = {{deep_document, &deep_texts}};
  const JsonEntryTextsUse deep_second[] = {{deep_document, &deep_texts, nullptr, true}};
  const JsonMemberRef shallow_file[] = {{"document", deep_document}};
  EXPECT_EQ(in_order_text(shallow_file, nullptr, deep_first), in_order_text(shallow_file));
  EXPECT_EQ(in_order_text(deep_file, nullptr, deep_second), in_order_text(deep_file));
  EXPECT_EQ(deep_texts.second_depth, 5u);
}

// Changed entries of a kept collection written again where they stand in its text (or, when
// there are many, with the text made anew): each write is a fresh write's bytes, and the places
// the texts keep for the entries stay true, which the next refresh and a compact write through
// the texts go by.
TEST(JsonWriter, ChangedEntriesOfKeptCollectionsWrittenAgain) {
  Json drafts = Json::object({{"d1", Json::object({{"document", Json::object()}})}});
  Json& document = drafts["d1"]["document"];
  for (int i = 0; i < 40; ++i)
    document["objects"]["object." + std::to_string(100 + i)] = Json{{"name", "o" + std::to_string(i)}, {"n", i}};
  document["scene_presets"]["scene.start"] = Json{{"order", 0}};
  const JsonMemberRef project[] = {{"drafts", &drafts}};
  JsonEntryTexts texts;
  const JsonEntryTextsUse use[] = {{&document, &texts}};
  ASSERT_EQ(in_order_text(project, nullptr, use), in_order_text(project));

  struct Round {
    std::vector<int> changed;           // entries given a new name
    std::string name;                   // the new names' stem: longer, shorter or with escapes
    std::vector<std::string> unheld;    // forgotten keys neither side holds
  };
  const Round rounds[] = {
      {{0}, "a much longer name than before", {}},
      {{39}, "", {}},
      {{5, 6, 20}, "line\nfeed \"quoted\"", {"object.000", "object.999"}},
      {{0, 39}, "x", {}},
      {{1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, "many at once", {}},
      {{21}, "after many", {}},
      // Longer than the room the text was given past its length.
      {{22}, std::string(9000, 'y'), {}},
  };
  for (const Round& round : rounds) {
    for (int i : round.changed) {
      const std::string key = "object." + std::to_string(100 + i);
      document["objects"][key]["name"] = round.name + std::to_string(i);
      texts.forget("objects", key);
    }
    for (const std::string& key : round.unheld) texts.forget("objects", key);
    EXPECT_EQ(in_order_text(project, nullptr, use), in_order_text(project)) << round.name;
    const JsonEntryTexts::Collection& kept = texts.members["objects"];
    EXPECT_TRUE(kept.forgotten.empty());
    ASSERT_EQ(kept.entries.size(), 40u);
    std::string compact;
    StringByteSink sink(compact);
    ASSERT_TRUE(write_compact_json_with_texts(document, texts, sink));
    EXPECT_EQ(compact, to_compact_json(document)) << round.name;
    for (const JsonEntryTexts::Entry& entry : kept.entries)
      EXPECT_TRUE(kept.text.substr(entry.begin, entry.end - entry.begin).starts_with("\"" + entry.key + "\": {"))
          << entry.key;
  }
}

// A collection whose text runs over many of the blocks it is built in: the text is a fresh
// write's bytes and each entry's place in it is true, before and after one entry grows past the
// room the text was given.
TEST(JsonWriter, LargeKeptCollectionIsTheWrittenTextAndKeepsItsPlaces) {
  Json drafts = Json::object({{"d1", Json::object({{"document", Json::object()}})}});
  Json& document = drafts["d1"]["document"];
  for (int i = 0; i < 300; ++i)
    document["objects"]["object." + std::to_string(1000 + i)] =
        Json{{"name", std::string(static_cast<std::size_t>(40 + i * 7 % 3000), 'a' + static_cast<char>(i % 26))}};
  const JsonMemberRef project[] = {{"drafts", &drafts}};
  JsonEntryTexts texts;
  const JsonEntryTextsUse use[] = {{&document, &texts}};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      const std::string key = "object." + std::to_string(1000 + 150 * round - 1);
      document["objects"][key]["name"] = std::string(40'000, 'z');
      texts.forget("objects", key);
    }
    EXPECT_TRUE(in_order_text(project, nullptr, use) == in_order_text(project));
    const JsonEntryTexts::Collection& kept = texts.members["objects"];
    ASSERT_EQ(kept.entries.size(), 300u);
    for (const JsonEntryTexts::Entry& entry : kept.entries)
      EXPECT_TRUE(kept.text.substr(entry.begin, entry.end - entry.begin).starts_with("\"" + entry.key + "\": {") &&
                  kept.text.substr(entry.begin, entry.end - entry.begin).ends_with("}"))
          << entry.key;
  }
}

// A document written compact through the texts a pretty write kept: a collection whose text
// stands for it (nothing forgotten, as many entries) comes from that text, one with forgotten
// entries from its text and those entries from the tree, any other from the tree, and the bytes
// are the compact writer's either way.
TEST(JsonWriter, DocumentWrittenCompactThroughKeptEntryTexts) {
  Json document = Json::parse(R"({
      "initial_scene_id": "scene.start",
      "objects": {"object.a": {"name": "a  b", "n": 1.0}, "object.b": {"name": "b\nc", "p": [1, 2.5, []]}},
      "scene_presets": {"scene.start": {"order": 0}},
      "handouts": {},
      "settings": {"x": {"y": "z \"q\""}}})");
  const JsonMemberRef project[] = {{"document", &document}};
  JsonEntryTexts texts;
  const JsonEntryTextsUse use[] = {{&document, &texts}};
  const auto compact_through_texts = [&] {
    std::string out;
    StringByteSink sink(out);
    EXPECT_TRUE(write_compact_json_with_texts(document, texts, sink));
    return out;
  };
  EXPECT_EQ(compact_through_texts(), to_compact_json(document));  // no texts yet: all from the tree
  (void)in_order_text(project, nullptr, use);
  ASSERT_TRUE(kept_collection_text(texts, "objects", document["objects"]) != nullptr);
  EXPECT_EQ(compact_through_texts(), to_compact_json(document));

  // Changed entries the texts were told of, and a collection that gained an entry, come from the tree.
  document["objects"]["object.a"]["name"] = "A";
  texts.forget("objects", "object.a");
  document["scene_presets"]["scene.other"] = Json::object({{"order", 1u}});
  EXPECT_EQ(kept_collection_text(texts, "objects", document["objects"]), nullptr);
  EXPECT_EQ(kept_collection_text(texts, "scene_presets", document["scene_presets"]), nullptr);
  EXPECT_EQ(compact_through_texts(), to_compact_json(document));
  // The other entries of a collection with forgotten ones are still copied from their texts: a
  // change the texts were not told of shows the copy.
  Json unnoticed = document;
  unnoticed["objects"]["object.b"]["name"] = "B";
  std::string copied;
  StringByteSink copied_sink(copied);
  ASSERT_TRUE(write_compact_json_with_texts(unnoticed, texts, copied_sink));
  EXPECT_EQ(copied, to_compact_json(document));
  // A collection that is no object any more.
  document["settings"] = Json::array({1u});
  EXPECT_EQ(compact_through_texts(), to_compact_json(document));
  // A value that is no object is written whole.
  const Json list = Json::array({document});
  std::string out;
  StringByteSink sink(out);
  ASSERT_TRUE(write_compact_json_with_texts(list, texts, sink));
  EXPECT_EQ(out, to_compact_json(list));
}

// A log written through stable texts: an object's entries are copied by key and an array's
// elements by their stamp at their place (so content changed under an unchanged key or stamp
// keeps its old text, which shows the copy); a changed stamp, a new entry or an element that
// lacks a stamp member is written again.
TEST(JsonWriter, LogWrittenThroughStableTexts) {
  Json draft = Json::parse(R"({
      "history": [{"id": "e1", "undone": false, "n": 1}, {"id": "e2", "undone": false, "n": 2}, 7],
      "operations": {"a:1": {"at": 1}, "a:2": {"at": 2}}})");
  Json& history = draft["history"];
  Json& operations = draft["operations"];
  const JsonMemberRef record[] = {{"draft", &draft}};
  JsonStableTexts history_texts{.stamp_members = {"id", "undone"}, .depth = 0, .kept = {}};
  JsonStableTexts operation_texts;
  const JsonEntryTextsUse use[] = {{&history, nullptr, &history_texts}, {&operations, nullptr, &operation_texts}};
  auto write = [&] { return in_order_text(record, nullptr, use); };
  EXPECT_EQ(write(), in_order_text(record));
  ASSERT_EQ(history_texts.kept.size(), 3u);

  history[0]["n"] = 10;          // unchanged stamp: copied
  history[1]["undone"] = true;   // new stamp: written again
  history[1]["n"] = 20;
  history[2] = 8;                // no stamp: written again
  history.push_back(Json{{"id", "e3"}, {"undone", false}});
  operations["a:1"]["at"] = 100;  // same key: copied
  operations["a:0"] = Json{{"at", 0}};
  const std::string text = write();
  EXPECT_EQ(text.find("10"), std::string::npos);
  EXPECT_NE(text.find("20"), std::string::npos);
  EXPECT_NE(text.find("8"), std::string::npos);
  EXPECT_NE(text.find("e3"), std::string::npos);
  EXPECT_NE(text.find("\"a:0\""), std::string::npos);

  history[0]["n"] = 1;
  operations["a:1"]["at"] = 1;
  EXPECT_EQ(write(), in_order_text(record));
  history.erase(0);  // every element after it moved: none is where its stamp was
  operations.erase("a:2");
  EXPECT_EQ(write(), in_order_text(record));
  EXPECT_EQ(operation_texts.kept.size(), 2u);
}

// A text written in pieces is the text written whole, each piece staying where it was written
// (a piece is never copied into a larger one), and reads back through the pieces' iterator as
// the whole text does, whatever writes the text came in.
TEST(JsonWriter, TextWrittenInPiecesIsTheWholeText) {
  Json value = Json::object();
  for (int i = 0; i < 50'000; ++i) value["objects"]["object." + std::to_string(i)] = Json{{"name", "床 " + std::to_string(i)}, {"x", i * 0.5}};
  const std::string whole = to_compact_json(value);
  ASSERT_GT(whole.size(), 2 * PiecesByteSink::piece_size);

  struct Case {
    const char* what;
    std::vector<std::size_t> writes;  // sizes of the writes in turn, the rest in one
  };
  const Case cases[] = {
      {"the writer's own writes", {}},
      {"one write", {whole.size()}},
      {"bytes one by one, then the rest", {1, 1, 1, 1}},
      {"a write larger than a piece after a small one", {10, PiecesByteSink::piece_size + 7}},
      {"writes just filling a piece", {PiecesByteSink::piece_size, PiecesByteSink::piece_size}},
  };
  for (const Case& c : cases) {
    TextPieces pieces;
    PiecesByteSink sink(pieces);
    std::vector<const char*> places;
    const auto note_places = [&] {
      for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], pieces[i].data()) << c.what << " piece " << i;
      places.resize(pieces.size());
      for (std::size_t i = 0; i < pieces.size(); ++i) places[i] = pieces[i].data();
    };
    if (c.writes.empty()) {
      ASSERT_TRUE(write_compact_json(value, sink));
    } else {
      std::string_view rest = whole;
      for (const std::size_t size : c.writes) {
        ASSERT_TRUE(sink.write(rest.substr(0, size)));
        rest.remove_prefix(std::min(size, rest.size()));
        note_places();
      }
      ASSERT_TRUE(sink.write(rest));
    }
    note_places();
    EXPECT_EQ(joined_text(pieces), whole) << c.what;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i].size(), pieces[i].capacity()) << c.what;
    EXPECT_LE(pieces.size(), whole.size() / PiecesByteSink::piece_size + 3) << c.what;
    EXPECT_EQ(std::string(TextPiecesIterator(pieces, 0), TextPiecesIterator(pieces, pieces.size())), whole) << c.what;
    EXPECT_EQ(Json::parse(TextPiecesIterator(pieces, 0), TextPiecesIterator(pieces, pieces.size())), value) << c.what;
  }

  // Empty pieces anywhere are stepped over; no pieces is the empty text.
  const TextPieces sparse{"", "[1,", "", "", "2]", ""};
  EXPECT_EQ(std::string(TextPiecesIterator(sparse, 0), TextPiecesIterator(sparse, sparse.size())), "[1,2]");
  const TextPieces none;
  EXPECT_TRUE(TextPiecesIterator(none, 0) == TextPiecesIterator(none, 0));
  EXPECT_EQ(joined_text(none), "");
}

}  // namespace
}  // namespace vornakel::support
