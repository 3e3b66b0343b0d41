#pragma once
// The object tree of a world document as edits and lease checks walk it: parent links indexed
// once per call, the effective document of a state, and world matrices through the parent chain.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "runtime_core/mat4.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

using SceneId = std::optional<std::string>;  // nullopt: no scene

using IdSet = std::set<std::string, std::less<>>;
using TextSet = std::set<std::string, std::less<>>;

// Parent and child links of one document's `objects` (a string `parent_id` links; anything else
// is top level). Views into the document: it must outlive the index and stay unchanged.
class ObjectParentIndex {
 public:
  explicit ObjectParentIndex(const Json& document);

  // The given ids (objects or not) and every object below them, in byte order.
  IdSet subtree(std::span<const std::string> ids) const;
  IdSet subtree(std::string_view id) const;
  // `id` is `ancestor` itself or an object below it. A parent cycle ends the walk.
  bool within(std::string_view ancestor, std::string_view id) const;

 private:
  std::unordered_map<std::string_view, std::string_view> parent_of_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> children_of_;
};

// Parent links of the effective objects of a state, read in place (runtime `parent_id`
// overrides, spawned objects, deleted ones left out): for a few containment questions per call
// without copying or indexing the whole document. The state must stay unchanged meanwhile.
class EffectiveParentWalk {
 public:
  explicit EffectiveParentWalk(const Json& state);
  // `id` is `ancestor` or an effective object below it. A parent cycle ends the walk.
  bool within(std::string_view ancestor, std::string_view id) const;
  // `id` (an object or not) and every effective object below it, in byte order: the subtree of
  // the effective document, without copying it.
  IdSet subtree(std::string_view id) const;
  // The same for several ids at once, with one walk.
  IdSet subtree(std::span<const std::string> ids) const;

  // An effective object and the string "parent_id" it hangs from (views into the state).
  struct Link {
    std::string_view id;
    std::string_view parent;
  };
  // Every effective object that hangs from a parent (named or not), in id order, with one pass
  // over the stored and spawned objects and the runtime entries.
  std::vector<Link> links() const;
  // The "parent_id" an effective object hangs from; nullptr for none, and for an id that is no
  // effective object (missing, no object, or deleted).
  const std::string* parent_of(std::string_view id) const;

 private:
  // Of an object whose base (spawned or stored) is `base`.
  const std::string* parent_of(std::string_view id, const Json& base) const;
  const Json& objects_;
  const Json& spawned_;
  const Json& runtime_;
  std::size_t limit_;
};

// The state's document with every object in its effective form (spawned ones added, runtime
// overrides laid over, deleted ones left out). A state without runtime layers, such as a draft,
// is read in place instead of copied.
class EffectiveDocument {
 public:
  explicit EffectiveDocument(const Json& state);
  EffectiveDocument(const EffectiveDocument&) = delete;
  EffectiveDocument& operator=(const EffectiveDocument&) = delete;
  const Json& get() const { return *view_; }

 private:
  Json owned_;
  const Json* view_ = nullptr;
};

// The spawned or document object overlaid with its runtime changes; NOT_FOUND "物体がありません".
DomainResult<Json> resolve_effective_object(const Json& state, std::string_view object_id);
// One member of the effective object, read in place; nullptr when the object or the member is
// missing.
const Json* effective_object_member(const Json& state, std::string_view object_id, std::string_view key);
// The same member of an object whose layers the caller found already: `base` (the spawned or
// document object) and its runtime entry (null or no object when it has none); nullptr when the
// base is no object, the entry deletes it or neither holds the member.
const Json* layered_object_member(const Json& base, const Json* runtime, std::string_view key);

// An owned copy of the effective document.
Json effective_world_document(const Json& state);
// The objects of one scene (or of no scene) as they stand now, in id order: authored, then
// spawned, each with the scene's preset override and then its runtime entry laid over; deleted
// objects and objects outside the scene left out. Copies; the state is not touched.
Json effective_runtime_objects(const Json& state, const std::optional<std::string>& scene);
// The same, each object holding only the members named.
Json effective_runtime_objects(const Json& state, const std::optional<std::string>& scene,
                               std::span<const std::string_view> members);
// One object of effective_runtime_objects (with the members named, all when none is); none when
// the set leaves it out.
std::optional<Json> effective_runtime_object(const Json& state, const std::optional<std::string>& scene,
                                             std::string_view id, std::span<const std::string_view> members);

inline constexpr std::size_t max_world_matrix_ancestors = 128;

// World matrix of an effective object: parent × local up the effective `parent_id` chain, at most
// 128 ancestors (INVALID_HIERARCHY "物体の階層が深すぎます"); NOT_FOUND "物体がありません" for a
// missing object or ancestor; INVALID_TRANSFORM with the transform rule's message.
DomainResult<runtime_core::Mat4> object_world_matrix(const Json& state, std::string_view object_id,
                                                     std::size_t depth = 0);
std::array<double, 3> mat4_translation(const runtime_core::Mat4& matrix);

DomainError invalid_transform_error(std::string_view message);

// Removes every lease naming the object (the whole lease, also when it names others) and every
// animation targeting it.
void release_object_leases_and_animations(Json& state, std::string_view object_id);

// The item (its id and entry of "items") is the object, or lists it in "object_ids".
bool item_holds_object(std::string_view item_id, const Json& item, std::string_view object_id);
// Some entry of "items" is stored under the id or lists it in "object_ids".
bool object_is_item(const Json& state, std::string_view object_id);
// A trigger collider, or an object of kind "volume" or "trigger".
bool object_is_area_volume(const Json& object);
// The object and every ancestor up its parent chain carry no other scene.
bool object_belongs_to_scene(const Json& state, std::string_view object_id, const SceneId& scene);
// The same on effective objects, with items and the bodies of stowed characters left out.
bool object_is_present_in_scene(const Json& state, std::string_view object_id, const SceneId& scene);

// object_is_present_in_scene for one state and scene, each answer kept, so that asking it of every
// object reads each ancestor once. The state must not change while it is asked.
class ScenePresence {
 public:
  ScenePresence(const Json& state, SceneId scene);
  bool present(std::string_view object_id);

 private:
  const Json& state_;
  SceneId scene_;
  std::map<std::string, bool, std::less<>> known_;
};

}  // namespace vornakel::domain
