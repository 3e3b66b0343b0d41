/*
 * Two recursive walks over a JSON tree gather avatar set ids. The source walk is a pair of
 * functions that call each other, one for ordinary values and one for the contents of a sources
 * member, and both add to the same id set and flag. The transfer check turns either result into an
 * error, while the reference walk takes its own, shorter route and only fills the caller's set.
 */
#include "validation/references/avatar_set_references.hpp"

#include <string_view>

namespace vornakel::validation {
namespace {

bool is_set_id_member(std::string_view name) { return name == "set_id" || name == "avatar_set_id"; }
bool is_sources_member(std::string_view name) { return name == "avatar_set_sources" || name == "_avatar_set_sources"; }

void add_non_empty_string(const Json& value, std::set<std::string>& ids) {
  if (const std::string* text = support::json_string(value); text && !text->empty()) ids.insert(*text);
}

// Declared ahead because the two source functions recurse into each other.
void collect_source_ids(const Json& value, std::set<std::string>& ids, bool& carries);

// The contents of a sources member: it maps set ids to their data, or lists them.
void collect_sources_member(const Json& value, std::set<std::string>& ids, bool& carries) {
  // nlohmann's empty() is false for a string, even one without characters, so that case has its
  // own test. A number such as 5 also sets the flag.
  if (!value.is_null() && !value.empty() && !(value.is_string() && value.get_ref<const std::string&>().empty())) {
    carries = true;
  }
  if (value.is_object()) {
    for (const auto& [key, ignored] : value.items()) {
      if (!key.empty()) ids.insert(key);
    }
  } else if (value.is_array()) {
    for (const Json& element : value) add_non_empty_string(element, ids);
  } else {
    add_non_empty_string(value, ids);
  }
  // Walks the same value again for ids deeper down: in ["s4", {"set_id":"s5"}] the loop above
  // takes s4 and this call finds s5.
  collect_source_ids(value, ids, carries);
}

void collect_source_ids(const Json& value, std::set<std::string>& ids, bool& carries) {
  if (value.is_array()) {
    for (const Json& element : value) collect_source_ids(element, ids, carries);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      // The value under an id member is not descended into, so {"set_id":{"avatar_set_id":"x"}}
      // yields nothing.
      if (is_set_id_member(key)) {
        add_non_empty_string(member, ids);
      } else if (is_sources_member(key)) {
        collect_sources_member(member, ids, carries);
      } else {
        collect_source_ids(member, ids, carries);
      }
    }
  }
}

}  // namespace

void collect_referenced_avatar_set_ids(const Json& value, std::set<std::string>& ids) {
  if (value.is_array()) {
    for (const Json& element : value) collect_referenced_avatar_set_ids(element, ids);
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (is_set_id_member(key)) {
        add_non_empty_string(member, ids);
      } else if (key != "history" && key != "operations" && key != "checkpoints" && key != "_avatar_set_sources") {
        // avatar_set_sources without the underscore is walked like an ordinary member here, so its
        // keys and bare strings are not taken as references.
        collect_referenced_avatar_set_ids(member, ids);
      }
    }
  }
}

bool carries_avatar_set_data(const Json& value) {
  std::set<std::string> ids;
  bool carries = false;
  collect_source_ids(value, ids, carries);
  return carries || !ids.empty();
}

Result<void, CodeMessageError> ensure_no_avatar_set_for_transfer(const Json& document) {
  if (carries_avatar_set_data(document)) {
    return std::unexpected(new_code_message_error(
        "avatar_set_export_unsupported",
        "アバターセットを使用するデータのZIP移送にはまだ対応していません。単体モデルへ変更してから書き出してください。"));
  }
  return {};
}

}  // namespace vornakel::validation
