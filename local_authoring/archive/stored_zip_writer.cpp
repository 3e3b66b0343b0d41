/*
 * Puts stored entries, then a central directory and an end record, into a caller's file
 * descriptor, and remembers the name, CRC, size and offset of each entry for that directory. Bytes
 * go through one helper that seeks to the writer's own offset, so the descriptor's position
 * between calls does not matter. Entries follow one another without gaps, and a second writer's
 * run can be taken on when it joins exactly. Finishing comes last, because the directory starts
 * where the last entry ends.
 */
#include "local_authoring/archive/stored_zip_writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <limits>

#include <zlib.h>

#include "asset_validation/zip/zip_container.hpp"
#include "local_authoring/archive/archive_files.hpp"
#include "local_authoring/archive/archive_format.hpp"
#include "support/files.hpp"

namespace vornakel::local_authoring::archive {
namespace zip = asset_validation::zip;
namespace {

constexpr std::uint16_t kVersionNeeded = 10;                  // stored data only
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | 20;        // Unix, ZIP 2.0
// A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day from bit 0: 0
// << 9 | 1 << 5 | 1 = 0x0021.
constexpr std::uint16_t kDosDate = 0x0021;                     // 1980-01-01
// The Unix mode belongs in the upper 16 bits, and readers take it as a mode because kVersionMadeBy
// names Unix.
constexpr std::uint32_t kExternalAttributes = 0100600u << 16;  // regular file, rw-------
constexpr std::uint64_t kZip32Limit = std::numeric_limits<std::uint32_t>::max();

// ZIP fields are little-endian, so 0x0021 is appended as 21 00. Bits above the sixteenth are
// dropped, which is why callers check ranges first.
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

CodeMessageError io_error(const support::OsError& error) { return new_code_message_error("io_error", error.message); }

}  // namespace

// The offset advances only after a complete write, so a failed one leaves it where it was.
Result<void, CodeMessageError> StoredZipWriter::write_here(std::string_view bytes) {
  if (::lseek(fd_, static_cast<off_t>(offset_), SEEK_SET) < 0)
    return std::unexpected(io_error(support::OsError::from_errno(errno)));
  if (auto written = support::write_all(fd_, bytes); !written) return std::unexpected(io_error(written.error()));
  offset_ += bytes.size();
  return {};
}

Result<void, CodeMessageError> StoredZipWriter::add_bytes(std::string_view name, std::string_view content) {
  // crc32_z takes a size_t length, so long content is not cut to a 32-bit count before the other
  // overload checks its size.
  return add_bytes(name, content,
                   static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()),
                                                      content.size())));
}

Result<void, CodeMessageError> StoredZipWriter::add_bytes(std::string_view name, std::string_view content,
                                                          std::uint32_t crc) {
  const std::uint64_t header_bytes = zip::kLocalHeaderBytes + name.size();
  const std::uint64_t size = content.size();
  // The end record counts entries in 16 bits, so 65,535 fit and the next is refused before
  // anything is written.
  if (name.empty() || name.size() > 0xFFFF || entries_.size() >= 0xFFFF || size > kZip32Limit ||
      offset_ + header_bytes + size > kZip32Limit)
    return std::unexpected(zip_io_error("entry does not fit a ZIP32 archive"));
  std::string header;
  header.reserve(header_bytes);
  put32(header, zip::kLocalSignature);
  put16(header, kVersionNeeded);
  put16(header, 0);  // flags
  put16(header, 0);  // stored
  put16(header, 0);  // time 00:00:00
  put16(header, kDosDate);
  put32(header, crc);
  put32(header, static_cast<std::uint32_t>(size));
  put32(header, static_cast<std::uint32_t>(size));
  put16(header, static_cast<std::uint32_t>(name.size()));
  put16(header, 0);  // extra field
  header += name;
  // Recorded before write_here moves offset_, as the directory must point at the local header's
  // first byte.
  entries_.push_back({std::string(name), crc, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(offset_)});
  if (auto written = write_here(header); !written) return std::unexpected(zip_io_error(written.error().message));
  return write_here(content);
}

Result<void, CodeMessageError> StoredZipWriter::adopt(const StoredZipWriter& later, std::int64_t shift) {
  // A negative shift wraps when converted, and the unsigned sum wraps back to the right value. If
  // `later` wrote bytes 1000 to 1500 and they moved back by 200, from is 800, which must equal
  // this writer's offset, and to is 1300.
  const std::uint64_t from = later.start_ + static_cast<std::uint64_t>(shift);
  const std::uint64_t to = later.offset_ + static_cast<std::uint64_t>(shift);
  if (from != offset_ || to > kZip32Limit || entries_.size() + later.entries_.size() > 0xFFFF)
    return std::unexpected(zip_io_error("entries do not follow in one ZIP32 archive"));
  for (Entry entry : later.entries_) {
    entry.offset = static_cast<std::uint32_t>(entry.offset + shift);
    entries_.push_back(std::move(entry));
  }
  offset_ = to;
  return {};
}

Result<std::uint64_t, CodeMessageError> StoredZipWriter::finish() {
  std::string directory;
  for (const Entry& entry : entries_) {
    put32(directory, zip::kCentralSignature);
    put16(directory, kVersionMadeBy);
    put16(directory, kVersionNeeded);
    put16(directory, 0);  // flags
    put16(directory, 0);  // stored
    put16(directory, 0);  // time
    put16(directory, kDosDate);
    put32(directory, entry.crc);
    put32(directory, entry.size);
    put32(directory, entry.size);
    put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    put16(directory, 0);  // extra field
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, kExternalAttributes);
    put32(directory, entry.offset);
    directory += entry.name;
  }
  if (offset_ + directory.size() + zip::kEndRecordBytes > kZip32Limit)
    return std::unexpected(zip_io_error("central directory does not fit a ZIP32 archive"));
  const auto count = static_cast<std::uint32_t>(entries_.size());
  // Taken before the end record joins the same string, or the record would count as part of the
  // directory.
  const auto directory_size = static_cast<std::uint32_t>(directory.size());
  put32(directory, zip::kEndSignature);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, count);
  put16(directory, count);
  put32(directory, directory_size);
  // Still the directory's start; the write below moves offset_ on to the archive's length.
  put32(directory, static_cast<std::uint32_t>(offset_));
  put16(directory, 0);  // comment
  if (auto written = write_here(directory); !written) return std::unexpected(zip_io_error(written.error().message));
  return offset_;
}

}  // namespace vornakel::local_authoring::archive
