/*
 * Unpacks a ZIP in memory into a name-to-content map, in two passes that must agree. The first
 * walks the central directory by hand, applies the limits, takes declared sizes off the shared
 * budget and records names and sizes in directory order. The second opens the same bytes with
 * libzip, reads the entries by index and compares each with the record at that index. A refusal in
 * either pass discards the files, while the budget stays reduced by what was already counted.
 */
#include "asset_validation/effect/effect_archive.hpp"

#include <memory>
#include <set>
#include <vector>

#include <zip.h>

#include "asset_validation/effect/effect_package_error.hpp"
#include "asset_validation/effect/safe_relative_path.hpp"
#include "asset_validation/zip/zip_container.hpp"
#include "support/utf8.hpp"

namespace vornakel::asset_validation {
namespace {

constexpr std::uint64_t min_archive_bytes = zip::kEndRecordBytes;
constexpr std::uint64_t max_archive_bytes = 67'108'864;
constexpr std::uint64_t max_entries = 128;
constexpr std::uint64_t max_directory_bytes = 131'072;
constexpr std::uint64_t max_entry_bytes = 16'777'216;
// One byte over the entry limit, so data that expands too far ends at 16,777,217 bytes and fails
// the size comparison instead of looking like a full-sized entry.
constexpr std::uint64_t read_limit = max_entry_bytes + 1;

constexpr std::string_view entry_rule =
    "安全な相対パスの通常ファイルだけを同梱してください（128件・各16MiB・展開合計64MiBまで）。";
constexpr std::string_view entry_mismatch = "同梱ファイルのサイズまたは名前が不正です。";

std::unexpected<CodeMessageError> refuse(std::string_view sentence) {
  return std::unexpected(effect_package_error(sentence));
}

// What the first pass saw of one entry; the reader must report the same.
struct CentralEntry {
  std::string name;  // as stored, with a directory's trailing "/"
  std::uint64_t size = 0;
};

Result<std::vector<CentralEntry>, CodeMessageError> read_central_directory(std::string_view archive,
                                                                         std::uint64_t& budget) {
  const std::uint64_t length = archive.size();
  if (length < min_archive_bytes || length > max_archive_bytes) return refuse("ZIPの容量が不正です。");

  const auto* data = reinterpret_cast<const std::uint8_t*>(archive.data());
  // The end record may be followed by a comment, so it is looked for in the tail. The position
  // found counts from tail_start, which is added back to get an archive offset.
  const std::uint64_t tail_start = length > zip::kMaxTailBytes ? length - zip::kMaxTailBytes : 0;
  const auto found = zip::find_end_record({data + tail_start, length - tail_start});
  if (!found) return refuse("ZIPの終端がありません。");
  const std::uint64_t end = tail_start + *found;
  const zip::EndRecord record = zip::read_end_record(data + end);

  const std::uint64_t total = record.total_entries;
  const std::uint64_t directory_size = record.directory_size;
  const std::uint64_t directory_offset = record.directory_offset;
  // The directory must stop exactly where the end record starts, so nothing can lie between them
  // and the offset cannot be shifted. Archives split over several disks and empty ones are refused
  // as well.
  if (record.disk != 0 || record.directory_disk != 0 || record.entries_on_disk != total || total < 1 ||
      total > max_entries || directory_size > max_directory_bytes || directory_offset + directory_size != end)
    return refuse("ZIPのファイル数または構造が不正です。");

  std::vector<CentralEntry> entries;
  std::set<std::string, std::less<>> seen;
  std::uint64_t p = directory_offset;
  for (std::uint64_t i = 0; i < total; ++i) {
    // All fields are at most 32 bits wide and p <= end, so these sums cannot overflow 64 bits.
    if (p + zip::kCentralHeaderBytes > length) return refuse("ZIPの索引が破損しています。");
    const zip::CentralHeader header = zip::read_central_header(data + p);
    const std::uint64_t next = p + header.record_bytes();
    if (next > end) return refuse("ZIPの索引が破損しています。");
    const std::string_view stored_name = archive.substr(p + zip::kCentralHeaderBytes, header.name_length);
    if (!support::is_valid_utf8(stored_name)) return refuse("ファイル名はUTF-8で指定してください。");
    const bool directory = stored_name.ends_with('/');
    // The slash is taken off before the name checks, so a directory "a/" and a file "a" count as
    // the same name and the second one is refused.
    const std::string_view name = directory ? stored_name.substr(0, stored_name.size() - 1) : stored_name;

    const std::uint64_t size = header.uncompressed_size;
    const std::uint32_t file_type = header.unix_file_type();
    const bool plain_kind = file_type == 0 || file_type == (directory ? 0x4000u : 0x8000u);
    // Flag bit 0 marks encryption; methods 0 and 8 are stored and deflate. A file type of 0 means
    // no Unix type was given and passes. Testing size against budget here keeps the subtraction
    // below from wrapping: after four entries of 16 MiB a full 64 MiB budget is 0, and a fifth
    // with content is refused.
    if (header.signature != zip::kCentralSignature || (header.flags & 1) != 0 ||
        (header.method != 0 && header.method != 8) || header.disk_start != 0 || !is_safe_relative_path(name) ||
        seen.contains(name) || size > max_entry_bytes || size > budget || (directory && size != 0) || !plain_kind)
      return refuse(entry_rule);
    seen.emplace(name);
    budget -= size;
    entries.push_back({std::string(stored_name), size});
    p = next;
  }
  // The entry count and the directory size must describe the same records; bytes left over after
  // the last one are refused.
  if (p != end) return refuse("ZIPの索引が一致しません。");
  return entries;
}

Result<EffectFiles, CodeMessageError> read_with_libzip(std::string_view archive,
                                                       const std::vector<CentralEntry>& expected) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return refuse("ZIPを読み込めません。");
  }
  // On success the archive handle owns the source. On failure it stays with the caller, which is
  // why it is freed below in that case alone. The source refers to the archive bytes without
  // copying them, so they must outlive the reader.
  zip::ArchiveHandle reader(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!reader) {
    zip_source_free(source);
    return refuse("ZIPを読み込めません。");
  }
  if (zip_get_num_entries(reader.get(), 0) != static_cast<zip_int64_t>(expected.size()))
    return refuse("ZIPのファイル数が一致しません。");

  EffectFiles files;
  std::string buffer;
  for (std::uint64_t index = 0; index < expected.size(); ++index) {
    zip::EntryHandle file(zip_fopen_index(reader.get(), index, 0));
    if (!file) return refuse("ZIPのファイルを読み込めません。");

    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_stat_index(reader.get(), index, 0, &stat) != 0 ||
        zip_file_get_external_attributes(reader.get(), index, 0, &host, &attributes) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
      return refuse("ZIPのファイルを読み込めません。");
    const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    const bool unix_host = host == ZIP_OPSYS_UNIX || host == ZIP_OPSYS_OS_X;
    // For Unix hosts the upper 16 bits of the attributes hold the file mode. A link's 0xA1FF masks
    // to 0xA000; a regular file's 0x81A4 masks to 0x8000 and passes.
    const bool link = unix_host && ((attributes >> 16) & 0xA000) == 0xA000;
    if (encrypted || link) return refuse("暗号化・リンクは使用できません。");

    const char* raw_name = zip_get_name(reader.get(), index, ZIP_FL_ENC_RAW);
    if (!raw_name) return refuse("ZIPのファイルを読み込めません。");
    const std::string_view raw(raw_name);
    if (raw.ends_with('/') || raw.ends_with('\\')) {
      if (raw != expected[index].name) return refuse(entry_mismatch);
      continue;
    }
    // The name must be the one the first pass checked, byte for byte; so a name that is not
    // UTF-8 (which the reader would take as code page 437) can only be refused here.
    std::string name(raw);

    // Never more than the limit, whatever the entry claims or its deflate data expands to.
    buffer.clear();
    buffer.reserve(std::min<std::uint64_t>(stat.size, read_limit));
    char chunk[65536];
    while (buffer.size() < read_limit) {
      const zip_uint64_t want = std::min<std::uint64_t>(sizeof chunk, read_limit - buffer.size());
      // A negative count is libzip's report of broken data, a CRC mismatch included. Zero is the
      // end of the entry.
      const zip_int64_t got = zip_fread(file.get(), chunk, want);
      if (got < 0) return refuse("同梱ファイルが破損しています。");
      if (got == 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    // Three sizes must agree: the bytes actually read, the size libzip reports and the one already
    // charged to the budget.
    if (buffer.size() != stat.size || stat.size != expected[index].size || name != expected[index].name ||
        !is_safe_relative_path(name) || files.contains(name))
      return refuse(entry_mismatch);
    files.emplace(std::move(name), std::move(buffer));
    buffer = std::string();
  }
  return files;
}

}  // namespace

Result<EffectFiles, CodeMessageError> read_effect_archive(Bytes archive, std::uint64_t& expanded_budget) {
  const std::string_view bytes(reinterpret_cast<const char*>(archive.data()), archive.size());
  const auto entries = TRY(read_central_directory(bytes, expanded_budget));
  return read_with_libzip(bytes, entries);
}

}  // namespace vornakel::asset_validation
