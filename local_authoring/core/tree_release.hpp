#pragma once
// Large value trees a request took out of the state (a deleted version or draft, a document a
// save replaced) are freed on a thread of their own: freeing millions of nodes costs as much as
// writing the files, and nothing waits for it. The same thread closes the folder watches of
// sessions that are going (closing an inotify descriptor waits for the kernel to retire its
// marks, often for many milliseconds) and the last descriptors of replaced files (whose blocks
// the file system frees at that close).
#include "local_authoring/core/project_state.hpp"
#include "support/files.hpp"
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
// The same for a descriptor, the last one of a file whose name is gone.
void close_file_later(support::FileDescriptor&& file);
// Returns once every tree handed over before the call is freed and every such watch and file
// closed (a measurement whose timed parts must not share the allocator with the freeing waits
// so).
void wait_for_released_trees();

}  // namespace vornakel::local_authoring
