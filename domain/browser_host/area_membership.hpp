#pragma once
// Who is inside each trigger area of a scene space, decided afresh on every pass from the
// participants' body poses and the objects' colliders; every change is raised as an
// "area.entered" or "area.exited" event. The area tick of the host decides which spaces pass.
#include <cstdint>

#include "domain/browser_host/area_objects.hpp"
#include "domain/participants/scene_presence.hpp"
#include "support/json.hpp"
#include "support/random.hpp"

namespace vornakel::domain {

inline constexpr std::size_t max_area_events_per_pass = 128;

// Whether the pass changed the session state. `diagnostics` receives one entry per event that
// admission refused.
bool update_area_membership(Json& state, const SceneId& scene, const Json& objects, const AreaColliders& colliders,
                            std::int64_t now, Json& diagnostics,
                            support::RandomSource& random = support::OsRandomSource::instance());

// The trigger-area step of the host tick: every scene with a participant present whose area
// inputs changed, or whose last pass moved its membership. True when participants must be shown
// a change.
bool tick_browser_areas(Json& state, std::int64_t now,
                        support::RandomSource& random = support::OsRandomSource::instance());
// What the step looks for before anything else: an automation with an area trigger or an area
// volume among the document's objects; an area volume among the spawned objects or the runtime
// entries. The step does nothing while neither holds one.
bool document_holds_areas(const Json& state);
bool runtime_holds_areas(const Json& state);

}  // namespace vornakel::domain
