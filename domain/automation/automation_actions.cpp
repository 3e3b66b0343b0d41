/*
 * Checks that a rotation is four finite numbers, not all zero, and scales it to unit length.
 */
#include "domain/automation/automation_actions.hpp"

#include <cmath>
#include <string>

#include "domain/automation/timeline.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/session/counters.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

DomainResult<Json> normalize_teleport_rotation(const Json& value) {
  const DomainError bad = domain_error("INVALID_TRANSFORM", "移動先の向きが不正です");
  if (!value.is_array() || value.size() != 4) return std::unexpected(bad);
  double q[4];
  double largest = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = support::json_number(value[i]);
    if (!n || !std::isfinite(*n)) return std::unexpected(bad);
    q[i] = *n;
    largest = std::max(largest, std::fabs(*n));
  }
  if (!(largest > 0.0)) return std::unexpected(bad);
  double sum = 0.0;
  for (double& c : q) {
    // Dividing by the largest part first keeps the squares in range: 1e200 squared overflows to
    // infinity and 1e-200 squared vanishes to 0, but after the division the largest part is 1 or
    // -1.
    c = c / largest;
    sum = sum + c * c;
  }
  const double length = std::sqrt(sum);
  return Json::array({q[0] / length, q[1] / length, q[2] / length, q[3] / length});
}


}  // namespace vornakel::domain
