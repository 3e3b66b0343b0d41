// Canonical form, canonical text and digest of JSON values.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/canonical_json.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vornakel::support {
namespace {

// A text that fails to parse is recorded as a failure and becomes a default Json, so the calling
// test runs on instead of stopping.
Json parse(std::string_view text) {
  auto v = parse_json_text(text);
  EXPECT_TRUE(v) << text << ": " << v.error().to_string();
  return v ? *v : Json();
}

TEST(CanonicalJson, SameContentSameDigestWhateverOrderAndSpacing) {
  const std::vector<std::vector<std::string_view>> groups = {
      {R"({"operation_id":"op-1","type":"chat.send","payload":{"text":"こんにちは","to":["b","a"]},"expected_epoch":3})",
       R"({ "expected_epoch" : 3 , "payload" : { "to" : [ "b" , "a" ] , "text" : "こんにちは" } ,
           "type" : "chat.send" , "operation_id" : "op-1" })",
       "{\"type\":\"chat.send\",\r\n\t\"payload\":{\"text\":\"\\u3053\\u3093\\u306b\\u3061\\u306f\",\"to\":[\"b\",\"a\"]},"
       "\"operation_id\":\"op-1\",\"expected_epoch\":3}"},
      {R"({"a":{"c":1,"b":2},"aa":[1.5,{"z":null,"y":true}]})", R"({"aa":[1.5,{"y":true,"z":null}],"a":{"b":2,"c":1}})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
  };
  for (const auto& group : groups) {
    const std::string first = canonical_json_digest(parse(group[0]));
    EXPECT_EQ(first.size(), 64u);
    for (const auto text : group) EXPECT_EQ(canonical_json_digest(parse(text)), first) << text;
  }
  // Without this, a digest that came out the same for every value would pass the loop above.
  EXPECT_NE(canonical_json_digest(parse(groups[0][0])), canonical_json_digest(parse(groups[1][0])));
}

TEST(CanonicalJson, TextIsCompactSortedAndShortest) {
  EXPECT_EQ(to_compact_json(parse(R"( { "b" : [ 1 , 2.50 , -0.0, 1E2 ] , "a" : "\/\u00e9\n" , "aa": {} } )")),
            "{\"a\":\"/é\\n\",\"aa\":{},\"b\":[1,2.5,-0.0,100.0]}");
}

TEST(CanonicalJson, ZeroFloatsBecomePositiveAndNothingElseChanges) {
  // The integer 0 stays 0, while -0 is read as a float, since an integer cannot hold the sign, and
  // therefore ends as 0.0. The text "-0.0" is a string and must be left alone.
  Json value = parse(R"({"z":-0.0,"list":[-0.0,0.0,0,-0,1.0,-1.5,"-0.0"],"inner":{"x":[{"y":-0.0}]}})");
  canonicalize_json_value(value);
  EXPECT_EQ(to_compact_json(value),
            "{\"inner\":{\"x\":[{\"y\":0.0}]},\"list\":[0.0,0.0,0,0.0,1.0,-1.5,\"-0.0\"],\"z\":0.0}");

  Json negative = parse(R"({"a":[-0.0]})");
  Json positive = parse(R"({"a":[0.0]})");
  // The digest digests what it is given; canonicalization is the caller's step.
  EXPECT_NE(canonical_json_digest(negative), canonical_json_digest(positive));
  canonicalize_json_value(negative);
  EXPECT_EQ(canonical_json_digest(negative), canonical_json_digest(positive));
  // An integer and a float of the same value stay different.
  EXPECT_NE(canonical_json_digest(parse(R"({"a":[0]})")), canonical_json_digest(positive));
  EXPECT_NE(canonical_json_digest(parse("1")), canonical_json_digest(parse("1.0")));
}

TEST(CanonicalJson, DigestIsTheHashOfTheText) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200; ++i) {
    Json tree = Json::object();
    // Zero to five members are drawn from ten possible keys, so a tree may be empty, and a
    // repeated key overwrites the earlier member.
    for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
      // Every tenth tree may hold strings of up to 69,999 characters, the others stay below 300.
      // Eighths are exact in binary, for example 999 / 8 = 124.875, and the integers run from -50
      // to 49.
      tree["key" + std::to_string(rng() % 10)] =
          Json::array({std::string(rng() % (i % 10 == 0 ? 70'000 : 300), static_cast<char>('a' + rng() % 26)),
                       static_cast<double>(rng() % 1000) / 8, static_cast<std::int64_t>(rng() % 100) - 50});
    }
    const std::string text = to_compact_json(tree);
    EXPECT_EQ(canonical_json_digest(tree), sha256_hex(text)) << text;
    // The same digest keeping one member's text, whether the tree has that member or not.
    const std::string member = "key" + std::to_string(rng() % 10);
    // Starts non-empty to show that the call replaces the old content, and empties it when the
    // tree lacks the member.
    std::string member_text = "left over";
    EXPECT_EQ(canonical_json_digest(tree, member, member_text), sha256_hex(text)) << text;
    EXPECT_EQ(member_text, tree.contains(member) ? to_compact_json(tree[member]) : "") << member;
  }
  EXPECT_EQ(canonical_json_digest(Json::object()), sha256_hex("{}"));
  std::string member_text = "left over";
  // An array has no members at all, yet the digest must still be right and the output text
  // emptied.
  EXPECT_EQ(canonical_json_digest(Json::array({1}), "key0", member_text), sha256_hex("[1]"));
  EXPECT_EQ(member_text, "");
}

// A value written piece by piece into the digest is hashed as its text: escapes, values longer
// than a run handed to the hash, and another digest made while the pieces are being written.
TEST(CanonicalJson, ATextWrittenPieceByPieceIsHashedAsItStands) {
  const std::string long_text(40'000, 'z');
  const Json nested = parse(R"({"b":[1,2.5,-0.0],"a":{"x":null,"y":"\u00e9"}})");
  std::string inner;
  // The callback has to produce exactly the compact text of the value built below. raw() supplies
  // the punctuation and keys as they are, so the callback itself must keep the keys in sorted
  // order; string() and value() supply quotes and escapes.
  const std::string digest = canonical_text_digest([&](CanonicalTextOut& out) {
    out.raw("{\"a\":");
    out.string("q\"\\\n\x01é");
    out.raw(",\"b\":");
    out.value(nested);
    // A digest of its own on the same thread meanwhile.
    inner = canonical_json_digest(nested);
    out.raw(",\"c\":");
    out.string(long_text);
    out.raw(",\"d\":");
    // The same long text as for "c", this time through value(), so both ways of writing a string
    // are held to one result.
    out.value(Json(long_text));
    out.raw("}");
  });
  const Json whole{{"a", "q\"\\\n\x01é"}, {"b", nested}, {"c", long_text}, {"d", long_text}};
  EXPECT_EQ(digest, canonical_json_digest(whole));
  EXPECT_EQ(digest, sha256_hex(to_compact_json(whole)));
  EXPECT_EQ(inner, sha256_hex(to_compact_json(nested)));
  EXPECT_EQ(canonical_text_digest([](CanonicalTextOut& out) { out.raw("{}"); }), canonical_json_digest(Json::object()));
}

// Digests made at once on several threads, each thread's one after another: each is the hash of
// its own value's text, whatever was digested before it or beside it.
TEST(CanonicalJson, DigestsOnSeveralThreadsAreEachTheHashOfTheirText) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Json>> values(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < 300; ++i)
      values[t].push_back(Json{{"thread", t}, {"i", i}, {"text", std::string(static_cast<std::size_t>(i % 97), 'x')}});
  // Each thread adds only to its own element, so the counters need no lock. Mismatches are counted
  // here and checked on the main thread once the others are done.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (const Json& value : values[t]) {
        std::string member_text;
        wrong[t] += canonical_json_digest(value) != sha256_hex(to_compact_json(value));
        wrong[t] += canonical_json_digest(value, "text", member_text) != sha256_hex(to_compact_json(value));
      }
    });
  // The counters may be read only after every thread has been joined; the lambdas also refer to
  // locals of this test, which must outlive them.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Tables of thousands of entries, near the top of the value or deeper, in a value hashed whole
// or with one member's text kept: the digest is still the hash of the compact text.
TEST(CanonicalJson, DigestOfLargeTablesIsTheHashOfTheText) {
  // Entries are added in numeric order but must be written in text order, where "x10" comes before
  // "x2". Each one carries a quote to escape, an integer, a float and a negative zero.
  const auto table = [](std::size_t entries, std::string_view prefix) {
    Json out = Json::object();
    for (std::size_t i = 0; i < entries; ++i)
      out[std::string(prefix) + std::to_string(i)] =
          Json{{"name", "n\"" + std::to_string(i)}, {"at", Json::array({i, 0.5 * static_cast<double>(i), -0.0})}};
    return out;
  };
  Json document = Json::object({{"objects", table(5003, "object.")},
                                {"few", table(3, "f")},
                                {"deep", Json::object({{"inner", table(2500, "d")}})},
                                {"empty", Json::object()}});
  // "document" appears as the first member, as a later one and not at all. The bare tables come in
  // pairs on either side of a power of two, 2048 with 2047 and 512 with 511.
  const Json values[] = {
      Json::object({{"document", document}, {"mode", "update"}, {"wide", table(4100, "w")}}),
      Json::object({{"a", 1}, {"document", document}}),
      document,
      table(2048, "x"),
      table(2047, "y"),
      table(512, "u"),
      table(511, "v"),
  };
  for (const Json& value : values) {
    const std::string text = to_compact_json(value);
    EXPECT_EQ(canonical_json_digest(value), sha256_hex(text));
    std::string member_text;
    EXPECT_EQ(canonical_json_digest(value, "document", member_text), sha256_hex(text));
    EXPECT_EQ(member_text, value.contains("document") ? to_compact_json(value["document"]) : "");
  }
}

// An independent computation of the same digest for trees of integers and texts.
std::optional<std::string> python_digest(const std::string& json_text) {
  // No result means that python3 is absent, which lets the test skip itself rather than fail.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) return std::nullopt;
  // The process id keeps test processes running at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() /
                    ("vornakel-canonical-" + std::to_string(::getpid()) + ".json");
  {
    // The enclosing block closes the stream, so the whole text is on disk before python3 opens it.
    std::ofstream out(path, std::ios::binary);
    out << json_text;
  }
  // These json.dumps options give the compact form: sorted keys, no spaces, and characters beyond
  // ASCII written as UTF-8. Python sorts by code point, which is the same order as that of the
  // UTF-8 bytes.
  const std::string command =
      "python3 -c 'import sys,json,hashlib; v=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
      "print(hashlib.sha256(json.dumps(v,sort_keys=True,separators=(\",\",\":\"),ensure_ascii=False)"
      ".encode(\"utf-8\")).hexdigest())' " +
      path.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  // If the pipe cannot be opened the output stays empty. That is still a result, so a comparison
  // with a digest fails instead of being skipped.
  if (pipe != nullptr) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) output += buf;
    ::pclose(pipe);
  }
  std::filesystem::remove(path);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

Json integer_and_text_tree(std::mt19937_64& rng, int depth) {
  const char* fragments[] = {"a", "Z", "é", "ファイル", "😀", "\n", "\t", "\x01", "\x1f", "\"", "\\", "/", "\x7f", "\u2028", " "};
  const auto text = [&] {
    std::string s;
    for (int i = static_cast<int>(rng() % 6); i > 0; --i) s += fragments[rng() % std::size(fragments)];
    return s;
  };
  // From depth 4 on only the three scalar cases can be drawn, which bounds the recursion.
  switch (depth > 3 ? rng() % 3 : rng() % 5) {
    case 0: return static_cast<std::uint64_t>(rng());
    // The shift leaves 0 to 2^63 - 1, so the result runs from -1 down to -2^63, the smallest
    // 64-bit integer, without overflow.
    case 1: return -static_cast<std::int64_t>(rng() >> 1) - 1;
    case 2: return text();
    case 3: {
      Json a = Json::array();
      for (int i = static_cast<int>(rng() % 4); i > 0; --i) a.push_back(integer_and_text_tree(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      // A random key may be empty or repeat an earlier one, in which case the later value replaces
      // it.
      for (int i = static_cast<int>(rng() % 5); i > 0; --i) o[text()] = integer_and_text_tree(rng, depth + 1);
      return o;
    }
  }
}

TEST(CanonicalJson, MatchesAnIndependentComputation) {
  if (!python_digest("0")) GTEST_SKIP() << "python3 is not installed";
  // Holds the largest unsigned and the smallest signed 64-bit integer, an empty key and a key
  // beyond ASCII.
  const Json fixed = parse(R"({"b":[3,-4,18446744073709551615,-9223372036854775808],"a":"x\u0001/é\u2028","":{"ファ":[]}})");
  EXPECT_EQ(python_digest(to_pretty_json(fixed)), canonical_json_digest(fixed));
  // Many trees in one run: an array of them, and each through the array's digest.
  std::mt19937_64 rng(11);
  Json many = Json::array();
  for (int i = 0; i < 300; ++i) many.push_back(integer_and_text_tree(rng, 0));
  // Python is given the indented text, as it parses the value and writes it anew; one process thus
  // covers all 300 trees.
  EXPECT_EQ(python_digest(to_pretty_json(many)), canonical_json_digest(many));
  for (int i = 0; i < 2; ++i) {
    const Json& one = many[static_cast<std::size_t>(i)];
    EXPECT_EQ(python_digest(to_compact_json(one)), canonical_json_digest(one)) << to_compact_json(one);
  }
}

}  // namespace
}  // namespace vornakel::support
