#pragma once
// The three roads a record can be read on, and what each gives for one input text: "=" and the
// compact text of what was read (written back by the same table), or the error text.
#include <string>
#include <string_view>

#include "protocol/codec/codec.hpp"
#include "support/json_text.hpp"

namespace vornakel::protocol::codec_roads {

enum class Road { direct, buffered, text };

inline const char* road_name(Road road) {
  switch (road) {
    case Road::direct: return "direct";
    case Road::buffered: return "buffered";
    case Road::text: return "text";
  }
  return "";
}

template <class T>
std::string outcome(Road road, std::string_view input) {
  codec::ReadResult<T> result;
  if (road == Road::text) {
    result = codec::read_text<T>(input);
  } else {
    auto tree = support::parse_json_text(input);
    if (!tree) return "unparsable input: " + tree.error().to_string();
    result = codec::read_value<T>(*tree, road == Road::direct ? codec::TreeMode::direct
                                                              : codec::TreeMode::buffered);
  }
  if (!result) return result.error().to_string();
  return "=" + support::to_compact_json(codec::write_value(*result));
}

}  // namespace vornakel::protocol::codec_roads
