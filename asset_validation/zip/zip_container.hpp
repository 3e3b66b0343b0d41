#pragma once
// The records of a ZIP container, read byte by byte. Effect packages and world archives apply
// their own rules on top; both find the end record, central headers and local headers here,
// and both reach libzip through the same owning handles.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <zip.h>

namespace vornakel::asset_validation::zip {

inline constexpr std::uint32_t kEndSignature = 0x06054B50;
inline constexpr std::uint32_t kCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kLocalSignature = 0x04034B50;
inline constexpr std::uint64_t kEndRecordBytes = 22;
inline constexpr std::uint64_t kMaxCommentBytes = 65'535;
inline constexpr std::uint64_t kCentralHeaderBytes = 46;
inline constexpr std::uint64_t kLocalHeaderBytes = 30;
// The longest end record: its fixed part and the longest comment.
inline constexpr std::uint64_t kMaxTailBytes = kEndRecordBytes + kMaxCommentBytes;

inline std::uint32_t le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
inline std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

struct EndRecord {
  std::uint32_t disk = 0;
  std::uint32_t directory_disk = 0;
  std::uint32_t entries_on_disk = 0;
  std::uint32_t total_entries = 0;
  std::uint32_t directory_size = 0;
  std::uint32_t directory_offset = 0;
  std::uint32_t comment_length = 0;
};

struct CentralHeader {
  std::uint32_t signature = 0;
  std::uint32_t version_needed = 0;
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t name_length = 0;
  std::uint32_t extra_length = 0;
  std::uint32_t comment_length = 0;
  std::uint32_t disk_start = 0;
  std::uint32_t external_attributes = 0;
  std::uint32_t local_header_offset = 0;
  // The whole record: fixed part, name, extra field and comment.
  std::uint64_t record_bytes() const {
    return kCentralHeaderBytes + std::uint64_t{name_length} + extra_length + comment_length;
  }
  // The Unix file type bits of the upper half of the external attributes.
  std::uint32_t unix_file_type() const { return (external_attributes >> 16) & 0xF000; }
};

struct LocalHeader {
  std::uint32_t signature = 0;
  std::uint32_t version_needed = 0;
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t name_length = 0;
  std::uint32_t extra_length = 0;
};

// `p` holds at least kEndRecordBytes, kCentralHeaderBytes or kLocalHeaderBytes bytes.
EndRecord read_end_record(const std::uint8_t* p);
CentralHeader read_central_header(const std::uint8_t* p);
LocalHeader read_local_header(const std::uint8_t* p);

// Given the last min(file size, kMaxTailBytes) bytes, the position in them of the end record
// nearest the end whose comment reaches exactly to the end of the file.
std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> tail);

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

}  // namespace vornakel::asset_validation::zip
