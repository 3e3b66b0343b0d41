/*
 * Produces the raw bytes that the effect tests feed to the validators, all held in std::string so
 * that pieces can be joined with +. The little-endian put functions underlie both the hand-written
 * ZIP archive and the Effekseer data. ZipArchive::build() derives each header field unless an
 * override is set, and zip_of() is its shortcut for plain stored files. libzip_archive() makes
 * deflated archives through a separate library, and the picture functions supply real images to
 * put inside either kind.
 */
#pragma once
// Builders for effect package tests: a ZIP writer whose every header field can be bent, libzip
// as an independent writer, and tiny PNG/WebP pictures.
#include <zip.h>
#include <zlib.h>
#include <webp/encode.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_validation/bytes.hpp"

namespace vornakel::asset_validation::effect_test {

// Appends the low byte first, as ZIP and the Effekseer data need; bits above the lowest 16 are
// dropped.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04, the "PK" mark of a local
// header.
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Overwrites bytes in place, so nothing after them moves and offsets stay valid. Both at and at +
// 1 must lie inside the string.
inline void set16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void set32(std::string& out, std::size_t at, std::uint32_t v) {
  set16(out, at, v & 0xFFFF);
  set16(out, at + 2, v >> 16);
}

// Takes the bytes before compression, which is what a ZIP header's checksum covers.
inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string raw_deflate(std::string_view data) {
  z_stream z{};
  // Window bits of -15 leave out the zlib header and trailer, since a ZIP entry holds a bare
  // deflate stream.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
  // the string is then cut to what was written.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// One file of a hand-built archive. An override changes the header alone and never the data, so a
// test can make the two disagree. crc, flags and declared_size go into the local and the central
// header alike, while the extra field, the comment and the attributes exist in the central one
// only.
struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  // Header fields written as given when set, else derived from the data.
  std::optional<std::uint32_t> external_attributes = {};
  std::optional<std::uint16_t> flags = {};
  std::optional<std::uint32_t> crc = {};
  std::optional<std::uint32_t> declared_size = {};
  std::string central_extra = {};
  std::string central_comment = {};
  std::uint16_t start_disk = 0;
  // The high byte, 3, marks a Unix host, under which the upper half of the external attributes is
  // read as a file mode.
  std::uint16_t version_made_by = 0x031E;  // Unix host
};

// Holds the entries in writing order and the end record's fields; those left unset are worked out
// in build().
struct ZipArchive {
  std::vector<ZipEntry> entries;
  std::string comment;
  // End record overrides.
  std::optional<std::uint16_t> disk, directory_disk, entries_on_disk, total_entries;
  std::optional<std::uint32_t> directory_size, directory_offset;
  // Included in the derived directory_size, so the end record still agrees with the bytes while
  // the entry count does not account for them.
  std::string directory_padding;  // bytes after the last central entry, inside the directory

  // Local headers and data go to out while the central entries collect in a second string, which
  // is appended once the position of the directory is known.
  std::string build() const {
    std::string out;
    std::string directory;
    for (const ZipEntry& e : entries) {
      // Only method 8 compresses. Any other number is written to the headers as given, with the
      // data left as it is.
      const std::string stored = e.method == 8 ? raw_deflate(e.data) : e.data;
      const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
      const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
      const std::uint16_t flags = e.flags.value_or(0x0800);  // UTF-8 names
      // Must be read before the local header is appended, because the central entry points back to
      // that header's first byte.
      const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
      put32(out, 0x04034B50);
      // The fixed date 0x21 is 1 January 1980 in DOS form, so equal input gives equal bytes on
      // each run.
      put16(out, 20), put16(out, flags), put16(out, e.method), put16(out, 0), put16(out, 0x21);
      put32(out, crc), put32(out, static_cast<std::uint32_t>(stored.size())), put32(out, size);
      put16(out, static_cast<std::uint32_t>(e.name.size())), put16(out, 0);
      out += e.name;
      out += stored;

      const bool directory_entry = e.name.ends_with('/');
      // A name ending in a slash gets a directory mode plus the DOS directory bit 0x10; other
      // names get a regular file with mode 0644.
      const std::uint32_t attributes =
          e.external_attributes.value_or(directory_entry ? (0040755u << 16) | 0x10 : 0100644u << 16);
      put32(directory, 0x02014B50);
      put16(directory, e.version_made_by), put16(directory, 20), put16(directory, flags);
      put16(directory, e.method), put16(directory, 0), put16(directory, 0x21);
      put32(directory, crc), put32(directory, static_cast<std::uint32_t>(stored.size())), put32(directory, size);
      put16(directory, static_cast<std::uint32_t>(e.name.size()));
      put16(directory, static_cast<std::uint32_t>(e.central_extra.size()));
      put16(directory, static_cast<std::uint32_t>(e.central_comment.size()));
      put16(directory, e.start_disk), put16(directory, 0), put32(directory, attributes), put32(directory, offset);
      directory += e.name + e.central_extra + e.central_comment;
    }
    directory += directory_padding;
    // Taken before the directory is appended, while the size of out is still the directory's
    // offset.
    const std::uint32_t directory_start = static_cast<std::uint32_t>(out.size());
    out += directory;
    const auto count = static_cast<std::uint16_t>(entries.size());
    put32(out, 0x06054B50);
    put16(out, disk.value_or(0)), put16(out, directory_disk.value_or(0));
    put16(out, entries_on_disk.value_or(count)), put16(out, total_entries.value_or(count));
    put32(out, directory_size.value_or(static_cast<std::uint32_t>(directory.size())));
    put32(out, directory_offset.value_or(directory_start));
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out += comment;
    return out;
  }
};

// Stored entries, in the order given.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  ZipArchive archive;
  // Leaves method at 0, so the sizes in such archives are easy to predict.
  for (const auto& [name, data] : files) archive.entries.push_back({.name = name, .data = data});
  return archive.build();
}

// Deflated entries written by libzip, in the order given.
inline std::string libzip_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close() releases the writer's reference to the source. This extra one keeps the buffer
  // alive so that the finished archive can be read back, and zip_source_free() gives it up at the
  // end.
  zip_source_keep(target);
  zip_t* writer = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : files) {
    // The final 0 tells libzip not to free the data, which still belongs to files. It is read at
    // zip_close(), so it must stay unchanged until then.
    zip_source_t* content = zip_source_buffer(writer, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(writer, name.c_str(), content, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(writer, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // Compression and writing happen here, so the size asked for below is known only after this
  // call.
  zip_close(writer);
  std::string out;
  zip_stat_t stat;
  zip_source_stat(target, &stat);
  zip_source_open(target);
  out.resize(stat.size);
  zip_source_read(target, out.data(), stat.size);
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&error);
  return out;
}

// An 8-bit RGBA PNG of the given size, filled with one colour.
inline std::string png_picture(std::uint32_t width, std::uint32_t height) {
  // PNG stores its numbers with the high byte first, so put32 cannot be used here.
  auto be32 = [](std::uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
    return s;
  };
  // The checksum covers the type and the body but not the length in front of them.
  auto chunk = [&](std::string& out, std::string_view type, std::string_view body) {
    const std::string typed = std::string(type) + std::string(body);
    out += be32(static_cast<std::uint32_t>(body.size())) + typed + be32(crc_of(typed));
  };
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Every row starts with a filter byte, 0 for none, so a 2 x 2 picture has 2 * (1 + 8) = 18 raw
    // bytes.
    raw += '\0';
    for (std::uint32_t x = 0; x < width; ++x) raw += std::string("\x20\x40\x60\xFF", 4);
  }
  std::string compressed(compressBound(raw.size()), '\0');
  uLongf compressed_size = compressed.size();
  // compress2 keeps the zlib header and trailer, which PNG requires, unlike raw_deflate above.
  compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressed_size,
            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  compressed.resize(compressed_size);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  // The length of 5 is given because the literal contains zero bytes and would otherwise end at
  // the first one.
  chunk(out, "IHDR", be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5));
  chunk(out, "IDAT", compressed);
  chunk(out, "IEND", "");
  return out;
}

inline std::string webp_picture(int width, int height) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 0x80);
  std::uint8_t* encoded = nullptr;
  // libwebp allocates the output, so it is copied into the string and then released with WebPFree.
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &encoded);
  std::string out(reinterpret_cast<const char*>(encoded), size);
  WebPFree(encoded);
  return out;
}

// A GIF89a of one pixel.
inline std::string gif_picture() {
  // The explicit 43 keeps the zero bytes inside the literal.
  return std::string(
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
      43);
}

// Runtime data of an Effect resource: "SKFE", the version, then the path lists.
inline std::string effekseer_binary(std::uint32_t version, const std::vector<std::vector<std::u16string>>& lists) {
  // Each list starts with its count, so an empty one is just a zero. A path's length is in 16-bit
  // units and includes the closing zero: tex\a.png has 9 characters, so 10 is written, followed by
  // 20 bytes.
  std::string out = "SKFE";
  put32(out, version);
  for (const auto& list : lists) {
    put32(out, static_cast<std::uint32_t>(list.size()));
    for (const std::u16string& path : list) {
      put32(out, static_cast<std::uint32_t>(path.size() + 1));
      for (const char16_t unit : path) put16(out, unit);
      put16(out, 0);
    }
  }
  return out;
}

// Turns the tests' strings into the Bytes type that the validators take.
inline Bytes bytes(const std::string& s) { return bytes_of(s); }

}  // namespace vornakel::asset_validation::effect_test
