/*
 * Turns a typed transform into its JSON object, either as a fresh value or by overwriting the
 * numbers of an object that has the right shape already. Both ways pass each component through the
 * same conversion, so a value written in place equals one built anew.
 */
#include "domain/participants/item_transforms.hpp"

#include <array>
#include <cmath>
#include <cstddef>

namespace vornakel::domain {

namespace {

Json component(double value) { return std::isfinite(value) ? Json(value) : Json(); }

template <std::size_t N>
Json numbers_json(const std::array<double, N>& values) {
  Json out = Json::array();
  Json::array_t& list = out.get_ref<Json::array_t&>();
  list.reserve(N);
  for (const double value : values) list.push_back(component(value));
  return out;
}

template <std::size_t N>
bool holds_list(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_array() && found->size() == N;
}

template <std::size_t N>
void write_numbers(Json& list, const std::array<double, N>& values) {
  for (std::size_t i = 0; i < N; ++i) list[i] = component(values[i]);
}

}  // namespace

Json item_transform_json(const protocol::Transform& transform) {
  Json out = Json::object();
  Json::object_t& members = out.get_ref<Json::object_t&>();
  // In key order, each member goes straight to the end.
  members.emplace_hint(members.end(), "position", numbers_json(transform.position));
  members.emplace_hint(members.end(), "rotation", numbers_json(transform.rotation));
  members.emplace_hint(members.end(), "scale", numbers_json(transform.scale));
  return out;
}

void write_item_transform(Json& out, const protocol::Transform& transform) {
  // Exactly three members, with all three names found, leaves no room for a foreign key. A null
  // `out`, a fourth member or a rotation of three numbers goes to the rebuild, so the writes below
  // can index the lists without growing them.
  if (!out.is_object() || out.size() != 3 || !holds_list<3>(out, "position") || !holds_list<4>(out, "rotation") ||
      !holds_list<3>(out, "scale")) {
    out = item_transform_json(transform);
    return;
  }
  write_numbers(out["position"], transform.position);
  write_numbers(out["rotation"], transform.rotation);
  write_numbers(out["scale"], transform.scale);
}

}  // namespace vornakel::domain
