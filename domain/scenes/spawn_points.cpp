#include "domain/scenes/spawn_points.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "domain/objects/object_tree.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {
namespace {

using Vec3 = std::array<double, 3>;

// M × (x, y, z, w) written out in full, zero coordinates included, so that a non-finite matrix
// entry in a used column shows in the result. A direction (w = 0) uses the first three columns.
Vec3 apply(const runtime_core::Mat4& m, double x, double y, double z, std::optional<double> w) {
  Vec3 out{};
  for (int row = 0; row < 3; ++row) {
    double sum = (m.at(row, 0) * x + m.at(row, 1) * y) + m.at(row, 2) * z;
    if (w) sum = sum + m.at(row, 3) * *w;
    out[static_cast<std::size_t>(row)] = sum;
  }
  return out;
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The axis has a horizontal part that is not lost in rounding against its largest component.
bool has_horizontal_part(const Vec3& v) {
  const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  return std::hypot(v[0], v[2]) > 1e-9 * largest;
}

Json unsigned_array(std::initializer_list<std::uint64_t> values) {
  Json out = Json::array();
  for (std::uint64_t value : values) out.push_back(value);
  return out;
}

DomainError spawn_not_in_scene() { return domain_error("FORBIDDEN", "移動先のシーンにある出現地点を指定してください"); }

// The kind the object has in the session, as effective_object_member reads it: the runtime
// entry's before the object's own; none for a deleted object.
const std::string* effective_kind(const Json& base, const Json* runtime) {
  if (!base.is_object()) return nullptr;
  if (runtime != nullptr && runtime->is_object()) {
    if (member_is_true(*runtime, "deleted")) return nullptr;
    if (const Json* kind = support::json_member(*runtime, "kind")) return support::json_string(*kind);
  }
  const Json* kind = support::json_member(base, "kind");
  return kind != nullptr ? support::json_string(*kind) : nullptr;
}

// The entries of a map looked up for ids given in ascending order, by walking the map once
// beside them instead of a search for each.
class AscendingLookup {
 public:
  explicit AscendingLookup(const Json& map) {
    if (!map.is_object()) return;
    const Json::object_t& entries = map.get_ref<const Json::object_t&>();
    at_ = entries.begin();
    end_ = entries.end();
  }
  // Null when the map holds no entry `id`.
  const Json* entry(const std::string& id) {
    while (at_ != end_ && at_->first < id) ++at_;
    return at_ != end_ && at_->first == id ? &at_->second : nullptr;
  }

 private:
  Json::object_t::const_iterator at_{};
  Json::object_t::const_iterator end_{};
};

bool is_spawn(const std::string* kind) { return kind != nullptr && std::string_view(*kind) == "spawn"; }

}  // namespace

std::vector<std::string> spawn_object_ids(const Json& state) {
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& runtime = member_or_null(state, "runtime_objects");
  std::vector<std::string> ids;
  // The objects are walked with the value in hand: a world holds thousands of objects and few
  // spawn points, and a spawned object stands in for a document object of the same id.
  if (const Json& objects = member_or_null(member_or_null(state, "document"), "objects"); objects.is_object()) {
    AscendingLookup spawned_entries(spawned);
    AscendingLookup runtime_entries(runtime);
    for (const auto& [id, object] : objects.get_ref<const Json::object_t&>()) {
      const Json* replaced = spawned_entries.entry(id);
      if (is_spawn(effective_kind(replaced != nullptr && replaced->is_object() ? *replaced : object,
                                  runtime_entries.entry(id))))
        ids.push_back(id);
    }
  }
  if (spawned.is_object()) {
    AscendingLookup runtime_entries(runtime);
    for (const auto& [id, object] : spawned.get_ref<const Json::object_t&>())
      if (is_spawn(effective_kind(object, runtime_entries.entry(id)))) ids.push_back(id);
  }
  return ids;
}

void refresh_spawn_object_ids(std::vector<std::string>& ids, const Json& state,
                              const std::set<std::string, std::less<>>& objects) {
  // Every object that is a spawn point now was one then or is named: each of them is judged
  // again as the walk above judges it, stored objects first.
  std::set<std::string_view> candidates(ids.begin(), ids.end());
  candidates.insert(objects.begin(), objects.end());
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& runtime = member_or_null(state, "runtime_objects");
  const Json& stored = member_or_null(member_or_null(state, "document"), "objects");
  std::vector<std::string> found;
  for (std::string_view id : candidates) {
    const Json* object = support::json_member(stored, id);
    if (object == nullptr) continue;
    const Json* replaced = support::json_member(spawned, id);
    if (is_spawn(effective_kind(replaced != nullptr && replaced->is_object() ? *replaced : *object,
                                support::json_member(runtime, id))))
      found.emplace_back(id);
  }
  for (std::string_view id : candidates)
    if (const Json* object = support::json_member(spawned, id))
      if (is_spawn(effective_kind(*object, support::json_member(runtime, id)))) found.emplace_back(id);
  ids = std::move(found);
}

std::vector<std::string> scene_spawn_points(const Json& state, const SceneId& scene,
                                            const std::vector<std::string>& spawn_ids) {
  const Json& document = member_or_null(state, "document");
  const std::string* preferred =
      scene ? string_member(member_or_null(member_or_null(document, "scene_presets"), *scene), "spawn_object_id")
            : nullptr;
  std::set<std::pair<int, std::string>> ranked;
  for (const std::string& id : spawn_ids) {
    if (!object_is_present_in_scene(state, id, scene)) continue;
    const Json* own = effective_object_member(state, id, "scene_id");
    const std::string* own_scene = own != nullptr ? support::json_string(*own) : nullptr;
    const bool names_scene = scene ? own_scene != nullptr && *own_scene == *scene : own_scene == nullptr;
    const int priority = preferred != nullptr && *preferred == id ? 0 : names_scene ? 1 : 2;
    ranked.emplace(priority, id);
  }
  // An id met in both maps has the same effective object, so it ranks the same both times.
  std::vector<std::string> ids;
  ids.reserve(ranked.size());
  for (const auto& [priority, id] : ranked) ids.push_back(id);
  return ids;
}

std::vector<std::string> scene_spawn_points(const Json& state, const SceneId& scene) {
  return scene_spawn_points(state, scene, spawn_object_ids(state));
}

DomainResult<Json> resolve_spawn_point(const Json& state, const SceneId& scene,
                                       const std::optional<std::string>& spawn_object_id) {
  const std::vector<std::string> points = scene_spawn_points(state, scene);
  if (points.empty()) {
    if (spawn_object_id) return std::unexpected(spawn_not_in_scene());
    return Json{{"position", unsigned_array({0, 0, 0})}, {"rotation", unsigned_array({0, 0, 0, 1})}};
  }
  if (spawn_object_id && std::find(points.begin(), points.end(), *spawn_object_id) == points.end())
    return std::unexpected(spawn_not_in_scene());
  const std::string& id = spawn_object_id ? *spawn_object_id : points.front();

  const runtime_core::Mat4 world = TRY(object_world_matrix(state, id, 0));
  const Vec3 position = apply(world, 0, 0, 0, 1.0);
  if (!finite(position)) return std::unexpected(domain_error("FORBIDDEN", "開始地点の座標が不正です"));
  const Vec3 forward = apply(world, 0, 0, -1, std::nullopt);
  const Vec3 right = apply(world, 1, 0, 0, std::nullopt);
  if (!finite(forward) || !finite(right)) return std::unexpected(domain_error("FORBIDDEN", "出現地点の向きが不正です"));
  double angle = 0;
  if (has_horizontal_part(forward)) {
    angle = std::atan2(-forward[0], -forward[2]);
  } else if (has_horizontal_part(right)) {
    angle = std::atan2(-right[2], right[0]);
  } else {
    return std::unexpected(domain_error("INVALID_TRANSFORM", "出現地点の向きを水平にできません"));
  }
  return Json{{"position", Json::array({position[0], position[1], position[2]})},
              {"rotation", Json::array({0.0, std::sin(angle * 0.5), 0.0, std::cos(angle * 0.5)})},
              {"spawn_object_id", id}};
}

DomainResult<Json> spawn_point_position(const Json& state, const SceneId& scene) {
  const Json placement = TRY(resolve_spawn_point(state, scene, std::nullopt));
  return member_or_null(placement, "position");
}

}  // namespace vornakel::domain
