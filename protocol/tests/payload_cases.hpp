#pragma once
// Table runner for the payload records: each case is read from the JSON value tree directly,
// from the same tree as buffered content, and from the JSON text; what was read is written back
// and must read back to the same tree (write(read(x)) is a fixed point, kinds included).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::payload_cases {

enum class Road { direct, buffered, text };

inline const char* road_name(Road road) {
  switch (road) {
    case Road::direct: return "direct";
    case Road::buffered: return "buffered";
    case Road::text: return "text";
  }
  return "";
}

inline codec::TreeMode tree_mode(Road road) {
  return road == Road::direct ? codec::TreeMode::direct : codec::TreeMode::buffered;
}

// "=" and the compact text of what was written back, or the reader's message (the text road's
// position is left off: it belongs to the text reader).
template <class T>
std::string outcome(Road road, std::string_view input) {
  codec::ReadResult<T> result;
  if (road == Road::text) {
    result = codec::read_text<T>(input);
  } else {
    auto tree = support::parse_json_text(input);
    if (!tree) return "unparsable input: " + tree.error().to_string();
    result = codec::read_value<T>(*tree, tree_mode(road));
  }
  if (!result) return result.error().message;
  return "=" + support::to_compact_json(codec::write_value(*result));
}

// The written tree read again on `road` and written once more.
template <class T>
std::string reread(const Json& written, Road road) {
  codec::ReadResult<T> result;
  if (road == Road::text) {
    result = codec::read_text<T>(support::to_compact_json(written));
  } else {
    result = codec::read_value<T>(written, tree_mode(road));
  }
  if (!result) return "written form refused: " + result.error().to_string();
  Json again = codec::write_value(*result);
  if (!support::json_equal(again, written)) return "changed: " + support::to_compact_json(again);
  return "";
}

struct Reader {
  std::string name;
  std::string (*outcome)(Road, std::string_view) = nullptr;
  std::string (*reread)(const Json&, Road) = nullptr;
};

template <class T>
Reader reader() {
  return Reader{codec::Codec<T>::record()->name, &outcome<T>, &reread<T>};
}

struct Case {
  Reader record;
  std::string input;
  // The buffered road's outcome: "=" and the written form, or the message.
  std::string expected;
  // Where the tree read directly, or the JSON text, gives something else ("" when the same;
  // "*" when another reader's rule decides that road).
  std::string direct = {};
  std::string text = {};
};

inline void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    for (Road road : {Road::direct, Road::buffered, Road::text}) {
      std::string expected = c.expected;
      if (road == Road::direct && !c.direct.empty()) expected = c.direct;
      if (road == Road::text && !c.text.empty()) expected = c.text;
      if (expected == "*") continue;
      std::string got = c.record.outcome(road, c.input);
      EXPECT_EQ(got, expected) << c.record.name << " " << road_name(road) << " " << c.input;
      if (got.starts_with("=") && got == expected) {
        auto written = support::parse_json_text(std::string_view(got).substr(1));
        ASSERT_TRUE(written.has_value()) << got;
        // Integers that the writer gives as floats must stay floats: compare kinds, too.
        for (Road again : {Road::direct, Road::buffered, Road::text}) {
          EXPECT_EQ(c.record.reread(*written, again), "")
              << c.record.name << " written " << got << " read " << road_name(again);
        }
      }
    }
  }
}

// The leftover-values failure on each road: buffered content counts the declared fields, a tree
// read directly says "fewer", and JSON text stops at the first value too many.
inline Case too_long(Reader record, std::string input, std::size_t length, std::size_t fields) {
  std::string count = std::to_string(length);
  std::string buffered = "invalid length " + count + ", expected " + std::to_string(fields) +
                         (fields == 1 ? " element in sequence" : " elements in sequence");
  return Case{std::move(record), std::move(input), buffered,
              "invalid length " + count + ", expected fewer elements in array",
              "trailing characters"};
}

}  // namespace vornakel::protocol::payload_cases
