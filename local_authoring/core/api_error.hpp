#pragma once
// The local API's error constructors: every handler answers a failure with one of these.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "domain/session/domain_error.hpp"
#include "support/code_message_error.hpp"
#include "support/json_text.hpp"
#include "support/os_error.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

CodeMessageError invalid_request_error(std::string message);
// `io_error` with the system's text of the failure.
CodeMessageError api_error_from_io(const support::OsError& error);
// Writes an answer's compact text to `sink`; a failed write is its `io_error`.
Result<void, CodeMessageError> write_compact_answer(const Json& value, support::ByteSink& sink);

// A member an object answer carries besides the record's own, in place of any of its name.
struct AddedMember {
  std::string_view key;
  Json value;
};

// The top-level members an object answer keeps, when not all of them, and those each record of
// its `drafts` list keeps: a caller that shows only part of a record has the rest never written
// rather than erased from a copy. `added` (in key order) are written among the kept members in
// key order, so the text is that of the record with them set.
struct AnswerMembers {
  using Names = std::optional<std::span<const std::string_view>>;
  AnswerMembers() = default;
  AnswerMembers(std::nullopt_t) {}
  template <class List>
    requires std::is_convertible_v<const List&, std::span<const std::string_view>>
  AnswerMembers(const List& names) : members(std::span<const std::string_view>(names)) {}

  Names members;
  Names draft_members;
  std::span<const AddedMember> added;

  explicit operator bool() const { return members.has_value(); }
};
// The same answer with an object's members limited to `kept` (an answer of another kind whole).
Result<void, CodeMessageError> write_compact_answer(const Json& value, support::ByteSink& sink, AnswerMembers kept);

// The records as a list, each object limited to `kept` (a record of another kind whole).
Result<void, CodeMessageError> write_compact_list(const Json::array_t& records, support::ByteSink& sink,
                                                  AnswerMembers::Names kept);

// The records of a table (an object keyed by id) as a list in id order, each written by
// `write_record` to the sink it is given (`[]` for anything but an object).
Result<void, CodeMessageError> write_compact_table(
    const Json& table, support::ByteSink& sink,
    const std::function<Result<void, CodeMessageError>(const Json& record)>& write_record);

// An object answer written member by member, in the order they are given: those `kept` does
// not name are passed over. Keys and scalar members gather in one text that reaches the sink
// before any value written by a writer of its own and at the close, so a small answer is one
// write. Nothing but the answer writes to the sink until it is closed.
class CompactObjectAnswer {
 public:
  CompactObjectAnswer(support::ByteSink& sink, AnswerMembers kept) : sink_(sink), kept_(kept) { head_.reserve(256); }
  bool keeps(std::string_view key) const;
  Result<void, CodeMessageError> member(std::string_view key, const Json& value);
  // A member whose value `write_value` writes to the sink it is given.
  using ValueWriter = std::function<Result<void, CodeMessageError>(support::ByteSink&)>;
  Result<void, CodeMessageError> member_with(std::string_view key, const ValueWriter& write_value);
  // The closing brace ("{}" when no member was kept).
  Result<void, CodeMessageError> close();

 private:
  // The gathered text is handed on once it is this long, so it never grows with the answer.
  static constexpr std::size_t pending_limit = 16 * 1024;
  Result<void, CodeMessageError> write(std::string_view bytes);
  // Hands the gathered text to the sink.
  Result<void, CodeMessageError> write_pending();
  Result<void, CodeMessageError> write_member(std::string_view key, const ValueWriter& write_value);
  // Writes the added members whose keys sort before `key` (all of them for none).
  Result<void, CodeMessageError> add_members_before(std::optional<std::string_view> key);

  support::ByteSink& sink_;
  AnswerMembers kept_;
  std::size_t next_added_ = 0;
  std::string head_;  // gathered, not yet written
  bool first_ = true;
};
// `invalid_json` with the reader's text and, when known, " at line L column C".
CodeMessageError api_error_from_json(const support::JsonReadError& error);
// `not_found`: the answer for any id that names no record.
CodeMessageError not_found_error();
// The same, naming the id that was looked for, for callers that pass several ids at once.
CodeMessageError not_found_error(std::string_view id);
// A refusal of the session domain, code and message as the domain stored them.
CodeMessageError api_error_from_domain(const domain::DomainError& error);
// `internal_error`: a fault of this program met while serving one request (a stored value of a
// kind no reader expected, memory exhausted). The request is given up and nothing is kept.
CodeMessageError internal_error();

// Runs `body`, turning an exception that escapes it into `internal_error`: no request, however
// malformed what it reads, ends the process. The caller puts back what the request changed.
template <class Body>
auto answer_without_exceptions(Body&& body) noexcept -> std::invoke_result_t<Body> {
  try {
    return body();
  } catch (...) {
    return std::unexpected(internal_error());
  }
}

}  // namespace vornakel::local_authoring
