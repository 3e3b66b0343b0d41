/*
 * Checks the privacy settings and the sort key of one character, ending at the first failure. Both
 * functions read through get, so absent settings pass without tests of their own. Neither depends
 * on the other having run.
 */
#include "validation/components/character_privacy_rules.hpp"

#include <string>
#include <string_view>

#include "support/utf8.hpp"
#include "validation/components/member_access.hpp"

namespace vornakel::validation {
namespace {

using members::get;
using members::has;

// An absent list passes, as does an element without "private"; a "private" holding null fails,
// because has counts it as present.
RuleResult check_private_flags(const Json& list) {
  if (!list.is_array()) return {};
  for (const Json& element : list) {
    if (has(element, "private") && !get(element, "private").is_boolean()) {
      return rule_failure("項目の非公開設定は真偽値にしてください");
    }
  }
  return {};
}

}  // namespace

RuleResult validate_character_privacy_settings(const Json& character) {
  if (character.is_object()) {
    if (has(character, "color") || has(character, "controllers") || has(character, "editable_fields")) {
      return rule_failure("表示色・担当者・編集可能項目の指定には対応していません");
    }
    if (has(character, "private_fields")) {
      const Json& fields = get(character, "private_fields");
      if (!fields.is_array()) return rule_failure("非公開項目は項目名の配列にしてください");
      bool name_seen = false;
      for (const Json& field : fields) {
        const std::string* text = support::json_string(field);
        if (!text) return rule_failure("非公開項目名が不正です");
        // "name" is the one field accepted here, and only once: [] and ["name"] pass, ["name",
        // "name"] fails.
        if (*text != "name" || name_seen) return rule_failure("非公開項目が未対応か重複しています");
        name_seen = true;
      }
    }
    if (has(character, "secret_profile")) {
      const std::string* profile = support::json_string(get(character, "secret_profile"));
      // The limit counts bytes, not characters, so text made of three-byte UTF-8 characters fits
      // 21845 of them.
      if (!profile || profile->size() > max_secret_profile_bytes) {
        return rule_failure("非公開プロフィールは65536バイト以内の文字列にしてください");
      }
    }
  }
  TRY(check_private_flags(get(character, "statuses")));
  return check_private_flags(get(character, "parameters"));
}

RuleResult validate_sort_status_id(const Json& character) {
  const Json& sort = get(character, "sort_status_id");
  if (sort.is_null()) return {};
  const std::string* id = support::json_string(sort);
  // Trimming serves the blank test alone; the loop below compares the id untrimmed.
  if (!id || support::trim_unicode_white_space(*id).empty()) {
    return rule_failure("並び順にはステータスのIDを指定してください");
  }
  const Json* found = nullptr;
  const Json& statuses = get(character, "statuses");
  if (statuses.is_array()) {
    for (const Json& status : statuses) {
      if (!members::is_string_equal(get(status, "id"), *id)) continue;
      // The scan continues after a match so that a second status with the same id is caught.
      if (found) return rule_failure("並び順にはキャラクターの数値ステータスを1つ指定してください");
      found = &status;
    }
  }
  if (!found || !get(*found, "value").is_number()) {
    return rule_failure("並び順にはキャラクターの数値ステータスを1つ指定してください");
  }
  return {};
}

}  // namespace vornakel::validation
