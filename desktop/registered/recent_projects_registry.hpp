#pragma once
// The registered projects of the MCP server's registered mode: the desktop's recent-projects
// list, and new worlds made in folders of their own under "worlds" beside it.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "local_authoring/mcp/registry/project_registry.hpp"
#include "support/code_message_error.hpp"
#include "support/random.hpp"
#include "support/result.hpp"

namespace vornakel::desktop {

class RecentProjectsRegistry final : public local_authoring::mcp::ProjectRegistry {
 public:
  explicit RecentProjectsRegistry(std::filesystem::path folder,
                                  support::RandomSource& random = support::OsRandomSource::instance())
      : folder_(std::move(folder)), random_(random) {}

  Result<std::vector<local_authoring::mcp::RegisteredProject>, CodeMessageError> list() override;
  Result<local_authoring::ProjectSession, CodeMessageError> create(std::string_view name) override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  support::RandomSource& random_;
};

// The registry over the roaming application data folder (not created here); `data_directory`
// when there is none.
Result<std::shared_ptr<RecentProjectsRegistry>, CodeMessageError> open_project_registry();

// A folder name for a world: the first 48 characters of the name without control characters
// and / \ : * ? " < > |, trimmed of white space and periods; "world" when nothing remains.
std::string world_folder_name(std::string_view name);

CodeMessageError registry_error();

}  // namespace vornakel::desktop
