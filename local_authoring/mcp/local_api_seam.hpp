#pragma once
// Where the tools meet the local API of the selected project: one request (method, path
// without the "/api" prefix, JSON body, optional raw bytes) answered with the route's JSON
// value or its error, or with the compact text of that value. The connection holds the
// functions it calls, so the server runs on whichever request cycle the program links in.
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "local_authoring/core/api_error.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/text_pieces.hpp"

namespace vornakel::local_authoring::mcp {

using LocalApiValueRequest = std::function<Result<Json, CodeMessageError>(
    ProjectSession& session, std::string_view method, std::string_view path, const Json& body,
    std::optional<std::span<const std::uint8_t>> bytes)>;
// The same request answering its value's compact text, an object's members limited to `kept`.
// The body is handed over: the request may take its parts (a saved document) instead of copying.
using LocalApiTextRequest = std::function<Result<std::string, CodeMessageError>(
    ProjectSession& session, std::string_view method, std::string_view path, Json&& body,
    std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept)>;
// The same text in pieces (a large answer never copied into a larger one as it grows).
using LocalApiTextPiecesRequest = std::function<Result<support::TextPieces, CodeMessageError>(
    ProjectSession& session, std::string_view method, std::string_view path, Json&& body,
    std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept)>;

class LocalApiRequest {
 public:
  // A request cycle that answers values only: its text answers are the text of the value.
  template <class Request>
    requires(!std::same_as<std::remove_cvref_t<Request>, LocalApiRequest> &&
             std::is_constructible_v<LocalApiValueRequest, Request>)
  LocalApiRequest(Request value) : value_(std::move(value)) {}
  LocalApiRequest(LocalApiValueRequest value, LocalApiTextRequest text) : value_(std::move(value)), text_(std::move(text)) {}
  LocalApiRequest(LocalApiValueRequest value, LocalApiTextRequest text, LocalApiTextPiecesRequest pieces)
      : value_(std::move(value)), text_(std::move(text)), pieces_(std::move(pieces)) {}

  Result<Json, CodeMessageError> operator()(ProjectSession& session, std::string_view method, std::string_view path,
                                            const Json& body, std::optional<std::span<const std::uint8_t>> bytes) const {
    return value_(session, method, path, body, bytes);
  }
  Result<std::string, CodeMessageError> text(ProjectSession& session, std::string_view method, std::string_view path,
                                             Json&& body, std::optional<std::span<const std::uint8_t>> bytes,
                                             AnswerMembers kept) const;
  // The text in pieces; one piece, the whole text, where the cycle writes no pieces.
  Result<support::TextPieces, CodeMessageError> text_pieces(ProjectSession& session, std::string_view method,
                                                            std::string_view path, Json&& body,
                                                            std::optional<std::span<const std::uint8_t>> bytes,
                                                            AnswerMembers kept) const;

 private:
  LocalApiValueRequest value_;
  LocalApiTextRequest text_;
  LocalApiTextPiecesRequest pieces_;
};

// The answer of a request cycle that has no routes: every request is an unknown operation
// ("ローカル制作で対応していない操作です: " with the method and the path, query left out).
Result<Json, CodeMessageError> unrouted_local_api_request(ProjectSession& session, std::string_view method,
                                                          std::string_view path, const Json& body,
                                                          std::optional<std::span<const std::uint8_t>> bytes);

// The tool error for a capability this program does not carry yet, naming it.
CodeMessageError missing_capability_error(std::string_view capability);

}  // namespace vornakel::local_authoring::mcp
