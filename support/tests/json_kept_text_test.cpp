// A value held as its written text stands for the value: every text, digest, comparison and
// budget gives what the tree gives, wherever it is placed; and the reader that keeps texts reads
// and refuses exactly as the plain reader does.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/canonical_json.hpp"
#include "support/json_kept_entries.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_same_text.hpp"
#include "support/json_text.hpp"
#include "support/response_budget.hpp"

namespace vornakel::support {
namespace {

Json parsed(std::string_view text) { return parse_json_text(text).value(); }

std::uint64_t compact_budget_left(const Json& value, std::uint64_t budget) {
  McpResponseBudget b{budget};
  return serialize_json_within_response_budget(value, b) ? b.remaining : ~std::uint64_t{0};
}

// Two levels down, so the file layout's indentation shows.
Json nested(Json value) { return Json{{"a", {{"b", std::move(value)}, {"c", 1}}}}; }

const char* const kValues[] = {
    R"({"objects": {"o\"1\n": {"x": -0.0, "y": 0.0, "n": [1, -2, 2.5, 1e300, []], "s": "改行\u0001/\\"}}, "e": {}})",
    R"([{"a": [[], {}]}, null, true, "", 18446744073709551615])",
    R"({})",
};

// Every text, digest, comparison and budget of `kept`, placed two levels down and alone, is the
// tree's.
void expect_stands_for(const Json& kept, const Json& tree) {
  EXPECT_EQ(to_pretty_json(nested(kept)), to_pretty_json(nested(tree)));
  EXPECT_EQ(to_pretty_json(kept), to_pretty_json(tree));
  EXPECT_EQ(to_compact_json(nested(kept)), to_compact_json(nested(tree)));
  EXPECT_TRUE(json_equal(kept, tree));
  EXPECT_TRUE(json_equal(tree, kept));
  EXPECT_TRUE(json_same_text(nested(kept), nested(tree)));
  Json canonical_kept = nested(kept), canonical_tree = nested(tree);
  canonicalize_json_value(canonical_kept);
  canonicalize_json_value(canonical_tree);
  EXPECT_EQ(canonical_json_digest(canonical_kept), canonical_json_digest(canonical_tree));
  EXPECT_EQ(canonical_json_digest(nested(kept)), canonical_json_digest(nested(tree)));
  const std::uint64_t length = to_compact_json(nested(tree)).size();
  EXPECT_EQ(compact_budget_left(nested(kept), length), 0u);
  EXPECT_EQ(compact_budget_left(nested(kept), length - 1), ~std::uint64_t{0});
  Json storage;
  const Json* back = json_kept_text_tree(kept, storage).value();
  EXPECT_TRUE(json_same_text(*back, tree));
}

TEST(JsonKeptText, WrittenComparedAndMeasuredAsTheTree) {
  for (const char* text : kValues) {
    SCOPED_TRACE(text);
    const Json tree = parsed(text);
    // Kept at the depth it is placed at, and at other depths (moved when written).
    for (const std::size_t depth : {std::size_t{2}, std::size_t{0}, std::size_t{5}}) {
      SCOPED_TRACE(depth);
      const Json kept = json_kept_text_of(tree, depth);
      ASSERT_TRUE(json_kept_text(kept).has_value());
      EXPECT_FALSE(json_compact_kept_text(kept).has_value());
      expect_stands_for(kept, tree);
    }
    // Kept as its compact text, which the compact writer copies.
    const Json compact = json_compact_kept_text_of(tree);
    ASSERT_EQ(json_compact_kept_text(compact), to_compact_json(tree));
    EXPECT_FALSE(json_kept_text(compact).has_value());
    expect_stands_for(compact, tree);
    // Against a kept text of the other kind, and against a different value.
    EXPECT_TRUE(json_equal(compact, json_kept_text_of(tree, 3)));
    EXPECT_FALSE(json_equal(compact, parsed("[0]")));
  }
  // Other values are their own tree.
  const Json plain = parsed(kValues[0]);
  Json storage;
  EXPECT_EQ(json_kept_text_tree(plain, storage).value(), &plain);
  EXPECT_FALSE(json_kept_text(plain).has_value());
  EXPECT_FALSE(json_compact_kept_text(plain).has_value());
}

TEST(JsonKeptText, ZerosAndKindsStillTell) {
  const Json positive = json_kept_text_of(parsed(R"({"x": 0.0})"), 1);
  const Json negative = json_kept_text_of(parsed(R"({"x": -0.0})"), 3);
  EXPECT_TRUE(json_equal(positive, negative));
  EXPECT_FALSE(json_same_text(positive, negative));
  EXPECT_FALSE(json_equal(json_kept_text_of(parsed(R"({"x": 1})"), 1), parsed(R"({"x": 1.0})")));
  EXPECT_FALSE(json_equal(json_kept_text_of(parsed("[1]"), 1), parsed("[1, 2]")));
}

// Written through a document's entry texts, a kept text copies the entries they hold and writes
// the forgotten ones again: the text of the value as it is now.
TEST(JsonKeptText, MadeThroughEntryTextsIsTheTextOfTheValue) {
  Json document = parsed(R"({"objects": {"a": {"n": "a"}, "b": {"n": -0.0}}, "handouts": {}, "x": 1})");
  JsonEntryTexts texts;
  const Json first = json_kept_text_of(document, 3, &texts);
  EXPECT_EQ(json_kept_text(first)->text, json_kept_text(json_kept_text_of(document, 3))->text);
  EXPECT_EQ(texts.members["objects"].entries.size(), 2u);
  document["objects"]["a"]["n"] = "A";
  document["objects"]["c"] = Json{{"n", 0.0}};
  texts.forget("objects", "a");
  texts.forget("objects", "c");
  const Json second = json_kept_text_of(document, 3, &texts);
  EXPECT_EQ(json_kept_text(second)->text, json_kept_text(json_kept_text_of(document, 3))->text);
  // Texts that are only read: what they stand for is copied, a collection changed since (or
  // left out of them) is written from the tree.
  const JsonEntryTexts& read_only = texts;
  EXPECT_EQ(json_kept_text(json_kept_text_of(document, 3, read_only))->text, json_kept_text(second)->text);
  Json grown = document;
  grown["objects"]["d"] = Json{{"n", "d"}};
  grown["handouts"]["h"] = Json{{"n", "h"}};
  EXPECT_EQ(json_kept_text(json_kept_text_of(grown, 3, read_only))->text, json_kept_text(json_kept_text_of(grown, 3))->text);
  // At another depth the texts are not used.
  EXPECT_EQ(to_pretty_json(json_kept_text_of(document, 1, &texts)), to_pretty_json(document));
}

struct ReadCase {
  std::string_view text;
  std::string_view kept;  // compact text of what /versions/*/document holds, "" when nothing is kept
};

TEST(JsonKeptText, ReaderKeepsTheValuesOnItsPathsAndFailsAsThePlainReader) {
  const std::string_view documents[] = {"versions", "*", "document"};
  const std::string_view shapes[] = {"assets", "*", "metadata", "collision"};
  const JsonKeptPath paths[] = {documents, shapes};
  const ReadCase cases[] = {
      {R"({"versions": {"v": {"document": {"a": [1, -0.0, "\u00e9\n"]}, "id": "v"}}, "drafts": {"d": {"document": {}}}})",
       R"({"a":[1,-0.0,"é\n"]})"},
      // Scalars, arrays on the way and repeated keys are read as they stand.
      {R"({"versions": {"v": {"document": 5}}})", ""},
      {R"({"versions": [{"document": {}}]})", ""},
      {R"({"versions": {"v": {"document": {"a": 1}, "document": [2]}}})", "[2]"},
      {R"([1, {"versions": 2}])", ""},
      // The other path keeps its own values, at its own depth, beside the first.
      {R"({"assets": {"a": {"metadata": {"collision": {"shape": "mesh"}, "vertices": 3}}}, "versions": {"v": {"document": []}}})",
       "[]"},
      // Every refusal, with its position.
      {R"({"versions": {"v": {"document": {"a": 1,}}}})", ""},
      {R"({"versions": {"v": {"document": {"a" 1}}}})", ""},
      {R"({"versions": {"v": {"document": {"a": tru}}}})", ""},
      {R"({"versions": {"v": {"document": {"a": 1}}})", ""},
      {R"({"versions": {"v": {"document": {"a": 1}}}} x)", ""},
      {R"({"versions": {"v": 1,}})", ""},
      {R"({"versions": {"v": {"document": {"a": "\ud800"}}}})", ""},
      {R"({"versions": {"v": {"document": [1, 2,]}}})", ""},
      {R"({"versions": {"v": {"document": [1 2]}}})", ""},
      {R"({"versions": {"v": {"document": [{"a": [1}]}}})", ""},
      {R"({"versions": {"v": {"document": [)", ""},
      {R"({"versions": {"v": {"document": {"b": 1, "a": [x]}}}})", ""},
      {R"({"versions": {"v": {"document": {"a": 1e999}}}})", ""},
      {"", ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A stream read in small pieces, as the files are.
    StringByteSource plain_source(c.text, 3), keeping_source(c.text, 3);
    const auto plain = parse_json_stream(plain_source);
    const auto kept = parse_json_stream_keeping_texts(keeping_source, paths);
    ASSERT_EQ(plain.has_value(), kept.has_value());
    if (!plain) {
      EXPECT_EQ(kept.error().to_string(), plain.error().to_string());
      continue;
    }
    EXPECT_TRUE(json_same_text(*kept, *plain));
    EXPECT_EQ(to_pretty_json(*kept), to_pretty_json(*plain));
    const Json* document = kept->is_object() ? json_member(*kept, "versions") : nullptr;
    document = document != nullptr && document->is_object() ? json_member(*document, "v") : nullptr;
    document = document != nullptr ? json_member(*document, "document") : nullptr;
    const auto text = document != nullptr ? json_kept_text(*document) : std::nullopt;
    EXPECT_EQ(text.has_value(), !c.kept.empty());
    if (text) {
      EXPECT_EQ(text->depth, 3u);
      EXPECT_EQ(to_compact_json(*document), c.kept);
    }
    const Json* shape = kept->is_object() ? json_member(*kept, "assets") : nullptr;
    for (std::string_view key : {"a", "metadata", "collision"}) shape = shape != nullptr ? json_member(*shape, key) : nullptr;
    if (shape != nullptr) {
      const auto shape_text = json_kept_text(*shape);
      ASSERT_TRUE(shape_text);
      EXPECT_EQ(shape_text->depth, 4u);
      EXPECT_EQ(to_compact_json(*shape), R"({"shape":"mesh"})");
    }
  }
  // The depth limit counts as it does for the plain reader, through arrays and objects.
  const std::string deep = R"({"versions": {"v": {"document": )" + std::string(125, '[') + std::string(125, ']') + "}}}";
  const std::string too_deep = R"({"versions": {"v": {"document": )" + std::string(126, '[') + std::string(126, ']') + "}}}";
  std::string too_deep_objects = R"({"versions": {"v": {"document": )";
  for (int i = 0; i < 126; ++i) too_deep_objects += R"({"a": )";
  too_deep_objects += "1" + std::string(126, '}') + "}}}";
  for (const std::string& text : {deep, too_deep, too_deep_objects}) {
    StringByteSource plain_source(text), keeping_source(text);
    const auto plain = parse_json_stream(plain_source);
    const auto kept = parse_json_stream_keeping_texts(keeping_source, paths);
    ASSERT_EQ(plain.has_value(), kept.has_value());
    if (!plain) {
      EXPECT_EQ(kept.error().to_string(), plain.error().to_string());
    }
  }
}

// A value kept while it is read is laid out byte for byte as the writer lays out its tree, at
// its depth: keys in byte order (the last of a repeated key winning), one member or element a
// line, every scalar in the writer's form.
TEST(JsonKeptText, ReaderLaysOutAKeptValueAsTheWriterLaysOutItsTree) {
  const std::string_view documents[] = {"versions", "*", "document"};
  const JsonKeptPath paths[] = {documents};
  const std::string_view values[] = {
      R"({"objects": {"o2": {"t": [1, 2.50, -0.0, 1E2, 18446744073709551615, -9223372036854775808]}, "o1": {}}, "e": []})",
      R"({"b": 1, "a": {"y": [], "x": {"q": 2, "p": [[], [{}], {"z": 1, "z": 2}]}}, "b": [true, false, null]})",
      R"({"\u00e9": "\u0001\n\"/\\", "a\u0000": "é", "A": 0.1, "a": 1e-7})",
      R"([{"b": 1, "a": 2}, [3, [4]], "s", 5])",
      R"({"a": 1, "a": 2})",
      R"({})",
      R"([])",
  };
  // A value of many blocks of text, whose members out of order (at the top and in small objects
  // far down) lie across the places where one block of the text ends and the next begins.
  std::string large = "{";
  for (int member = 39; member >= 0; --member) {
    large += (member == 39 ? "\"k" : ", \"k") + std::to_string(member) + "\": [";
    for (int element = 0; element < 300; ++element)
      large += (element == 0 ? R"({"b": )" : R"(, {"b": )") + std::to_string(element) + R"(, "a": "entry text of some length"})";
    large += "]";
  }
  large += "}";
  std::vector<std::string_view> all(std::begin(values), std::end(values));
  all.push_back(large);
  for (std::string_view value : all) {
    SCOPED_TRACE(value.substr(0, 200));
    const std::string text = R"({"versions": {"v": {"document": )" + std::string(value) + "}}}";
    StringByteSource source(text, 5);
    const auto kept = parse_json_stream_keeping_texts(source, paths);
    ASSERT_TRUE(kept) << kept.error().to_string();
    const auto held = json_kept_text(kept->at("versions").at("v").at("document"));
    ASSERT_TRUE(held);
    const Json tree_text = json_kept_text_of(parsed(value), 3);
    const auto written = json_kept_text(tree_text);
    EXPECT_EQ(held->depth, 3u);
    // Told by the first byte that differs: a diff of texts of a megabyte is more than a test can hold.
    const auto [at, _] = std::ranges::mismatch(held->text, written->text);
    const std::size_t first = static_cast<std::size_t>(at - held->text.begin());
    EXPECT_TRUE(held->text == written->text) << "lengths " << held->text.size() << " and " << written->text.size()
                                             << ", first difference at byte " << first << ": "
                                             << held->text.substr(first, 80);
    // And both stand for the value itself.
    EXPECT_TRUE(to_compact_json(tree_text) == to_compact_json(parsed(value)));
  }
}

// The members of a kept object one at a time: a collection's entries each with its value, any
// other member (an empty object too) whole; other values are refused.
TEST(JsonKeptText, VisitedEntryByEntry) {
  const Json tree = parsed(R"({"objects": {"a": {"n": 1}, "b\t": [2]}, "empty": {}, "list": [{"x": {}}], "s": "t"})");
  Json seen = Json::object();
  const auto visited = visit_kept_object_entries(
      json_kept_text_of(tree, 3),
      [&](std::string_view key, const Json& value) { seen[std::string(key)] = value; },
      [&](std::string_view collection, std::string_view key, const Json& entry) {
        seen[std::string(collection)][std::string(key)] = entry;
      });
  ASSERT_TRUE(visited);
  EXPECT_TRUE(json_same_text(seen, tree));
  const auto none = [](std::string_view, const Json&) {};
  const auto no_entry = [](std::string_view, std::string_view, const Json&) {};
  EXPECT_FALSE(visit_kept_object_entries(tree, none, no_entry));
  EXPECT_FALSE(visit_kept_object_entries(json_kept_text_of(parsed("[1]"), 3), none, no_entry));
}

}  // namespace
}  // namespace vornakel::support
