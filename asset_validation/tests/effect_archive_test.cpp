/*
 * Exercises the ZIP reader behind effect packages with archives built in memory, where one header
 * field at a time is bent, and with archives written by other tools. Most cases reduce a read to a
 * single string, empty for success and otherwise the refusal message, so that a table can list
 * archive and outcome side by side. Path rules, the order of the returned files and the shared
 * budget for expanded bytes have tests of their own. Files ending in .vkeffect go through the
 * whole package check instead of the reader alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "asset_validation/effect/effect_archive.hpp"
#include "asset_validation/effect/effect_package.hpp"
#include "asset_validation/effect/safe_relative_path.hpp"
#include "effect_test_support.hpp"

namespace vornakel::asset_validation {
namespace {

using namespace effect_test;

// One message covers many refusals, among them unsafe names, links, encryption, duplicates and
// sizes. A row that expects it shows that the entry was refused, not which of these rules refused
// it.
constexpr std::string_view entry_rule =
    "エフェクト素材: 安全な相対パスの通常ファイルだけを同梱してください（128件・各16MiB・展開合計64MiBまで）。";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // A file that cannot be opened gives an empty string, which the caller has to check for.
  return out.str();
}

// "" when the archive reads, else the refusal's message (the code is checked to be invalid_request).
std::string read_outcome(const std::string& archive, std::uint64_t budget = effect_expanded_bytes_limit) {
  // The reader deducts from the budget it is given. Here that is this call's own copy, so one case
  // cannot use up the allowance of the next.
  const auto files = read_effect_archive(bytes(archive), budget);
  if (files) return "";
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(files.error().code, "invalid_request");
  return files.error().message;
}

TEST(EffectArchive, SafeRelativePaths) {
  // The length limit is 240. Control characters are judged after decoding: C2 85 is U+0085 and
  // refused, while C2 A0 is U+00A0 and passes, and a lone FF is not UTF-8 at all. Empty, "." and
  // ".." segments are refused wherever they stand, and so is a percent sign, which keeps escaped
  // forms out.
  const std::pair<std::string, bool> cases[] = {
      {"textures/mask.png", true},       {"光の粒子.テクスチャ.png", true}, {"a b/c.d.e", true},
      {std::string(240, 'a'), true},     {std::string(241, 'a'), false},  {"", false},
      {"/a", false},                     {"a/../b", false},              {"./a", false},
      {"a/./b", false},                  {"..", false},                   {"a//b", false},
      {"a/", false},                     {"C:x", false},                  {"a\\b", false},
      {"%41", false},                    {"a#b", false},                  {"a?b", false},
      {"a\tb", false},                   {"a\x7f", false},                {"a\xc2\x85", false},
      {"a\xc2\xa0", true},               {"\xff", false},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_relative_path(path), safe) << path;
}

TEST(EffectArchive, FilesComeInByteOrderWithoutDirectories) {
  ZipArchive archive;
  archive.entries = {{.name = "manifest.json", .data = "{}"},
                     {.name = "fx/", .data = ""},
                     {.name = "effect.frag", .data = "frag", .method = 8},
                     {.name = "LICENSE.txt", .data = "text"}};
  std::uint64_t budget = 100;
  const auto files = read_effect_archive(bytes(archive.build()), budget);
  ASSERT_TRUE(files) << files.error().message;
  std::vector<std::string> names;
  for (const auto& [name, data] : *files) names.push_back(name);
  // Byte order puts capitals first: "L" is 0x4C, "e" is 0x65 and "m" is 0x6D. The folder entry is
  // left out.
  EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "effect.frag", "manifest.json"}));
  EXPECT_EQ(files->at("effect.frag"), "frag");
  // The charge is the expanded size: 2 for "{}", 4 for "frag" and 4 for "text", with nothing for
  // the folder.
  EXPECT_EQ(budget, 100u - 10u);
}

TEST(EffectArchive, BudgetIsSharedAndChargedBeforeReading) {
  // The entries expand to 5 and 6 bytes. A budget of 11 is used up exactly and passes; with 10,
  // "a" leaves 5 and "b" no longer fits.
  const std::string archive = zip_of({{"a", "12345"}, {"b", "123456"}});
  EXPECT_EQ(read_outcome(archive, 11), "");
  EXPECT_EQ(read_outcome(archive, 10), entry_rule);
}

TEST(EffectArchive, BentHeadersAreRefused) {
  // Each case starts from a fresh archive with one 5-byte stored file, so changes do not add up
  // and the offsets used below stay fixed.
  const auto base = [] {
    ZipArchive archive;
    archive.entries = {{.name = "a.txt", .data = "hello"}};
    return archive;
  };
  const auto with = [&](const std::function<void(ZipArchive&)>& bend) {
    ZipArchive archive = base();
    bend(archive);
    return archive.build();
  };
  // An empty ZIP is 22 bytes long, so 21 is too short to be one, and 67,108,865 is one byte over
  // 64 MiB. The 22 zero bytes have an acceptable size but no end record, so they get a different
  // message.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(21, '\0'), "エフェクト素材: ZIPの容量が不正です。"},
      {std::string(67'108'865, '\0'), "エフェクト素材: ZIPの容量が不正です。"},
      {std::string(22, '\0'), "エフェクト素材: ZIPの終端がありません。"},
      {ZipArchive{}.build(), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.disk = 1; }), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.directory_disk = 1; }), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.entries_on_disk = 2; }), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.directory_size = 131'073; }), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.directory_offset = 1; }), "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {with([](ZipArchive& a) { a.entries_on_disk = a.total_entries = 2; }), "エフェクト素材: ZIPの索引が破損しています。"},
      {with([](ZipArchive& a) {
         // The index claims two entries but holds one, followed by 30 bytes. A central header
         // needs at least 46, so the second entry cannot be read. With the count left at one,
         // leftover bytes are reported as an index mismatch instead, as the next row shows.
         a.entries_on_disk = a.total_entries = 2;
         a.directory_padding = std::string(30, '\0');
       }),
       "エフェクト素材: ZIPの索引が破損しています。"},
      {with([](ZipArchive& a) { a.directory_padding = std::string(10, '\0'); }), "エフェクト素材: ZIPの索引が一致しません。"},
      {with([](ZipArchive& a) { a.entries[0].name = "a\xff"; }), "エフェクト素材: ファイル名はUTF-8で指定してください。"},
      {with([](ZipArchive& a) { a.entries[0].flags = 0x0801; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries[0].method = 12; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries[0].start_disk = 1; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries[0].external_attributes = 0040755u << 16; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries[0].external_attributes = 0120777u << 16; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries[0].name = "d/"; }), std::string(entry_rule)},
      {with([](ZipArchive& a) { a.entries.push_back({.name = "a.txt/", .data = ""}); }), std::string(entry_rule)},
      {[&] {
         std::string archive = base().build();
         // The index starts at 40: a 30-byte local header, 5 bytes of name and 5 of data.
         archive[40] ^= 1;  // central signature of the only entry
         return archive;
       }(),
       std::string(entry_rule)},
      {[&] {
         std::string archive = base().build();
         // The local header offset is at byte 42 of a central header, and the new value points far
         // beyond the end of this small archive. The index itself still parses, so the message is
         // about reading the file and not about the entry rule.
         set32(archive, 40 + 42, 0x7FFFFFFF);  // local header offset of the only entry
         return archive;
       }(),
       "エフェクト素材: ZIPのファイルを読み込めません。"},
      // An extra field whose sub-field runs past its end: only the reader looks inside.
      {with([](ZipArchive& a) { a.entries[0].central_extra = std::string("UT\x05\x00", 4); }),
       "エフェクト素材: ZIPを読み込めません。"},
      {with([](ZipArchive& a) { a.entries[0].crc = 1; }), "エフェクト素材: 同梱ファイルが破損しています。"},
      {with([](ZipArchive& a) { a.entries[0].method = 8, a.entries[0].crc = 1; }), "エフェクト素材: 同梱ファイルが破損しています。"},
      // More content than declared fails the read; less is caught by the size comparison.
      {with([](ZipArchive& a) { a.entries[0].declared_size = 4; }), "エフェクト素材: 同梱ファイルが破損しています。"},
      {with([](ZipArchive& a) { a.entries[0].method = 8, a.entries[0].declared_size = 6; }),
       "エフェクト素材: 同梱ファイルのサイズまたは名前が不正です。"},
      // Plain files from hosts without Unix modes, and a directory entry, are fine.
      {with([](ZipArchive& a) { a.entries[0].external_attributes = 0x20, a.entries[0].version_made_by = 20; }), ""},
      {with([](ZipArchive& a) { a.entries.push_back({.name = "d/", .data = ""}); }), ""},
      // Extra fields and entry comments are stepped over to find the next entry.
      {with([](ZipArchive& a) {
         // Two bytes of id, two of length and five of content make 9, and the length is passed
         // because of the NULs. With the comment, the next header starts 46 + 5 + 9 + 4 = 64 bytes
         // after this one; skipping any part would miss b.txt.
         a.entries[0].central_extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
         a.entries[0].central_comment = "note";
         a.entries.push_back({.name = "b.txt", .data = "bye", .method = 8});
       }),
       ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [archive, message] = cases[i];
    // Archives are binary, so a failure is identified by its row number.
    SCOPED_TRACE(i);
    EXPECT_EQ(read_outcome(archive), message);
  }
}

// Archives written by Python's zipfile and Info-ZIP's zip tool.
TEST(EffectArchive, ArchivesFromOtherWriters) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("vornakel-effect-" + std::to_string(getpid()));
  const std::string script = std::string(VORNAKEL_FIXTURES) + "/effect/craft_archives.py";
  // Needs python3 on the path. Every row that starts with dir reads what this script writes, so
  // the test stops if it fails.
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + dir.string() + "'").c_str()), 0);
  const std::filesystem::path fixtures = std::string(VORNAKEL_FIXTURES) + "/effect";
  const std::string ok;
  // Limits appear at the edge and past it: 128 entries pass and 129 do not, and four files of 16
  // MiB fill the 64 MiB exactly, which leaves room for an empty one, while five would need 80 MiB.
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {dir / "entries_128.zip", ok},
      {dir / "entries_129.zip", "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {dir / "size_16mib.zip", ok},
      {dir / "size_16mib_plus_1.zip", std::string(entry_rule)},
      {dir / "five_16mib.zip", std::string(entry_rule)},
      {dir / "four_16mib_and_empty.zip", ok},
      {dir / "name_dotdot.zip", std::string(entry_rule)},
      {dir / "name_dot.zip", std::string(entry_rule)},
      {dir / "name_double_slash.zip", std::string(entry_rule)},
      {dir / "name_drive.zip", std::string(entry_rule)},
      {dir / "name_backslash.zip", std::string(entry_rule)},
      {dir / "name_percent.zip", std::string(entry_rule)},
      {dir / "name_absolute.zip", std::string(entry_rule)},
      {dir / "name_safe_folder.zip", ok},
      {dir / "name_safe_japanese.zip", ok},
      {dir / "symlink.zip", std::string(entry_rule)},
      {dir / "directory.zip", ok},
      {dir / "directory_and_file.zip", std::string(entry_rule)},
      {dir / "duplicate_name.zip", std::string(entry_rule)},
      {dir / "crc_mismatch.zip", "エフェクト素材: 同梱ファイルが破損しています。"},
      // Whole packages (.vkeffect) go through the package check.
      {dir / "comment_100.vkeffect", ok},
      {dir / "python_shader.vkeffect", ok},
      {dir / "stored_world.vkeffect", ok},
      {dir / "stored_image.vkeffect", ok},
      {dir / "stored_shader.vkeffect", ok},
      {dir / "extra_file.vkeffect", "エフェクト素材: manifest.jsonに指定していないファイルが含まれています。"},
      {dir / "lower_case_license.vkeffect", "エフェクト素材: manifest.jsonに指定していないファイルが含まれています。"},
      {dir / "version_float.vkeffect", "エフェクト素材: 対応形式はvornakel-effectのバージョン1です。"},
      {dir / "byte_after_comment.vkeffect", "エフェクト素材: ZIPの終端がありません。"},
      {fixtures / "zip64.zip", "エフェクト素材: ZIPのファイル数または構造が不正です。"},
      {fixtures / "encrypted.zip", std::string(entry_rule)},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path.filename().string());
    const std::string archive = read_file(path);
    // Without this stop, a missing fixture would look like an archive refused for its size.
    ASSERT_FALSE(archive.empty());
    if (path.extension() == ".vkeffect") {
      const auto summary = validate_effect_package(bytes(archive));
      EXPECT_EQ(summary ? "" : summary.error().message, message);
    } else {
      EXPECT_EQ(read_outcome(archive), message);
    }
  }
  // Read again because read_outcome drops the files. Only the real file may appear in the map, not
  // its folder.
  std::uint64_t budget = effect_expanded_bytes_limit;
  const auto folder = read_effect_archive(bytes(read_file(dir / "directory.zip")), budget);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->size(), 1u);
  EXPECT_TRUE(folder->contains("textures/mask.png"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vornakel::asset_validation
