#pragma once
// A world document of a given size for the benchmarks: the starter world with plain groups
// added under its root up to `objects`.
#include <cstdint>
#include <string>

#include "domain/world/starter_world.hpp"
#include "support/json.hpp"

namespace vornakel::bench {

inline Json world_document(std::size_t objects) {
  Json document = domain::build_starter_world_document();
  Json& dictionary = document["objects"];
  for (std::size_t i = dictionary.size(); i < objects; ++i) {
    std::string digits = std::to_string(i);
    const std::string id = "object.g" + std::string(5 - digits.size(), '0') + digits;
    dictionary[id] = {{"id", id},
                      {"name", "g" + digits},
                      {"kind", "group"},
                      {"parent_id", "object.root"},
                      {"order", static_cast<std::uint64_t>(i)},
                      {"scene_id", "scene.start"},
                      {"transform",
                       {{"position", Json::array({static_cast<std::uint64_t>(i % 100), 0u, static_cast<std::uint64_t>(i / 100)})},
                        {"rotation", Json::array({0u, 0u, 0u, 1u})},
                        {"scale", Json::array({1u, 1u, 1u})}}}};
  }
  return document;
}

}  // namespace vornakel::bench
