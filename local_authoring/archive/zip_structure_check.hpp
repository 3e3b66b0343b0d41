#pragma once
// The container of a world archive examined byte by byte before any ZIP reader sees it: the
// end record, every central header against its local header, and data ranges that lie in
// order, never overlap and end before the central directory. Entry data is never read.
#include <cstdint>
#include <span>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::archive {

// The number of entries of the archive open at `fd`; the file position is at the start after
// success.
Result<std::uint64_t, CodeMessageError> check_zip_structure(int fd);

// The records of a central or local extra field.
Result<void, CodeMessageError> check_zip_extra_field(std::span<const std::uint8_t> field);

}  // namespace vornakel::local_authoring::archive
