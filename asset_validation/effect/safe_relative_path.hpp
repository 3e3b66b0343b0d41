#pragma once
#include <string_view>

namespace vornakel::asset_validation {

// A path inside an effect package: 1..240 bytes of UTF-8, relative, "/"-separated plain segments,
// no control characters and none of # % : ? or the backslash (so no drive, URL or escape forms).
bool is_safe_relative_path(std::string_view path);

}  // namespace vornakel::asset_validation
