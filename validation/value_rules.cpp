/*
 * Judges small JSON values and gathers the ids that a JSON tree refers to. The value checks return
 * the first failure as a message, so the order of their tests decides which one the user sees.
 * References take two steps: collect_typed_references walks a tree and records kind and id pairs
 * without judging them, and check_typed_reference then tests one pair against a document. Nothing
 * is kept between calls.
 */
#include "validation/value_rules.hpp"

#include <cmath>

#include "validation/references/asset_references.hpp"

namespace vornakel::validation {
namespace {

using support::json_member;


using support::member_or_null;

// Keeps the two ways to fail apart so that the caller can pick a message for each.
enum class VectorCheck { missing, malformed, ok };

// A member that is not an array counts as missing; a wrong length or a bad element counts as
// malformed. With `positive` set, zero is refused as well.
VectorCheck check_number_array(const Json* member, std::size_t size, bool positive) {
  if (!member || !member->is_array()) return VectorCheck::missing;
  if (member->size() != size) return VectorCheck::malformed;
  for (const Json& element : *member) {
    auto number = support::json_number(element);
    if (!number || !std::isfinite(*number)) return VectorCheck::malformed;
    if (positive && !(*number > 0.0)) return VectorCheck::malformed;
  }
  return VectorCheck::ok;
}

bool is_number_in(const Json& value, double low, double high) {
  auto number = support::json_number(value);
  return number && std::isfinite(*number) && *number >= low && *number <= high;
}

// Both bounds are included. A number held as a float is refused even when whole, so a fade of 500
// passes and 500.0 does not.
bool is_integer_in(const Json& value, std::uint64_t low, std::uint64_t high) {
  if (value.is_number_float()) return false;
  auto number = support::json_u64(value);
  return number && *number >= low && *number <= high;
}

// Matches keys such as "icon_asset_id". Plain "asset_id" lacks the leading underscore, so the
// caller tests for it separately.
bool ends_with_asset_id(std::string_view key) {
  constexpr std::string_view suffix = "_asset_id";
  return key.size() > 8 && key.ends_with(suffix);
}

}  // namespace

RuleResult validate_transform_value(const Json& value) {
  struct Part {
    std::string_view key;
    std::size_t size;
    bool positive;
    const char* missing;
    const char* malformed;
  };
  // Parts are checked in this order, so a value with several faults reports position before
  // rotation and scale.
  static constexpr Part parts[] = {
      {"position", 3, false, "transform.positionが必要です", "不正なtransform.position"},
      {"rotation", 4, false, "transform.rotationが必要です", "不正なtransform.rotation"},
      {"scale", 3, true, "transform.scaleが必要です", "不正なtransform.scale"},
  };
  for (const Part& part : parts) {
    switch (check_number_array(json_member(value, part.key), part.size, part.positive)) {
      case VectorCheck::missing: return rule_failure(part.missing);
      case VectorCheck::malformed: return rule_failure(part.malformed);
      case VectorCheck::ok: break;
    }
  }
  // Compared in squared length, in the order x, y, z, w.
  const Json& rotation = *json_member(value, "rotation");
  double sum = 0.0;
  for (const Json& element : rotation) {
    double n = *support::json_number(element);
    sum += n * n;
  }
  // The margin on the squared length allows the length itself to be off by about 0.001. For 0, 0,
  // 0.7071, 0.7071 the sum is about 0.99998 and passes; for 1, 0, 0, 1 it is 2 and fails. Huge
  // elements whose squares overflow to infinity fail too.
  if (std::fabs(sum - 1.0) > 0.002) return rule_failure("rotationは正規化したクォータニオンにしてください");
  return {};
}

RuleResult validate_audience_value(const Json& value) {
  // Null stands for no audience setting and passes.
  if (value.is_null()) return {};
  const std::string* scope = support::json_string_member(value, "scope");
  if (!scope || (*scope != "all" && *scope != "gm" && *scope != "owner" && *scope != "participants")) {
    return rule_failure("不正な公開範囲");
  }
  if (*scope == "participants") {
    const Json* ids = json_member(value, "participant_ids");
    if (!ids || !ids->is_array()) return rule_failure("participant_idsが必要です");
  }
  return {};
}

// Each member is optional and tested only where it is present; a value that is not an object
// passes untouched.
RuleResult validate_presentation_values(const Json& value) {
  if (!value.is_object()) return {};
  if (const Json* m = json_member(value, "opacity"); m && !is_number_in(*m, 0.0, 1.0)) {
    return rule_failure("濃さは0から1にしてください");
  }
  if (const Json* m = json_member(value, "scale"); m && !is_number_in(*m, 0.001, 1000.0)) {
    return rule_failure("エフェクトの大きさは0.001から1000にしてください");
  }
  for (std::string_view key : {"fade_in_ms", "fade_out_ms"}) {
    if (const Json* m = json_member(value, key); m && !is_integer_in(*m, 0, 60000)) {
      return rule_failure("フェード時間は0から60000の整数ミリ秒にしてください");
    }
  }
  // Unlike the fades, a duration may not be 0.
  if (const Json* m = json_member(value, "duration_ms"); m && !is_integer_in(*m, 1, 86400000)) {
    return rule_failure("演出時間は1msから24時間です");
  }
  if (const Json* m = json_member(value, "loop"); m && !m->is_boolean()) {
    return rule_failure("繰り返しは真偽値にしてください");
  }
  return {};
}

// Appends to `out` without clearing it or dropping duplicates: an object with asset_id "a" and
// asset_ids "b", "b" adds three entries. Strings count only under the keys tested below, so a bare
// string in another array adds nothing.
void collect_typed_references(const Json& value, std::vector<TypedReference>& out) {
  if (value.is_array()) {
    for (const Json& element : value) collect_typed_references(element, out);
    return;
  }
  if (!value.is_object()) return;
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const Json& member = it.value();
    const char* kind = nullptr;
    if (key == "scene_id") kind = "scenes";
    else if (key == "cutin_id") kind = "cutins";
    else if (key == "asset_id" || ends_with_asset_id(key)) kind = "assets";
    if (kind) {
      if (const std::string* id = support::json_string(member)) out.push_back({kind, *id});
      // A key that names a reference is finished here whatever its value holds: a value that is
      // not text is skipped, not searched for nested references.
      continue;
    }
    if (key == "asset_ids") {
      if (member.is_array()) {
        for (const Json& element : member) {
          if (const std::string* id = support::json_string(element)) out.push_back({"assets", *id});
        }
      }
      continue;
    }
    // Text under this key is scanned for the images its markdown embeds, which count as asset
    // references.
    if (key == "body") {
      if (const std::string* text = support::json_string(member)) {
        for (const std::string& id : collect_markdown_image_asset_ids(*text)) out.push_back({"assets", id});
      }
      continue;
    }
    collect_typed_references(member, out);
  }
}

std::vector<TypedReference> list_typed_references(const Json& value) {
  std::vector<TypedReference> out;
  collect_typed_references(value, out);
  return out;
}

RuleResult check_typed_reference(std::string_view kind, std::string_view id, const Json& document) {
  if (kind == "scenes" || kind == "cutins") {
    // The kind "scenes" is looked up under "scene_presets", while "cutins" has the same name in
    // the document. An entry that is null counts as absent.
    const Json& catalog = member_or_null(document, kind == "scenes" ? "scene_presets" : "cutins");
    const Json* entry = json_member(catalog, id);
    if (!entry || entry->is_null()) return rule_failure("Action参照がありません: " + std::string(kind));
    return {};
  }
  if (kind == "assets") {
    // For assets only the id's length is tested, 1 to 256 bytes; the document is not consulted.
    if (id.empty() || id.size() > 256) return rule_failure("素材IDが不正です");
    return {};
  }
  return rule_failure("未対応の対象能力です");
}

bool is_hex_color_string(const Json& value) {
  const std::string* text = support::json_string(value);
  // Exactly seven characters are required, so "#1a2B3c" passes and the short form "#fff" does not.
  // The length test comes first so that the indexing stays in range.
  if (!text || text->size() != 7 || (*text)[0] != '#') return false;
  for (std::size_t i = 1; i < 7; ++i) {
    char c = (*text)[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Compares whole strings exactly, case included. Elements that are not text are passed over, and a
// value that is not an array contains nothing.
bool list_contains_string(const Json& list, std::string_view text) {
  if (!list.is_array()) return false;
  for (const Json& element : list) {
    if (const std::string* s = support::json_string(element); s && *s == text) return true;
  }
  return false;
}

}  // namespace vornakel::validation
