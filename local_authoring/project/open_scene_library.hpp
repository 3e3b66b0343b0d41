#pragma once
// An opened scene library, as the project session parks it until the project's commit stands
// (library/scene_library_store.hpp opens, reads and writes it).
#include <filesystem>

#include "support/file_lock.hpp"
#include "support/json.hpp"

namespace vornakel::local_authoring {

// Open: holds the lock until dropped. Dropping writes nothing.
struct SceneLibraryStore {
  std::filesystem::path root;
  Json catalog;
  support::FileLock lock;
};

}  // namespace vornakel::local_authoring
