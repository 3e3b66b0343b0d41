#pragma once
// What a session knows of the three state files it last read or wrote itself, so that a request
// reads again only a file that is no longer the one it knows (see core/file_stamp.hpp); the
// stamps are taken by StateFilesWatch.
#include <array>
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
  // For each file, in the same order: whether the session's watch followed the file from before
  // its stamp was taken, so that a change the stamp can't show (one in the same tick of the file
  // system's clock) is seen as an event.
  std::array<bool, 3> watched{};
  // Which look at the files (or which commit) took the stamps. What the session remembers of
  // the files' content holds only for the look it was learned at: files read again are another
  // look, even where their stamps stayed as they were.
  std::uint64_t look = 0;
};

}  // namespace vornakel::local_authoring
