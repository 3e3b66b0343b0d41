/*
 * Locates the end record in the tail of the file, then walks the central directory one entry at a
 * time and looks up the local header each entry points to. Names, running size totals and byte
 * ranges collect across the loop, because duplicates, limits and overlaps only show over several
 * entries. The required names and the order of the ranges are therefore judged after the last
 * entry. The first refusal or read error ends the walk.
 */
#include "local_authoring/archive/zip_structure_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "asset_validation/asset_types.hpp"
#include "asset_validation/zip/zip_container.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "support/os_error.hpp"
#include "support/utf8.hpp"

namespace vornakel::local_authoring::archive {
namespace zip = asset_validation::zip;
namespace {

std::unexpected<CodeMessageError> refuse(std::string_view message) {
  return std::unexpected(invalid_archive_error(message));
}

// Exactly `out.size()` bytes at `offset`; a short file is a read failure like any other.
Result<void, CodeMessageError> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  // pread may return fewer bytes than asked, so the loop continues from `done`; an interrupted
  // call is simply retried.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(zip_io_error(support::OsError::from_errno(errno).message));
    }
    // Zero bytes means the file ended before the buffer was full; without this return the loop
    // would never finish.
    if (got == 0) return std::unexpected(zip_io_error("unexpected end of file"));
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// Sums of the sizes the central headers declare, kept across entries: the two JSON files share one
// limit and everything else shares another.
struct Totals {
  std::uint64_t json = 0;
  std::uint64_t assets = 0;
};

// Judges declared uncompressed sizes only, so an oversized entry is refused without unpacking it.
// An asset must fit both its own limit and what the earlier ones left of the total.
Result<void, CodeMessageError> check_size_limits(std::string_view name, std::uint64_t size, Totals& totals) {
  if (name == kWorldEntry || name == kManifestEntry) {
    totals.json += size;
    if (totals.json > kMaxJsonBytes) return std::unexpected(json_sizes_error());
    return {};
  }
  totals.assets += size;
  if (size > kMaxAssetEntryBytes || totals.assets > kMaxAssetTotalBytes)
    return refuse("素材の展開後容量が上限を超えています。");
  return {};
}

// Flag bits 0 and 6 mark encryption, version 45 is where ZIP64 begins, and 0xFFFFFFFF marks a
// value moved to a ZIP64 field. Methods 0 and 8 are stored and deflated. The upper half of the
// external attributes holds the Unix mode: a regular file's 0x81A4 & 0x7000 is 0, while a symbolic
// link's 0xA1FF leaves 0x2000 and is refused. Bit 0x10 is the DOS directory flag.
bool central_header_supported(const zip::CentralHeader& header) {
  return header.signature == zip::kCentralSignature && (header.flags & 0x41) == 0 && header.version_needed <= 44 &&
         (header.method == 0 || header.method == 8) && header.name_length >= 1 &&
         header.name_length <= kMaxEntryNameBytes && header.disk_start == 0 &&
         header.compressed_size != 0xFFFFFFFF && header.local_header_offset != 0xFFFFFFFF &&
         ((header.external_attributes >> 16) & 0x7000) == 0 && (header.external_attributes & 0x10) == 0;
}

}  // namespace

// Each record is a two-byte id, a two-byte size and that many bytes. A 9-byte field whose record
// declares size 5 ends exactly at 9 and passes; a declared size of 6 is refused. An empty field
// passes.
Result<void, CodeMessageError> check_zip_extra_field(std::span<const std::uint8_t> field) {
  std::size_t at = 0;
  while (at < field.size()) {
    // With at least four bytes left, the subtraction of 4 in the size test below cannot wrap
    // around.
    if (field.size() - at < 4) return refuse("ZIP拡張情報が不正です。");
    const std::uint32_t id = zip::le16(field.data() + at);
    const std::size_t size = zip::le16(field.data() + at + 2);
    if (id == 0x0001 || id == 0x0017 || id == 0x9901 || size > field.size() - at - 4)
      return refuse("ZIP64や暗号化されたZIPには対応していません。");
    at += 4 + size;
  }
  return {};
}

Result<std::uint64_t, CodeMessageError> check_zip_structure(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return std::unexpected(new_code_message_error("io_error", support::OsError::from_errno(errno).message));
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size < kMinArchiveBytes || size > kMaxArchiveBytes) return refuse("ZIPの容量が不正です。");

  // The min keeps the subtraction from wrapping when the file is shorter than the longest tail;
  // the whole file is then the tail.
  const std::uint64_t tail_start = size - std::min(size, zip::kMaxTailBytes);
  std::vector<std::uint8_t> tail(size - tail_start);
  TRY(read_at(fd, tail_start, tail));
  const auto found = zip::find_end_record(tail);
  if (!found) return refuse("ZIP終端が不正です。");
  const std::uint64_t end_offset = tail_start + *found;
  const zip::EndRecord end = zip::read_end_record(tail.data() + *found);
  const std::uint64_t directory = end.directory_offset;
  const std::uint64_t directory_size = end.directory_size;
  // The directory must end exactly where the end record starts, so no bytes can sit between them.
  // The sum is taken in 64 bits, where two 32-bit fields cannot wrap.
  if (end.disk != 0 || end.directory_disk != 0 || end.total_entries > kMaxEntries ||
      end.total_entries != end.entries_on_disk || directory_size > kMaxCentralDirectoryBytes ||
      directory + directory_size != end_offset)
    return refuse("分割ZIP、ZIP64、または容量上限を超えたZIPです。");
  // Fewer entries than the two JSON files are read on all the same: the check of the names
  // after the last entry says which of the two is missing.

  std::set<std::string, std::less<>> names;
  Totals totals;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  // The count was bounded above, so a forged one cannot ask for a huge allocation.
  ranges.reserve(end.total_entries);
  std::uint64_t position = directory;
  std::vector<std::uint8_t> fields;
  for (std::uint32_t index = 0; index < end.total_entries; ++index) {
    std::uint8_t fixed[zip::kCentralHeaderBytes];
    TRY(read_at(fd, position, fixed));
    const zip::CentralHeader central = zip::read_central_header(fixed);
    if (!central_header_supported(central)) return refuse("未対応のZIPエントリーです。");

    // One buffer holds the name followed by the extra field; it is reused for the local header,
    // which is why the name is copied out.
    fields.resize(std::size_t{central.name_length} + central.extra_length);
    TRY(read_at(fd, position + zip::kCentralHeaderBytes, fields));
    const std::string name(fields.begin(), fields.begin() + central.name_length);
    if (!support::is_valid_utf8(name)) return std::unexpected(zip_io_error("entry name is not valid UTF-8"));
    if (!asset_validation::is_world_archive_entry_path(name) || names.contains(name))
      return refuse("ZIPに不正または重複したパスがあります。");
    names.insert(name);
    TRY(check_zip_extra_field(std::span(fields).subspan(central.name_length)));
    const std::uint64_t next = position + central.record_bytes();

    TRY(check_size_limits(name, central.uncompressed_size, totals));
    const std::uint64_t local_offset = central.local_header_offset;
    // The fixed part of the local header must lie before the directory; the variable part and the
    // data are covered by the `data_end` test.
    if (local_offset + zip::kLocalHeaderBytes > directory) return refuse("ZIPのローカルヘッダー位置が不正です。");

    std::uint8_t local_fixed[zip::kLocalHeaderBytes];
    TRY(read_at(fd, local_offset, local_fixed));
    const zip::LocalHeader local = zip::read_local_header(local_fixed);
    if (local.signature != zip::kLocalSignature || local.version_needed > 44 || local.flags != central.flags ||
        local.method != central.method || local.name_length != central.name_length)
      return refuse("ZIPのローカルヘッダーが一致しません。");
    // With bit 3 set, the CRC and sizes follow the data in a descriptor and the local header need
    // not carry them, so they are compared only when the bit is clear.
    if ((central.flags & 0x08) == 0 &&
        (local.crc32 != central.crc32 || local.compressed_size != central.compressed_size ||
         local.uncompressed_size != central.uncompressed_size))
      return refuse("ZIPのサイズまたはCRC宣言が一致しません。");
    // The local extra field may differ in length from the central one, so it is read and checked
    // on its own. The name lengths were found equal above, which keeps the comparison inside the
    // buffer.
    fields.resize(std::size_t{local.name_length} + local.extra_length);
    TRY(read_at(fd, local_offset + zip::kLocalHeaderBytes, fields));
    if (!std::equal(name.begin(), name.end(), fields.begin())) return refuse("ZIPのローカルパスが一致しません。");
    TRY(check_zip_extra_field(std::span(fields).subspan(local.name_length)));

    const std::uint64_t data_start = local_offset + zip::kLocalHeaderBytes + local.name_length + local.extra_length;
    const std::uint64_t data_end = data_start + central.compressed_size;
    if (data_end > directory) return refuse("ZIPデータ範囲が不正です。");
    ranges.emplace_back(local_offset, data_end);
    position = next;
  }

  // Catches an entry count that disagrees with the directory's size, such as records left over
  // after the last counted one.
  if (position != directory + directory_size) return refuse("ZIP索引とファイル構造が一致しません。");
  if (!names.contains(kWorldEntry)) return refuse("ZIPにworld.jsonがありません。ワールドZIPを指定してください。");
  if (!names.contains(kManifestEntry)) return refuse("ZIPにmanifest.jsonがありません。ワールドZIPを指定してください。");
  // Entries may be listed in another order than their data, hence the sort. Ranges (0,120) and
  // (120,300) pass, (0,120) and (100,300) overlap and fail. A gap such as (0,120) and (136,300) is
  // accepted, which leaves room for data descriptors. The first range must start at 0, so nothing
  // may precede the first local header.
  std::ranges::sort(ranges);
  bool ordered = !ranges.empty() && ranges.front().first == 0;
  for (std::size_t i = 1; ordered && i < ranges.size(); ++i) ordered = ranges[i].first >= ranges[i - 1].second;
  if (!ordered) return refuse("ZIP索引とファイル構造が一致しません。");

  // pread never moves the file position, so this rewind serves whoever reads the descriptor next.
  if (::lseek(fd, 0, SEEK_SET) < 0)
    return std::unexpected(new_code_message_error("io_error", support::OsError::from_errno(errno).message));
  return std::uint64_t{end.total_entries};
}

}  // namespace vornakel::local_authoring::archive
