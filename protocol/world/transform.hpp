#pragma once
// Where an object sits relative to its parent: position, rotation quaternion (x, y, z, w;
// w last) and per-axis scale. The record checks JSON kinds and lengths only; it neither
// normalises the rotation nor refuses zero or negative scales.
#include <array>
#include <string>

#include "protocol/codec/codec.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::protocol {

// A default-made transform is the identity.
struct Transform {
  std::array<double, 3> position{0.0, 0.0, 0.0};
  std::array<double, 4> rotation{0.0, 0.0, 0.0, 1.0};
  std::array<double, 3> scale{1.0, 1.0, 1.0};

  friend bool operator==(const Transform&, const Transform&) = default;
};
// Object form by key, array form [position, rotation, scale]; no defaults.
VORNAKEL_RECORD(Transform, ignore_unknown_keys, VORNAKEL_FIELD(position), VORNAKEL_FIELD(rotation),
                VORNAKEL_FIELD(scale))

// Always the object form; a component that is NaN or infinite becomes null.
Json transform_to_json(const Transform& transform);

// Never fails: every defect of a stored value is mended by a fallback. Rotation comes out
// of unit length, scale factors at least 0.001.
Transform read_transform_value_lenient(const Json& value);

}  // namespace vornakel::protocol
