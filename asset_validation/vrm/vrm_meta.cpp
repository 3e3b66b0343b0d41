/*
 * Accepts an avatar only when its JSON passes a chain of checks, and otherwise returns the first
 * failure as an invalid_request error. validate_vrm_meta settles the version first, because the
 * later steps dereference the VRMC_vrm object that this check proves present. Licence metadata
 * comes next, then the thumbnail index, then the humanoid bones. The helpers before it build the
 * refusals and test text; no state is carried from one call to the next.
 */
#include "asset_validation/vrm/vrm_meta.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "support/utf8.hpp"

namespace vornakel::asset_validation {

namespace {

std::unexpected<CodeMessageError> refuse(std::string_view message) {
  return std::unexpected(new_code_message_error("invalid_request", message));
}

std::unexpected<CodeMessageError> refuse_meta(std::string_view member) {
  return std::unexpected(
      new_code_message_error("invalid_request", "VRM meta." + std::string(member) + "が不正です。"));
}

// A string of at most `max_bytes` UTF-8 bytes that is not only white space.
bool is_filled_text(const Json* value, std::size_t max_bytes) {
  // A missing member arrives as null and fails like blank text, so callers pass lookup results
  // straight in. The limit counts bytes, not characters: 2048 bytes hold 682 Japanese characters
  // of three bytes each.
  const std::string* s = value ? support::json_string(*value) : nullptr;
  return s && s->size() <= max_bytes && !support::trim_unicode_white_space(*s).empty();
}

constexpr std::array<std::string_view, 15> kRequiredBones = {
    "hips",          "spine",         "head",         "leftUpperArm", "leftLowerArm",
    "leftHand",      "rightUpperArm", "rightLowerArm", "rightHand",    "leftUpperLeg",
    "leftLowerLeg",  "leftFoot",      "rightUpperLeg", "rightLowerLeg", "rightFoot"};

// `allowed` only refers to a backing array. In the static table below that array lives as long as
// the table; a list assigned from a temporary would dangle.
struct EnumMember {
  std::string_view name;
  std::initializer_list<std::string_view> allowed;
};

}  // namespace

Result<void, CodeMessageError> validate_vrm_meta(const Json& document, std::size_t node_count) {
  using support::json_member;
  const Json* extensions = json_member(document, "extensions");
  const Json* vrm = extensions ? json_member(*extensions, "VRMC_vrm") : nullptr;
  const Json* spec_version = vrm ? json_member(*vrm, "specVersion") : nullptr;
  const std::string* version = spec_version ? support::json_string(*spec_version) : nullptr;
  if (!version || *version != "1.0") return refuse("着用アバターにはVRM 1.0を使用してください。");

  // A missing or non-object meta is read as an empty object, so it is refused through the first
  // required key, as meta.name, without a branch of its own.
  static const Json kNoMeta = Json::object();
  const Json* meta_member = json_member(*vrm, "meta");
  const Json& meta = meta_member && meta_member->is_object() ? *meta_member : kNoMeta;

  for (std::string_view key : {"name", "licenseUrl"})
    if (!is_filled_text(json_member(meta, key), 2048)) return refuse_meta(key);

  const Json* authors = json_member(meta, "authors");
  if (!authors || !authors->is_array() || authors->empty() || authors->size() > 100 ||
      !std::all_of(authors->begin(), authors->end(), [](const Json& a) { return is_filled_text(&a, 500); }))
    return refuse("VRMの作者情報が不正です。");

  static const EnumMember kEnums[] = {
      {"avatarPermission", {"onlyAuthor", "onlySeparatelyLicensedPerson", "everyone"}},
      {"commercialUsage", {"personalNonProfit", "personalProfit", "corporation"}},
      {"creditNotation", {"required", "unnecessary"}},
      {"modification", {"prohibited", "allowModification", "allowModificationRedistribution"}},
  };
  for (const EnumMember& e : kEnums) {
    const Json* value = json_member(meta, e.name);
    // Absence is allowed, but a value that is present must be a string spelled exactly as listed:
    // "Everyone" fails for avatarPermission.
    if (!value) continue;
    const std::string* s = support::json_string(*value);
    if (!s || std::find(e.allowed.begin(), e.allowed.end(), *s) == e.allowed.end()) return refuse_meta(e.name);
  }
  for (std::string_view key : {"allowExcessivelyViolentUsage", "allowExcessivelySexualUsage",
                               "allowPoliticalOrReligiousUsage", "allowAntisocialOrHateUsage",
                               "allowRedistribution"}) {
    const Json* value = json_member(meta, key);
    if (value && !value->is_boolean()) return refuse_meta(key);
  }

  if (const Json* thumbnail = json_member(meta, "thumbnailImage")) {
    const Json* images = json_member(document, "images");
    // Without an images array the count is 0 and every index is refused. With two images, 0 and 1
    // pass and 2 fails.
    const std::size_t image_count = images && images->is_array() ? images->size() : 0;
    const auto index = support::json_u64(*thumbnail);
    if (!index || *index >= image_count)
      return refuse("VRMのthumbnailImageが不正です。");
  }

  const Json* humanoid = json_member(*vrm, "humanoid");
  const Json* bones = humanoid ? json_member(*humanoid, "humanBones") : nullptr;
  if (!bones || !bones->is_object()) return refuse("VRMのボーン情報がありません。");

  std::unordered_set<std::uint64_t> used;
  for (const auto& [name, bone] : bones->items()) {
    const Json* node = json_member(bone, "node");
    const auto index = node ? support::json_u64(*node) : std::nullopt;
    if (!index || *index >= node_count) return refuse("VRMのボーンnodeが範囲外です。");
    // The set spans all entries, also bones outside kRequiredBones. If hips and spine both name
    // node 3, whichever is visited second is refused.
    if (!used.insert(*index).second) return refuse("VRMのボーンnodeを重複指定できません。");
  }
  // Presence is enough here, as the loop above has proved that each listed bone has a valid node
  // of its own. A model with fewer than 15 nodes can therefore never pass.
  for (std::string_view bone : kRequiredBones)
    if (!json_member(*bones, bone))
      return std::unexpected(new_code_message_error(
          "invalid_request", "VRMに必須ボーン " + std::string(bone) + " がありません。"));
  return {};
}

}  // namespace vornakel::asset_validation
