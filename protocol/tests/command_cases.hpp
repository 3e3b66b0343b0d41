#pragma once
// Table runner for the tagged values below commands: each case is read from its value tree as
// buffered content and directly, and from its JSON text; what was read is written back, and the
// written form must read back to itself on every road (kinds included).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::command_cases {

inline Json parse(std::string_view text) {
  auto value = support::parse_json_text(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : Json();
}

// "=" and the compact written form, or the reader's message.
template <class T>
std::string outcome(const Json& tree, codec::TreeMode mode) {
  const Json before = tree;
  auto read = codec::read_value<T>(tree, mode);
  EXPECT_TRUE(support::json_equal(tree, before)) << "a read changed its input";
  if (!read) return read.error().message;
  return "=" + support::to_compact_json(codec::write_value(*read));
}

template <class T>
std::string text_outcome(std::string_view text) {
  auto read = codec::read_text<T>(text);
  if (!read) return read.error().message;
  return "=" + support::to_compact_json(codec::write_value(*read));
}

// "" when the written form reads back to itself on every road.
template <class T>
std::string reread(const Json& written) {
  for (auto mode : {codec::TreeMode::buffered, codec::TreeMode::direct}) {
    auto read = codec::read_value<T>(written, mode);
    if (!read) return "written form refused: " + read.error().message;
    Json again = codec::write_value(*read);
    if (!support::json_equal(again, written)) return "changed: " + support::to_compact_json(again);
  }
  auto read = codec::read_text<T>(support::to_compact_json(written));
  if (!read) return "written text refused: " + read.error().message;
  if (!support::json_equal(codec::write_value(*read), written)) return "changed from text";
  return "";
}

struct Case {
  std::string input;
  // As buffered content: "=" and the written form, or the message.
  std::string buffered;
  // Read directly, where it differs ("" when the same as buffered).
  std::string direct = {};
  // From JSON text, where it differs from the direct reading.
  std::string text = {};
};

template <class T>
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    Json tree = parse(c.input);
    std::string direct = c.direct.empty() ? c.buffered : c.direct;
    std::string text = c.text.empty() ? direct : c.text;
    std::string got = outcome<T>(tree, codec::TreeMode::buffered);
    EXPECT_EQ(got, c.buffered) << "buffered " << c.input;
    EXPECT_EQ(outcome<T>(tree, codec::TreeMode::direct), direct) << "direct " << c.input;
    EXPECT_EQ(text_outcome<T>(c.input), text) << "text " << c.input;
    if (got.starts_with("=") && got == c.buffered) {
      EXPECT_EQ(reread<T>(parse(std::string_view(got).substr(1))), "") << c.input;
    }
  }
}

// "one of `a`, `b`, ..." of the names given.
inline std::string one_of(const std::vector<std::string_view>& names) {
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

}  // namespace vornakel::protocol::command_cases
