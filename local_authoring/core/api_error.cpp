/*
 * Builds the API's errors and writes JSON answers as compact text to a byte sink. An answer
 * without limits goes to the general writer whole; one with kept or added members goes through
 * CompactObjectAnswer, which gathers keys and small values in `head_` and flushes them before a
 * larger value is written. Its members are given first, in key order when there are additions, and
 * close comes last. Text already handed to the sink is not taken back when a later step fails.
 */
#include "local_authoring/core/api_error.hpp"

#include <algorithm>

#include "local_authoring/core/answer_text.hpp"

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

namespace {

bool is_scalar(const Json& value) { return value.is_string() || value.is_number() || value.is_boolean() || value.is_null(); }

// A container this size or smaller costs less written member by member than setting the
// writer up for it.
constexpr std::size_t few_members = 8;

// An object or array of a few members, all scalars.
bool is_small_flat_container(const Json& value) {
  if (value.size() > few_members) return false;
  if (value.is_object())
    return std::ranges::all_of(*value.get_ptr<const Json::object_t*>(),
                               [](const auto& member) { return is_scalar(member.second); });
  return value.is_array() && std::ranges::all_of(*value.get_ptr<const Json::array_t*>(), is_scalar);
}

void append_compact_scalar(std::string& out, const Json& value) {
  if (value.is_string())
    support::append_json_string(out, *value.get_ptr<const std::string*>());
  else
    support::append_json_scalar(out, value);
}

// A small container of scalars, written member by member as the compact writer writes it
// (object members in key order).
bool append_small_flat_container(std::string& out, const Json& value) {
  // Nothing has been appended when this returns false, so the caller can go on with the general
  // writer.
  if (!is_small_flat_container(value)) return false;
  if (value.is_object()) {
    const auto& members = *value.get_ptr<const Json::object_t*>();
    // The separator also records whether a member was written: {"a":1,"b":true} takes `{` before a
    // and `,` before b and ends with `}`, while an empty object leaves it at `{` and gets both
    // braces.
    char separator = '{';
    for (const auto& [key, member] : members) {
      out.push_back(separator);
      separator = ',';
      support::append_json_string(out, key);
      out.push_back(':');
      append_compact_scalar(out, member);
    }
    out.append(separator == '{' ? "{}" : "}");
    return true;
  }
  const auto& items = *value.get_ptr<const Json::array_t*>();
  char separator = '[';
  for (const Json& item : items) {
    out.push_back(separator);
    separator = ',';
    append_compact_scalar(out, item);
  }
  out.append(separator == '[' ? "[]" : "]");
  return true;
}

}  // namespace

void append_compact_value(std::string& out, const Json& value) {
  if (is_scalar(value)) return append_compact_scalar(out, value);
  if (append_small_flat_container(out, value)) return;
  support::StringByteSink sink(out);
  (void)support::write_compact_json(value, sink);  // a string never refuses a write
}

Result<void, CodeMessageError> write_compact_answer(const Json& value, support::ByteSink& sink, AnswerMembers kept) {
  // Without limits or additions the general writer does the whole job, as it does for a value that
  // is not an object, which has no members to limit.
  if ((!kept.members && !kept.draft_members && kept.added.empty()) || !value.is_object())
    return write_compact_answer(value, sink);
  CompactObjectAnswer object(sink, kept);
  for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) {
    // A `drafts` value that is not an array takes the ordinary path. Even the array goes through
    // member_with, which passes it over when `kept.members` does not name it.
    if (std::string_view(key) == "drafts" && kept.draft_members && member.is_array()) {
      TRY(object.member_with(key, [&](support::ByteSink& out) -> Result<void, CodeMessageError> {
        return write_compact_list(*member.get_ptr<const Json::array_t*>(), out, kept.draft_members);
      }));
      continue;
    }
    TRY(object.member(key, member));
  }
  return object.close();
}

namespace {

Result<void, CodeMessageError> put(support::ByteSink& sink, std::string_view bytes) {
  if (auto written = sink.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
  return {};
}

// The first record is preceded by `[` and later ones by `,`, so `write_record` must write exactly
// one value: writing none would leave a stray separator.
template <class Records, class WriteRecord>
Result<void, CodeMessageError> write_list(const Records& records, support::ByteSink& sink, WriteRecord write_record) {
  if (records.empty()) return put(sink, "[]");
  std::string_view separator = "[";
  for (const auto& record : records) {
    TRY(put(sink, separator));
    separator = ",";
    TRY(write_record(record));
  }
  return put(sink, "]");
}

}  // namespace

Result<void, CodeMessageError> write_compact_list(const Json::array_t& records, support::ByteSink& sink,
                                                  AnswerMembers::Names kept) {
  AnswerMembers each;
  each.members = kept;
  return write_list(records, sink, [&](const Json& record) { return write_compact_answer(record, sink, each); });
}

Result<void, CodeMessageError> write_compact_table(
    const Json& table, support::ByteSink& sink,
    const std::function<Result<void, CodeMessageError>(const Json& record)>& write_record) {
  if (!table.is_object()) return put(sink, "[]");
  return write_list(*table.get_ptr<const Json::object_t*>(), sink,
                    [&](const auto& entry) { return write_record(entry.second); });
}

bool CompactObjectAnswer::keeps(std::string_view key) const {
  if (!kept_.members) return true;
  // Most names differ from the key in length or first byte, which settles it without a compare.
  return std::ranges::any_of(*kept_.members, [&](std::string_view name) {
    // The sizes are equal by now, so an empty key means an empty name, and testing for it first
    // avoids reading the first byte of nothing.
    return name.size() == key.size() && (key.empty() || name[0] == key[0]) && name == key;
  });
}

Result<void, CodeMessageError> CompactObjectAnswer::write(std::string_view bytes) {
  if (auto written = sink_.write(bytes); !written) return std::unexpected(api_error_from_io(written.error()));
  return {};
}

namespace {

// A scalar, or a container of a few scalars: its text is about as long as its key's, so it
// gathers with the keys instead of being written on its own.
bool gathers_with_keys(const Json& value) { return is_scalar(value) || is_small_flat_container(value); }

}  // namespace

Result<void, CodeMessageError> CompactObjectAnswer::member(std::string_view key, const Json& value) {
  const auto write_value = [&](support::ByteSink& out) { return write_compact_answer(value, out); };
  // When there are additions, even a small value has to go through the merge in member_with.
  if (!kept_.added.empty()) return member_with(key, write_value);
  if (!keeps(key)) return {};
  // With nothing to add, a small value goes out with its key in one write.
  if (!gathers_with_keys(value)) return write_member(key, write_value);
  head_.push_back(first_ ? '{' : ',');
  first_ = false;
  support::append_json_string(head_, key);
  head_.push_back(':');
  append_compact_value(head_, value);
  // Tested after the append, so the text can pass the limit by one member before it is handed on.
  return head_.size() < pending_limit ? Result<void, CodeMessageError>{} : write_pending();
}

Result<void, CodeMessageError> CompactObjectAnswer::member_with(std::string_view key, const ValueWriter& write_value) {
  // The merge needs keys in ascending order. With `b` added and `a`, `b`, `c` given, `a` is
  // written, the given `b` is skipped, and the added `b` goes out when `c` arrives; close would
  // write it if nothing followed.
  TRY(add_members_before(key));
  const auto& added = kept_.added;
  if (next_added_ < added.size() && added[next_added_].key == key) return {};  // the added one is written instead
  if (!keeps(key)) return {};
  return write_member(key, write_value);
}

Result<void, CodeMessageError> CompactObjectAnswer::write_member(std::string_view key, const ValueWriter& write_value) {
  head_.push_back(first_ ? '{' : ',');
  first_ = false;
  support::append_json_string(head_, key);
  head_.push_back(':');
  // `write_value` writes straight to the sink, so the brace or comma, the key and the colon must
  // get there first.
  TRY(write_pending());
  return write_value(sink_);
}

Result<void, CodeMessageError> CompactObjectAnswer::write_pending() {
  TRY(write(head_));
  head_.clear();
  return {};
}

Result<void, CodeMessageError> CompactObjectAnswer::add_members_before(std::optional<std::string_view> key) {
  const auto& added = kept_.added;
  // `next_added_` moves past each member written, so none is repeated. The comparison is strict so
  // that member_with can still see an addition with the same key. `keeps` is not asked: additions
  // are written even when `kept` does not name them.
  for (; next_added_ < added.size() && (!key || added[next_added_].key < *key); ++next_added_) {
    const Json& value = added[next_added_].value;
    TRY(write_member(added[next_added_].key, [&](support::ByteSink& out) { return write_compact_answer(value, out); }));
  }
  return {};
}

Result<void, CodeMessageError> CompactObjectAnswer::close() {
  // Comes before the brace is chosen, because an addition written here clears `first_`: a record
  // with no kept members and one addition x = 1 ends as {"x":1}, not {}.
  TRY(add_members_before(std::nullopt));
  head_.append(first_ ? "{}" : "}");
  return write_pending();
}

CodeMessageError api_error_from_json(const support::JsonReadError& error) {
  return new_code_message_error("invalid_json", error.to_string());
}

CodeMessageError not_found_error() { return new_code_message_error("not_found", "指定したローカルデータがありません。"); }

CodeMessageError not_found_error(std::string_view id) {
  return new_code_message_error("not_found", "指定したローカルデータがありません。対象: " + std::string(id));
}

CodeMessageError internal_error() {
  return new_code_message_error("internal_error", "内部エラーのため操作を中止しました。変更は保存されていません。");
}

CodeMessageError api_error_from_domain(const domain::DomainError& error) {
  return CodeMessageError{error.code, error.message};
}

}  // namespace vornakel::local_authoring
