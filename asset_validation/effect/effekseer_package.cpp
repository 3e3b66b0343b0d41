/*
 * Checks a nested Effekseer archive in two layers that must agree: the JSON file list and the
 * resource paths inside the effect's binary. validate_effekseer_package unpacks the archive,
 * matches its files one to one with the list, then checks each entry by its type. Effect entries
 * go on to validate_effekseer_runtime_data, which unwraps an optional container and reads the path
 * lists at the front of the binary. Both layers use is_listed_package_file, so dependencies and
 * binary references obey the same rule. The caller's expansion budget and decoded total are shared
 * state passed through by reference.
 */
#include "asset_validation/effect/effekseer_package.hpp"

#include <array>
#include <string>

#include "asset_validation/bytes.hpp"
#include "asset_validation/effect/effect_package_error.hpp"
#include "asset_validation/effect/effect_textures.hpp"
#include "asset_validation/effect/safe_relative_path.hpp"
#include "asset_validation/image/image_check.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::size_t max_metafile_bytes = 65536;
constexpr std::size_t max_listed_files = 127;
constexpr std::size_t max_dependencies = 127;
constexpr std::uint32_t max_binary_version = 1808;
constexpr std::uint32_t max_paths_per_list = 128;
constexpr std::uint32_t max_path_units = 1024;

constexpr std::array<std::string_view, 9> resource_types = {
    "Effect", "Texture", "Model", "Sound", "Curve", "Material", "CompiledModel", "CompiledCurve", "CompiledMaterial"};

std::unexpected<CodeMessageError> refuse(std::string_view sentence) {
  return std::unexpected(effect_package_error(sentence));
}

// Reads little-endian, so bytes 10 07 00 00 (hex) give 1808. The caller must have made sure that
// four bytes exist at offset; the unsigned char cast prevents sign extension.
std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
  return value;
}

// Resource path lists by binary version: more kinds of resources were added over time.
std::uint32_t path_list_count(std::uint32_t version) {
  if (version == 0) return 1;
  if (version <= 5) return 2;
  if (version <= 8) return 3;
  if (version <= 14) return 5;
  return 6;
}

// Being present in the archive is not enough; the path must also be in the file list.
// metafile.json can therefore never be referenced, since the list may not contain it.
bool is_listed_package_file(std::string_view path, const Json& files, const EffectFiles& package_files) {
  return is_safe_relative_path(path) && support::json_member(files, path) != nullptr &&
         package_files.find(std::string(path)) != package_files.end();
}

// The "BIN_" chunk of an "EFKE" container.
Result<std::string_view, CodeMessageError> unwrap_container(std::string_view data) {
  const std::size_t n = data.size();
  if (n < 9) return refuse("Effekseerの実行データがありません。");
  std::optional<std::string_view> binary;
  // Chunks start after an 8-byte container header. Each one has a 4-byte tag, a 4-byte size and
  // then its payload.
  std::size_t p = 8;
  while (p < n) {
    if (n - p < 4) return refuse("Effekseerのチャンクが破損しています。");
    if (n - p < 8) return refuse("Effekseerのバイナリが破損しています。");
    const std::uint64_t size = u32_at(data, p + 4);
    // At least 8 bytes remain here, so the subtraction cannot wrap. With 12 bytes left, a chunk
    // may declare at most 4. This also keeps p from passing n, which the loop relies on.
    if (size > n - p - 8) return refuse("Effekseerのチャンクが破損しています。");
    if (data.substr(p, 4) == "BIN_") {
      // A second BIN_ chunk is refused, so there is no doubt about which data was checked.
      if (binary) return refuse("Effekseerの実行データが重複しています。");
      binary = data.substr(p + 8, size);
    }
    // Chunks with other tags are stepped over by their size and their content is not examined.
    p += 8 + size;
  }
  if (!binary) return refuse("Effekseerの実行データがありません。");
  if (binary->size() < 4) return refuse("Effekseerの実行データが不正です。");
  return *binary;
}

}  // namespace

Result<void, CodeMessageError> validate_effekseer_runtime_data(std::string_view data, const Json& files,
                                                               const EffectFiles& package_files) {
  if (data.size() < 4) return refuse("Effekseerの実行データが不正です。");
  // From here on data is the inner binary, so the offsets below mean the same with or without a
  // container.
  if (data.starts_with("EFKE")) data = TRY(unwrap_container(data));
  if (!data.starts_with("SKFE")) return refuse("Effekseerの実行データが不正です。");
  if (data.size() < 8) return refuse("Effekseerのバイナリが破損しています。");
  const std::uint32_t version = u32_at(data, 4);
  if (version > max_binary_version) return refuse("Effekseerのバイナリバージョンに対応していません。");

  std::size_t p = 8;
  std::u16string units;
  std::string path;
  // The version fixes how many lists are read: version 7 has 3 and version 1500 has 6. Bytes after
  // the last list are not examined.
  for (std::uint32_t list = 0; list < path_list_count(version); ++list) {
    // p never exceeds data.size(), because each advance follows a check of the remaining bytes;
    // these subtractions therefore cannot wrap.
    if (data.size() - p < 4) return refuse("Effekseerのバイナリが破損しています。");
    const std::uint32_t count = u32_at(data, p);
    p += 4;
    if (count > max_paths_per_list) return refuse("Effekseerの参照数が上限を超えています。");
    for (std::uint32_t k = 0; k < count; ++k) {
      if (data.size() - p < 4) return refuse("Effekseerのバイナリが破損しています。");
      const std::uint32_t length = u32_at(data, p);
      p += 4;
      // The length counts UTF-16 units including the terminator. A length of 1 is thus an empty
      // path, which is_safe_relative_path later refuses.
      if (length < 1 || length > max_path_units) return refuse("Effekseerの参照パスが不正です。");
      // Dividing the remaining bytes counts whole units: 7 bytes hold only 3.
      if ((data.size() - p) / 2 < length) return refuse("Effekseerの参照パスが破損しています。");
      units.clear();
      for (std::uint32_t u = 0; u < length; ++u)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(data[p + 2 * u]) |
                                              static_cast<unsigned char>(data[p + 2 * u + 1]) << 8));
      p += 2 * std::size_t{length};
      if (units.back() != 0) return refuse("Effekseerの参照パスが不正です。");
      path.clear();
      for (std::size_t u = 0; u + 1 < units.size(); ++u) {
        char32_t c = units[u];
        // The terminator is outside this loop, so a zero found here lies inside the path and would
        // cut it short for a reader that stops at zero.
        if (c == 0) return refuse("Effekseerの参照パスが不正です。");
        if (c >= 0xD800 && c <= 0xDBFF) {
          // A high surrogate needs a low one before the terminator; as the last real unit it has
          // no partner.
          if (u + 2 >= units.size() || units[u + 1] < 0xDC00 || units[u + 1] > 0xDFFF)
            return refuse("Effekseerの参照パスが不正です。");
          // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of u
          // skips the low half.
          c = 0x10000 + ((c - 0xD800) << 10) + (units[u + 1] - 0xDC00);
          ++u;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
          return refuse("Effekseerの参照パスが不正です。");
        }
        // The runtime writes Windows separators; the package lists paths with "/".
        support::utf8_append(path, c == U'\\' ? U'/' : c);
      }
      if (!is_listed_package_file(path, files, package_files))
        return refuse("Effekseerの実行データがパッケージ外のリソースを参照しています。");
    }
  }
  return {};
}

Result<void, CodeMessageError> validate_effekseer_package(std::string_view package, std::uint64_t& expanded_budget,
                                                          std::uint64_t& decoded_total) {
  const EffectFiles package_files = TRY(read_effect_archive(bytes_of(package), expanded_budget));
  const auto metafile = package_files.find("metafile.json");
  if (metafile == package_files.end() || metafile->second.size() > max_metafile_bytes)
    return refuse("Effekseerパッケージにmetafile.jsonがありません。");
  const auto meta = support::parse_json_text(metafile->second);
  if (!meta) return refuse("Effekseerのmetafile.jsonが不正です。");
  if (!meta->is_object()) return refuse("Effekseerのメタデータが不正です。");
  const Json* files = support::json_member(*meta, "files");
  if (!files || !files->is_object() || files->empty() || files->size() > max_listed_files)
    return refuse("Effekseerのファイル一覧が不正です。");
  // The extra one is metafile.json itself. Equal counts, together with the lookup of each listed
  // name below, leave no room for an unlisted file. Listing metafile.json would break that count:
  // it and one other name would match an archive of three files with one undeclared.
  if (package_files.size() != files->size() + 1 || files->contains("metafile.json"))
    return refuse("Effekseerに未申告のファイルが含まれています。");

  std::size_t effects = 0;
  for (const auto& [name, entry] : files->items()) {
    const auto file = package_files.find(name);
    if (file == package_files.end() || !is_safe_relative_path(name)) return refuse("Effekseerの参照ファイルがありません。");
    if (const Json* dependencies = support::json_member(entry, "dependencies")) {
      if (!dependencies->is_array() || dependencies->size() > max_dependencies)
        return refuse("Effekseerの依存ファイル一覧が不正です。");
      for (const Json& dependency : *dependencies) {
        const std::string* path = support::json_string(dependency);
        if (!path || !is_listed_package_file(*path, *files, package_files))
          return refuse("Effekseerの依存ファイルはパッケージ内の相対パスにしてください。");
      }
    }
    const std::string* type = support::json_string_member(entry, "type");
    bool known = false;
    for (const std::string_view candidate : resource_types) known = known || (type && *type == candidate);
    if (!known) return refuse("Effekseerのリソース種類に対応していません。");
    // type is not null here, because known becomes true only through a match on it.
    if (*type == "Effect") {
      TRY(validate_effekseer_runtime_data(file->second, *files, package_files));
      ++effects;
    } else if (*type == "Texture") {
      // Textures are judged by content alone; their file extension is not compared here.
      const ImageSummary image = TRY(check_image(bytes_of(file->second)));
      TRY(add_decoded_texture_bytes(image.decoded_bytes, decoded_total));
    } else if (file->second.empty()) {
      return refuse("Effekseerのリソースが空です。");
    }
  }
  // Counted over the whole list, so zero effects are refused as well as two.
  if (effects != 1) return refuse("Effekseerパッケージにはエフェクトを1件だけ同梱してください。");
  return {};
}

}  // namespace vornakel::asset_validation
