#pragma once
// Large value trees a request took out of the state (a deleted version or draft, a document a
// save replaced) are freed on a thread of their own: freeing millions of nodes costs as much as
// writing the files, and nothing waits for it.
#include "support/json.hpp"

namespace vornakel::local_authoring {

// Takes the tree and frees it off this thread; where no thread can be started, frees it here.
void release_tree_later(Json&& tree);

}  // namespace vornakel::local_authoring
