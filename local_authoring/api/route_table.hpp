#pragma once
// The router of the local API: matches the method (byte for byte) and the decoded segments and
// runs the handler on the live state. It never commits; the request cycle does.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

struct LocalApiRoute {
  ProjectSession& session;
  std::string_view method;
  const std::vector<std::string>& segments;
  std::string_view query;
  const Json& body;
  std::optional<std::span<const std::uint8_t>> bytes;
};

Result<Json, CodeMessageError> dispatch_local_api_route(ProjectSession& session, std::string_view method,
                                                        const std::vector<std::string>& segments, std::string_view query,
                                                        const Json& body, std::optional<std::span<const std::uint8_t>> bytes);

// "ローカル制作で対応していない操作です: " + method + " /" + the segments joined by "/".
CodeMessageError unsupported_local_operation_error(std::string_view method, const std::vector<std::string>& segments);

}  // namespace vornakel::local_authoring
