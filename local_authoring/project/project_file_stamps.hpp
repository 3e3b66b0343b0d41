#pragma once
// What a session knows of the three state files it last read or wrote itself, so that a request
// reads again only a file that is no longer the one it knows (see core/file_stamp.hpp); the
// stamps are taken by StateFilesWatch.
#include <cstdint>

#include "local_authoring/core/file_stamp.hpp"

namespace vornakel::local_authoring {

// The stamps of ".vornakel/project.json", "world.json" and "manifest.json", and the generation
// the live state held when they were taken.
struct KnownProjectFiles {
  std::uint64_t generation = 0;
  FileStamp state;
  FileStamp world;
  FileStamp manifest;
};

}  // namespace vornakel::local_authoring
