#pragma once
// Writes one world of a project folder as a new world archive. Every asset is read once into
// memory while its size and SHA-256 are taken, and those bytes are examined and written into
// the unfinished archive, so that what is hashed, checked and packed is one byte string; the
// archive is given its name without replacing anything, and a killed export leaves nothing in
// the output's folder that the next export there does not remove.
#include <filesystem>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

// Who may read a written archive: everyone the output's folder lets in (an export the user
// keeps), or its owner alone (the copy a push sends, as private as the pulled one).
enum class ArchiveReaders { everyone, owner };

// `package` is the world package built from the project; `assets` the JSON array of the
// project's asset records (only those the document uses are written). Answers {archive_bytes,
// asset_bytes, asset_count, path}. On failure no output file and no temporary file remain.
// The caller holds the project lock.
Result<Json, CodeMessageError> write_world_archive(const std::filesystem::path& root,
                                                   const std::filesystem::path& output, const Json& package,
                                                   const Json& assets, ArchiveReaders readers = ArchiveReaders::everyone);

}  // namespace vornakel::local_authoring::archive
