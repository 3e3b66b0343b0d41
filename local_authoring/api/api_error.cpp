#include "local_authoring/api/api_error.hpp"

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

CodeMessageError api_error_from_json(const support::JsonReadError& error) {
  return new_code_message_error("invalid_json", error.to_string());
}

CodeMessageError not_found_error() { return new_code_message_error("not_found", "指定したローカルデータがありません。"); }

CodeMessageError internal_error() {
  return new_code_message_error("internal_error", "内部エラーのため操作を中止しました。変更は保存されていません。");
}

CodeMessageError api_error_from_domain(const domain::DomainError& error) {
  return CodeMessageError{error.code, error.message};
}

}  // namespace vornakel::local_authoring
