#pragma once
// The effective objects of a session state under the parent each hangs from, kept beside the
// state so that the subtree of a few objects is found without walking every object. An object's
// effective parent is the one EffectiveParentWalk reads: its runtime entry's "parent_id" when
// the entry holds one, else its own (the spawned object before the stored one), and none for a
// deleted object. It is derived from the state alone: read whole, then told of each object whose
// parent may have changed.
//
// A keeper of such an index for the state it works on (the browser host, while one of its steps
// runs) makes it known on this thread; the walks of a subtree then ask it (kept_object_children)
// instead of reading every object.
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "domain/objects/object_tree.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

class ObjectChildrenIndex {
 public:
  // Read from the state's objects whole.
  void rebuild(const Json& state);
  // The effective parent of the object `id` read again, whether it is there or gone.
  void refresh(const Json& state, std::string_view id);

  // The given ids (objects or not) and every effective object below them, in byte order: what
  // EffectiveParentWalk::subtree gives for the state the index follows.
  IdSet subtree(std::span<const std::string> ids) const;
  IdSet subtree(std::string_view id) const;

  bool operator==(const ObjectChildrenIndex&) const = default;

 private:
  void unlink(std::string_view id);
  void link(std::string_view id, std::string_view parent);

  // Each effective object that hangs from a parent, and the parent.
  std::map<std::string, std::string, std::less<>> parent_of_;
  // Each parent id (an object or not) and the objects that hang from it.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> children_of_;
};

// What the steps may have written of the objects' effective parents since an index last read
// them: any of them (a write no watch heard, the document possibly written, or the runtime or
// spawned objects replaced whole), or the objects whose runtime entries or spawned objects were
// written.
struct ObjectParentWrites {
  bool all = true;
  TextSet ids;

  static ObjectParentWrites none() {
    ObjectParentWrites heard;
    heard.all = false;
    return heard;
  }
  // Adds what the notes heard on one state.
  void hear(const StateWriteNotes::Written& written);
  // Brings the index up to date with what was heard, and hears nothing more until told again.
  void apply(ObjectChildrenIndex& index, const Json& state);
};

// Whoever keeps an index of the objects of the state it works on.
class ObjectChildrenKeeper {
 public:
  // The index brought up to date with `state` as it stands, when this keeper follows that state.
  virtual const ObjectChildrenIndex* object_children_of(const Json& state) = 0;

 protected:
  ~ObjectChildrenKeeper() = default;
};

// Makes a keeper known on this thread while it lives (the innermost asked first).
class ObjectChildrenInUse {
 public:
  explicit ObjectChildrenInUse(ObjectChildrenKeeper& keeper);
  ObjectChildrenInUse(const ObjectChildrenInUse&) = delete;
  ObjectChildrenInUse& operator=(const ObjectChildrenInUse&) = delete;
  ~ObjectChildrenInUse();

 private:
  friend const ObjectChildrenIndex* kept_object_children(const Json& state);
  ObjectChildrenKeeper& keeper_;
  ObjectChildrenInUse* enclosing_;
};

// The index of `state`'s objects of a keeper known on this thread, up to date; none when no
// keeper follows that state.
const ObjectChildrenIndex* kept_object_children(const Json& state);

// The subtree of the ids in `state`: from the index kept of it when there is one, else walked.
IdSet effective_subtree(const Json& state, std::span<const std::string> ids);
IdSet effective_subtree(const Json& state, std::string_view id);

}  // namespace vornakel::domain
