#pragma once
// What a lighting bake key was worked out from, object by object, so that a step that wrote a few
// objects can tell whether the key still stands by reading those objects again.
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace vornakel::domain {

// What the key took from one object: where it stands in the world (none when it or one of its
// ancestors is not static, visible-to-all content of the scene) and what it adds to the bake.
struct LightingObjectReading {
  enum class Adds : unsigned char { nothing, point_light, plane, box };
  Adds adds = Adds::nothing;
  std::optional<std::array<double, 16>> world;
  // A plane's or box's size; none when it is not one the bake can take.
  std::optional<std::array<double, 3>> size;
  // A point light's reach and shadow, as the key takes them.
  double distance = 0;
  bool shadow = false;
  // Bit for bit: the key's text tells -0.0 from 0.0.
  friend bool operator==(const LightingObjectReading& a, const LightingObjectReading& b) {
    const auto same = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return a.adds == b.adds && a.world.has_value() == b.world.has_value() && (!a.world || same(*a.world, *b.world)) &&
           a.size.has_value() == b.size.has_value() && (!a.size || same(*a.size, *b.size)) &&
           same(a.distance, b.distance) && a.shadow == b.shadow;
  }
};

// The objects whose members the key read past the test of being a light or a counted primitive,
// each as it was read. `unsure`: the walk was cut short up a parent chain too deep (or circular)
// for a reading of one object to stand for the key, so a change to any read object drops it.
struct LightingKeyReads {
  std::map<std::string, LightingObjectReading, std::less<>> objects;
  bool unsure = false;
  bool contains(const std::string& id) const { return objects.contains(id); }
};

}  // namespace vornakel::domain
