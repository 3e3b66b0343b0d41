#pragma once
// The long texts of the guide topics, one source file each; guide_text.cpp puts them together.
#include <string_view>

namespace vornakel::local_authoring::mcp {

// Topic "guide" after the connection instructions; begins with two line feeds.
std::string_view ai_authoring_guide_text();

// Topic "api": the text before the generated edit-operation section, and the text after it.
std::string_view api_reference_head();
std::string_view api_reference_tail();

std::string_view world_zip_format_text();

std::string_view effect_assets_text();

}  // namespace vornakel::local_authoring::mcp
