#include "protocol/world/transform.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vornakel::protocol {
namespace {

// An array of exactly N finite numbers, or nothing; a refused list keeps no element.
template <std::size_t N>
std::optional<std::array<double, N>> finite_numbers(const Json* value) {
  if (value == nullptr || !value->is_array() || value->size() != N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto number = support::json_number((*value)[i]);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    out[i] = *number;
  }
  return out;
}

}  // namespace

Json transform_to_json(const Transform& transform) { return codec::write_value(transform); }

Transform read_transform_value_lenient(const Json& value) {
  Transform out;
  if (!value.is_object()) return out;
  if (auto position = finite_numbers<3>(support::json_member(value, "position"))) out.position = *position;
  if (auto rotation = finite_numbers<4>(support::json_member(value, "rotation"))) {
    auto q = *rotation;
    double n = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
    if (std::isinf(n)) {
      // Huge components overflow the squared length; bring them to at most 1 first so the
      // result is still of unit length instead of all zeros.
      const double largest = std::max(std::max(std::abs(q[0]), std::abs(q[1])),
                                      std::max(std::abs(q[2]), std::abs(q[3])));
      for (double& c : q) c /= largest;
      n = ((q[0] * q[0] + q[1] * q[1]) + q[2] * q[2]) + q[3] * q[3];
    }
    if (n > 1e-24) {
      const double inv = 1.0 / std::sqrt(n);
      out.rotation = {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv};
    }
  }
  if (auto scale = finite_numbers<3>(support::json_member(value, "scale"))) {
    for (std::size_t i = 0; i < 3; ++i) out.scale[i] = std::max((*scale)[i], 0.001);
  }
  return out;
}

}  // namespace vornakel::protocol
