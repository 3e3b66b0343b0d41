#pragma once
// The registered projects of the authoring tool, as the server's registered mode sees them.
// The desktop owns the list and its folder; the server only lists it and asks for new worlds.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

struct RegisteredProject {
  std::string id;  // the world id
  std::string name;
  std::filesystem::path path;
};

class ProjectRegistry {
 public:
  virtual ~ProjectRegistry() = default;
  // The registered projects in list order (newest first).
  virtual Result<std::vector<RegisteredProject>, CodeMessageError> list() = 0;
  // A new world in a folder of its own, registered first in the list and returned opened.
  virtual Result<ProjectSession, CodeMessageError> create(std::string_view name) = 0;
};

}  // namespace vornakel::local_authoring::mcp
