#pragma once
// The fixed Markdown texts that tell an AI application how to work with this server: the
// connection instructions of "initialize", and the topics of get_authoring_guide and of the
// guide resource. They are the Markdown files of mcp/guide/, embedded at build time.
#include <string>
#include <string_view>

#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

inline constexpr std::string_view guide_resource_uri = "vornakel-local://guide";
inline constexpr std::string_view guide_resource_name = "ローカル制作ガイド";

// The "instructions" of the initialize result; topic "guide" begins with it.
std::string_view mcp_connection_instructions();

// "guide", "api", "zip" or "effects", matched exactly.
Result<std::string, CodeMessageError> mcp_guide_text(std::string_view topic);

std::string_view default_guide_topic();

}  // namespace vornakel::local_authoring::mcp
