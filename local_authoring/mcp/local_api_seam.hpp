#pragma once
// Where the tools meet the local API of the selected project: one request (method, path
// without the "/api" prefix, JSON body, optional raw bytes) answered with the route's JSON
// value or its error. The connection holds the function it calls, so the server runs on
// whichever request cycle the program links in.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring::mcp {

using LocalApiRequest = std::function<Result<Json, CodeMessageError>(
    ProjectSession& session, std::string_view method, std::string_view path, const Json& body,
    std::optional<std::span<const std::uint8_t>> bytes)>;

// The answer of a request cycle that has no routes: every request is an unknown operation
// ("ローカル制作で対応していない操作です: " with the method and the path, query left out).
Result<Json, CodeMessageError> unrouted_local_api_request(ProjectSession& session, std::string_view method,
                                                          std::string_view path, const Json& body,
                                                          std::optional<std::span<const std::uint8_t>> bytes);

// The tool error for a capability this program does not carry yet, naming it.
CodeMessageError missing_capability_error(std::string_view capability);

}  // namespace vornakel::local_authoring::mcp
