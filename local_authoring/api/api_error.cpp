/*
 * Turns failures of other layers into errors with a code and a message, and writes JSON answers to
 * a byte sink in compact form. A filtered object answer is streamed member by member: the opening
 * brace goes out with the first member kept, and close ends the object. A failed write stops the
 * answer with io_error, and nothing here takes back bytes already handed over.
 */
#include "local_authoring/api/api_error.hpp"

#include <algorithm>

namespace vornakel::local_authoring {

CodeMessageError invalid_request_error(std::string message) {
  return new_code_message_error("invalid_request", std::move(message));
}

CodeMessageError api_error_from_io(const support::OsError& error) {
  return new_code_message_error("io_error", error.to_string());
}

Result<void, CodeMessageError> write_compact_answer(const Json& value, support::ByteSink& sink) {
  if (auto written = support::write_compact_json(value, sink); !written)
    return std::unexpected(api_error_from_io(written.error()));
  return {};
}

Result<void, CodeMessageError> write_compact_answer(const Json& value, support::ByteSink& sink, AnswerMembers kept) {
  // Without a list of kept members, or for an array or plain value, there is nothing to filter and
  // the value is written whole.
  if (!kept || !value.is_object()) return write_compact_answer(value, sink);
  CompactObjectAnswer object(sink, kept);
  for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) TRY(object.member(key, member));
  return object.close();
}

bool CompactObjectAnswer::keeps(std::string_view key) const {
  return !kept_ || std::find(kept_->begin(), kept_->end(), key) != kept_->end();
}

Result<void, CodeMessageError> CompactObjectAnswer::write(std::string_view bytes) {
  if (auto written = sink_.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
  return {};
}

// A skipped member returns before first_ changes, so it leaves no stray comma: with only b kept,
// members a = 1 and b = 2 give {"b":2}.
Result<void, CodeMessageError> CompactObjectAnswer::member(std::string_view key, const Json& value) {
  if (!keeps(key)) return {};
  head_.clear();
  head_.push_back(first_ ? '{' : ',');
  first_ = false;
  support::append_json_string(head_, key);
  head_.push_back(':');
  TRY(write(head_));
  return write_compact_answer(value, sink_);
}

// If no member was written, the opening brace has not gone out either, so both are written here.
Result<void, CodeMessageError> CompactObjectAnswer::close() { return write(first_ ? "{}" : "}"); }

CodeMessageError api_error_from_json(const support::JsonReadError& error) {
  return new_code_message_error("invalid_json", error.to_string());
}

CodeMessageError not_found_error() { return new_code_message_error("not_found", "指定したローカルデータがありません。"); }

CodeMessageError not_found_error(std::string_view id) {
  return new_code_message_error("not_found", "指定したローカルデータがありません。対象: " + std::string(id));
}

// The text says that nothing was saved, so it fits only failures that come before a change is
// stored.
CodeMessageError internal_error() {
  return new_code_message_error("internal_error", "内部エラーのため操作を中止しました。変更は保存されていません。");
}

CodeMessageError api_error_from_domain(const domain::DomainError& error) {
  return CodeMessageError{error.code, error.message};
}

}  // namespace vornakel::local_authoring
