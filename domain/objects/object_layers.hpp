#pragma once
// The maps of a state an effective object is read from, looked up once for many objects, and the
// scene presence of many objects read through them.
#include <map>
#include <string>
#include <string_view>

#include "domain/objects/object_tree.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The document's objects, the spawned ones and the runtime entries of a state (null where it has
// none). The state must outlive them and keep those maps in place.
struct ObjectLayerMaps {
  explicit ObjectLayerMaps(const Json& state);
  // The spawned object of the id, else the document's (as the view's merged walk finds it); none
  // when neither holds it.
  const Json* merged(std::string_view id) const;
  // The object's runtime entry; null when it has none.
  const Json& runtime_entry(std::string_view id) const;

  const Json* objects;
  const Json* spawned;
  const Json* runtime;
};

// Every object id some item holds (object_is_item of each), gathered once instead of scanning
// the items for each object.
IdSet item_object_ids(const Json& state);

// What the presence walk reads of one state for one scene, looked up once.
struct PresenceReads {
  PresenceReads(const Json& state, SceneId scene);

  ObjectLayerMaps maps;
  const Json* characters;
  SceneId scene;
  IdSet item_objects;
};

// ScenePresence with the state's maps and its items' objects looked up once rather than for each
// object and ancestor: for a view, which asks it of each object it builds. The state must not
// change while it is asked.
class LayeredScenePresence {
 public:
  LayeredScenePresence(const Json& state, SceneId scene);
  bool present(std::string_view object_id);
  const ObjectLayerMaps& maps() const { return reads_.maps; }

 private:
  PresenceReads reads_;
  std::map<std::string, bool, std::less<>> known_;
};

}  // namespace vornakel::domain
