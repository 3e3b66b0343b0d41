/*
 * Checks an effect package against its manifest and returns a JSON summary of it. The archive is
 * unpacked under a byte budget, the manifest's general fields are checked, and the target and
 * renderer pair picks one of three branches. A branch refuses fields of the other kinds, resolves
 * its file references and passes the content to the matching validator. Resolving also records the
 * name in `declared`, so the search for undeclared files works only after the branches have run.
 */
#include "asset_validation/effect/effect_package.hpp"

#include "asset_validation/effect/effect_package_error.hpp"
#include "asset_validation/effect/effect_parameters.hpp"
#include "asset_validation/effect/effect_shader.hpp"
#include "asset_validation/effect/effect_textures.hpp"
#include "asset_validation/effect/effekseer_package.hpp"
#include "asset_validation/effect/safe_relative_path.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"
#include "support/ascii.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::size_t max_manifest_bytes = 65536;
constexpr std::size_t max_license_bytes = 65536;
constexpr std::size_t max_textures = 8;
constexpr std::uint64_t max_duration_ms = 86'400'000;

std::unexpected<CodeMessageError> refuse(std::string_view sentence) {
  return std::unexpected(effect_package_error(sentence));
}

bool present(const Json& manifest, std::string_view key) { return support::json_member(manifest, key) != nullptr; }

bool ends_with_efkpkg(std::string_view name) {
  constexpr std::string_view suffix = ".efkpkg";
  // Without this test a short name would make the subtraction wrap and substr throw. The suffix
  // matches in either case, so "fx/Fire.EFKPKG" is accepted.
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  return support::ascii_lower(tail) == suffix;
}

enum class EffectKind { image, shader, spatial };

}  // namespace

// Looks up the path stored under `key` and marks that file as declared. A missing key, a value
// that is not a string and an unsuitable path share one refusal. The path is copied, but the
// content is a view into `files`, which must outlive the result. Naming one file twice is allowed,
// as `declared` is a set.
Result<std::pair<std::string, std::string_view>, CodeMessageError> resolve_effect_file_reference(
    const Json& manifest, std::string_view key, const EffectFiles& files, std::set<std::string>& declared) {
  const Json* member = support::json_member(manifest, key);
  const std::string* path = member ? support::json_string(*member) : nullptr;
  if (!path || !is_safe_relative_path(*path)) return refuse("素材の参照先には相対パスを指定してください。");
  const auto file = files.find(*path);
  if (file == files.end()) return refuse("参照されるファイルが同梱されていません。");
  declared.insert(*path);
  return std::pair<std::string, std::string_view>(*path, file->second);
}

// Directory entries are not in `files`, so an empty directory in the archive does not count as
// undeclared.
bool has_undeclared_file(const EffectFiles& files, const std::set<std::string>& declared) {
  for (const auto& [name, bytes] : files)
    if (!declared.contains(name)) return true;
  return false;
}

Result<Json, CodeMessageError> validate_effect_package(Bytes package) {
  // The one allowance for the outer archive and the Effekseer package inside it. If the outer
  // files declare 24 MiB, 40 MiB remain for the inner ones.
  std::uint64_t budget = effect_expanded_bytes_limit;
  const EffectFiles files = TRY(read_effect_archive(package, budget));

  const auto manifest_file = files.find("manifest.json");
  if (manifest_file == files.end() || manifest_file->second.size() > max_manifest_bytes)
    return refuse("64KiB以内のmanifest.jsonが必要です。");
  const auto parsed = support::parse_json_text(manifest_file->second);
  if (!parsed) return refuse("manifest.jsonが不正です。");
  const Json& manifest = *parsed;
  // A key accepted here may still be wrong for the chosen renderer; the branches below decide
  // that.
  TRY(check_allowed_keys(manifest, {"format", "version", "target", "renderer", "name", "image", "fragment_shader",
                                    "textures", "effect", "parameters", "default_duration_ms"}));

  const std::string* format = support::json_string_member(manifest, "format");
  const auto version = support::json_i64_member(manifest, "version");
  if (!format || *format != "vornakel-effect" || version != 1)
    return refuse("対応形式はvornakel-effectのバージョン1です。");
  if (const Json* name = support::json_member(manifest, "name")) {
    const std::string* text = support::json_string(*name);
    // Counted in bytes, not characters: at 3 bytes each in UTF-8, 66 Japanese characters fit and
    // 67 do not.
    if (!text || text->empty() || text->size() > 200) return refuse("名前は1〜200バイトで指定してください。");
  }
  if (const Json* duration = support::json_member(manifest, "default_duration_ms")) {
    const auto ms = support::json_u64(*duration);
    if (!ms || *ms < 1 || *ms > max_duration_ms) return refuse("再生時間は1ミリ秒〜24時間で指定してください。");
  }

  // The manifest does not list itself, so it is entered up front; otherwise the check for
  // undeclared files would refuse every package. A LICENSE.txt is entered below for the same
  // reason.
  std::set<std::string> declared = {"manifest.json"};
  if (const auto license = files.find("LICENSE.txt"); license != files.end()) {
    if (license->second.size() > max_license_bytes || !support::is_valid_utf8(license->second))
      return refuse("LICENSE.txtは64KiB以内のUTF-8にしてください。");
    declared.insert(license->first);
  }

  const std::string* target = support::json_string_member(manifest, "target");
  const std::string* renderer = support::json_string_member(manifest, "renderer");
  EffectKind kind;
  // Past this chain `target` and `renderer` are known to be set, which the summary relies on when
  // it dereferences them.
  if (target && renderer && *target == "screen" && *renderer == "image") {
    kind = EffectKind::image;
  } else if (target && renderer && *target == "screen" && *renderer == "glsl") {
    kind = EffectKind::shader;
  } else if (target && renderer && *target == "world" && *renderer == "effekseer") {
    kind = EffectKind::spatial;
  } else {
    return refuse("画面効果はimage/glsl、空間効果はeffekseerにしてください。");
  }

  // Passed to the texture checks of whichever branch runs, so the count spans the whole package
  // and not a single image.
  std::uint64_t decoded_total = 0;
  std::set<std::string> texture_names;
  switch (kind) {
    case EffectKind::image: {
      if (present(manifest, "fragment_shader") || present(manifest, "textures") || present(manifest, "effect"))
        return refuse("画像効果にはimageだけを指定してください。");
      const Json* parameters = support::json_member(manifest, "parameters");
      // An empty object is accepted like a missing one; an image effect has nothing to set.
      if (parameters && !(parameters->is_object() && parameters->empty()))
        return refuse("画像効果にはimageだけを指定してください。");
      const auto [name, bytes] = TRY(resolve_effect_file_reference(manifest, "image", files, declared));
      TRY(validate_effect_textures(name, bytes, decoded_total));
      break;
    }
    case EffectKind::shader: {
      if (present(manifest, "image") || present(manifest, "effect")) return refuse("シェーダー効果の参照項目が不正です。");
      const auto [name, bytes] = TRY(resolve_effect_file_reference(manifest, "fragment_shader", files, declared));
      TRY(validate_effect_shader(bytes));
      if (const Json* textures = support::json_member(manifest, "textures")) {
        if (!textures->is_object() || textures->size() > max_textures) return refuse("テクスチャは8件以内にしてください。");
        for (const auto& [texture_name, reference] : textures->items()) {
          if (!is_effect_uniform_name(texture_name)) return refuse("テクスチャ名はu_で始めてください。");
          texture_names.insert(texture_name);
          // The lookup runs on the `textures` object, with the uniform name as key and the file
          // path as value. The names are collected as well, because the parameter check below
          // needs them; for the other two kinds the set stays empty.
          const auto [file_name, file_bytes] = TRY(resolve_effect_file_reference(*textures, texture_name, files, declared));
          TRY(validate_effect_textures(file_name, file_bytes, decoded_total));
        }
      }
      break;
    }
    case EffectKind::spatial: {
      if (present(manifest, "image") || present(manifest, "fragment_shader") || present(manifest, "textures"))
        return refuse("空間効果にはeffectだけを指定してください。");
      const auto [name, bytes] = TRY(resolve_effect_file_reference(manifest, "effect", files, declared));
      if (!ends_with_efkpkg(name)) return refuse("自己完結した.efkpkgを指定してください。");
      // Receives what the outer archive left of `budget`, so nesting a package does not bring a
      // fresh 64 MiB.
      TRY(validate_effekseer_package(bytes, budget, decoded_total));
      break;
    }
  }

  Json parameters = TRY(validate_effect_parameters(manifest, texture_names));
  if (has_undeclared_file(files, declared)) return refuse("manifest.jsonに指定していないファイルが含まれています。");

  Json effect = Json::object();
  effect["target"] = *target;
  effect["renderer"] = *renderer;
  effect["parameters"] = std::move(parameters);
  // Optional fields are copied only when the manifest has them, so the summary leaves them out
  // instead of filling in a default.
  if (const Json* name = support::json_member(manifest, "name")) effect["name"] = *name;
  if (const Json* duration = support::json_member(manifest, "default_duration_ms")) effect["default_duration_ms"] = *duration;

  Json summary = Json::object();
  summary["mime_type"] = effect_package_mime_type;
  summary["effect"] = std::move(effect);
  // What was taken off the allowance, by declared sizes: a budget that ends at 60 MiB gives
  // 4,194,304.
  summary["expanded_bytes"] = effect_expanded_bytes_limit - budget;
  summary["decoded_texture_bytes"] = decoded_total;
  return summary;
}

}  // namespace vornakel::asset_validation
