/*
 * Answers a local API request as text or as pieces of text even when the request cycle supplies
 * only JSON values. Each form falls back to the next simpler one: text_pieces to text, and text to
 * the value, which is then written out compactly. The two functions at the end build the errors
 * for operations that have no route or no capability behind them.
 */
#include "local_authoring/mcp/local_api_seam.hpp"

#include <string>

namespace vornakel::local_authoring::mcp {

Result<std::string, CodeMessageError> LocalApiRequest::text(ProjectSession& session, std::string_view method,
                                                            std::string_view path, Json&& body,
                                                            std::optional<std::span<const std::uint8_t>> bytes,
                                                            AnswerMembers kept) const {
  if (text_) return text_(session, method, path, std::move(body), bytes, kept);
  // The value request takes the body by const reference, so on this way nothing is moved out of
  // it. It also knows nothing of `kept`: the whole value is built first and its members are
  // limited only when it is written.
  const Json value = TRY(value_(session, method, path, body, bytes));
  std::string out;
  support::StringByteSink sink(out);
  TRY(write_compact_answer(value, sink, kept));
  return out;
}

Result<support::TextPieces, CodeMessageError> LocalApiRequest::text_pieces(
    ProjectSession& session, std::string_view method, std::string_view path, Json&& body,
    std::optional<std::span<const std::uint8_t>> bytes, AnswerMembers kept) const {
  if (pieces_) return pieces_(session, method, path, std::move(body), bytes, kept);
  support::TextPieces pieces;
  pieces.push_back(TRY(text(session, method, path, std::move(body), bytes, kept)));
  return pieces;
}

Result<Json, CodeMessageError> unrouted_local_api_request(ProjectSession&, std::string_view method,
                                                          std::string_view path, const Json&,
                                                          std::optional<std::span<const std::uint8_t>>) {
  // Removes "/api" but leaves the slash after it, so "/api/worlds" becomes "/worlds". A bare
  // "/api" has no second slash and stays as it is.
  if (path.starts_with("/api/")) path.remove_prefix(4);
  // Runs after the prefix is gone, so "/api//x" is refused too: it has become "//x". The empty
  // test must come before path[0] is read.
  if (path.empty() || path[0] != '/' || path.starts_with("//") || path.find('#') != std::string_view::npos)
    return std::unexpected(new_code_message_error("invalid_request", "ローカルAPIのパスが不正です。"));
  std::string message = "ローカル制作で対応していない操作です: ";
  message += method;
  message += ' ';
  // Without a "?" find gives npos and the whole path is kept; "/worlds?limit=5" is named as
  // "/worlds".
  message += path.substr(0, path.find('?'));
  return std::unexpected(new_code_message_error("unsupported_local_operation", std::move(message)));
}

CodeMessageError missing_capability_error(std::string_view capability) {
  std::string message = "ローカル制作で対応していない操作です: ";
  message += capability;
  return new_code_message_error("unsupported_local_operation", std::move(message));
}

}  // namespace vornakel::local_authoring::mcp
