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
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/objects/object_tree.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"
#include "support/keeper_in_use.hpp"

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
  // `id` is `ancestor` or an effective object below it, as EffectiveParentWalk::within answers.
  // A parent cycle ends the walk.
  bool within(std::string_view ancestor, std::string_view id) const;

  // The same objects under the same parents, however each index came to them.
  bool operator==(const ObjectChildrenIndex& other) const;

 private:
  // A piece of text_: ids and parents are held as offsets, so that a copy of the index holds
  // its own text and no view into a state that a later write may free.
  struct Piece {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  // An object read whole and the parent it hangs from.
  struct Link {
    Piece id;
    Piece parent;
  };
  // The objects read whole that hang from one parent: children_[begin, end).
  struct Parent {
    Piece id;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };

  std::string_view text(Piece piece) const { return std::string_view(text_).substr(piece.at, piece.size); }
  // The effective parent of `id` as the index holds it; nullopt for none.
  std::optional<std::string_view> parent_of(std::string_view id) const;
  // Each object the index holds with its parent, in id order.
  std::map<std::string_view, std::string_view> all_links() const;

  // What was read whole: every id and parent named, one after another, in one text; the links
  // in id order; each parent in byte order with the range of its children, which are the
  // positions of their links in id order.
  std::string text_;
  std::vector<Link> links_;
  std::vector<Parent> parents_;
  std::vector<std::uint32_t> children_;
  // Objects read again since: each with its parent (none when it hangs from none or is gone),
  // standing in for what was read whole of it, and each parent with those that hang from it.
  std::map<std::string, std::optional<std::string>, std::less<>> moved_;
  std::map<std::string, TextSet, std::less<>> moved_children_;
};

// What the steps may have written of the objects' effective parents since an index last read
// them: any of them (a write no watch heard, the document or its objects map replaced whole, or
// the runtime or spawned objects replaced whole), or the objects whose stored objects, runtime
// entries or spawned objects were written.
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
using ObjectChildrenInUse = support::KeeperInUse<ObjectChildrenKeeper>;

// The index of `state`'s objects of a keeper known on this thread, up to date; none when no
// keeper follows that state.
const ObjectChildrenIndex* kept_object_children(const Json& state);

// The subtree of the ids in `state`: from the index kept of it when there is one, else walked.
IdSet effective_subtree(const Json& state, std::span<const std::string> ids);
IdSet effective_subtree(const Json& state, std::string_view id);

// The effective objects of a state under their parents, as the lease and edit checks ask them:
// from the index kept of the state when there is one (looked for at the first question), else
// walked in place. The state must stay unchanged while it is asked.
class EffectiveTree {
 public:
  explicit EffectiveTree(const Json& state) : state_(state), walk_(state) {}
  // As EffectiveParentWalk answers them.
  bool within(std::string_view ancestor, std::string_view id) const;
  IdSet subtree(std::span<const std::string> ids) const;
  IdSet subtree(std::string_view id) const;

 private:
  const ObjectChildrenIndex* kept() const;
  const Json& state_;
  EffectiveParentWalk walk_;
  mutable bool looked_ = false;
  mutable const ObjectChildrenIndex* kept_ = nullptr;
};

// The subtree of `id` in the state's stored document, parents read from the stored objects
// alone: from the index kept of the state when no runtime or spawned object is laid over them
// (the stored objects are then the effective ones), else through the stored objects.
IdSet stored_subtree(const Json& state, std::string_view id);

}  // namespace vornakel::domain
