#include "local_authoring/mcp/guide_text.hpp"

#include <algorithm>
#include <iterator>

#include "local_authoring/mcp/edit_operation_reference.hpp"
#include "local_authoring/mcp/guide_files.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view mcp_connection_instructions() { return guide_file("instructions.md"); }

std::string_view default_guide_topic() { return "guide"; }

// Each topic is the Markdown file of its name with its slots filled: guide.md begins with the
// connection instructions, and api.md holds the edit-operation section made from the tables.
Result<std::string, CodeMessageError> mcp_guide_text(std::string_view topic) {
  constexpr std::string_view topics[] = {"guide", "api", "zip", "effects"};
  if (std::find(std::begin(topics), std::end(topics), topic) == std::end(topics))
    return std::unexpected(new_code_message_error("invalid_request", "guide・api・zip・effectsのいずれかを指定してください。"));
  const GuideSlot slots[] = {{"instructions", mcp_connection_instructions()}, {"edit_operations", edit_operation_reference()}};
  return fill_guide_slots(guide_file(std::string(topic) + ".md"), slots);
}

}  // namespace vornakel::local_authoring::mcp
