#pragma once
// Asset file names keep to a fixed portable set of bytes; a broken GLB container has one error.
#include <string_view>

#include "support/code_message_error.hpp"

namespace vornakel::local_authoring {

// True when the name holds a byte outside ASCII letters, digits, "-", "." and "_" (the empty
// name holds none).
bool first_unsafe_file_name_char(std::string_view name);

// `invalid_request` "GLBが不正です。"; the reader's own text is never shown.
CodeMessageError invalid_glb_error(std::string_view reader_error);

}  // namespace vornakel::local_authoring
