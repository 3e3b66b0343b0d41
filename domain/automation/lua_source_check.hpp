#pragma once
// The compile check of a world script before a document enters a session.
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace vornakel::domain {

inline constexpr std::size_t max_lua_source_bytes = 65536;

// Compiles the text as a chunk in a fresh state (text chunks only); gives Lua's error text on
// failure, "Lua source上限超過" for a source over 64 KiB.
Result<void, std::string> compile_check_lua_source(std::string_view source);

}  // namespace vornakel::domain
