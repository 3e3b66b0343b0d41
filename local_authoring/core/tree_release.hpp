#pragma once
// Large value trees a request took out of the state (a deleted version or draft, a document a
// save replaced) are freed on a thread of their own: freeing millions of nodes costs as much as
// writing the files, and nothing waits for it. The same thread closes the folder watches of
// sessions that are going: closing an inotify descriptor waits for the kernel to retire its
// marks, often for many milliseconds.
#include "local_authoring/core/project_state.hpp"
#include "support/folder_watch.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring {

// Takes the tree and frees it off this thread; where no thread can be started, frees it here.
void release_tree_later(Json&& tree);
// The same for every table of a state that is going (a project closed or replaced by another);
// `state` is left with empty tables.
void release_state_later(ProjectState&& state);
// Takes the watch and closes it off this thread (here, where no thread can be started).
void close_watch_later(support::FolderWatch&& watch);
// Returns once every tree handed over before the call is freed and every such watch closed (a
// measurement whose timed parts must not share the allocator with the freeing waits so).
void wait_for_released_trees();

}  // namespace vornakel::local_authoring
