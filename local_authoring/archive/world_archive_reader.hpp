#pragma once
// Turns a world archive into the content of a project folder (world.json, manifest.json and
// assets/, all normalised) in a target folder that is new or empty. The archive is copied
// privately first and trusted in nothing; the target is touched only once everything passed.
// The private copy and the extracted files live beside the target until the read ends, so
// callers give a target inside a staging folder of their own, which a killed read leaves whole
// for the caller's next sweep.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include <zip.h>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

struct ArchiveContent {
  Json package;              // the normalised world package
  Json assets = Json::array();  // the normalised entries in manifest order, `metadata` the file's summary
};

Result<ArchiveContent, CodeMessageError> read_world_archive(const std::filesystem::path& archive,
                                                            const std::filesystem::path& target);

// Whether the target exists (and is an empty plain folder) or is still to be created;
// `already_exists` for anything else.
Result<bool, CodeMessageError> check_archive_target_folder(const std::filesystem::path& target);

// One JSON entry of the open archive, read within the remaining JSON budget, which it reduces.
Result<Json, CodeMessageError> read_archive_json_entry(zip_t* archive, std::string_view name, std::uint64_t& budget);

}  // namespace vornakel::local_authoring::archive
