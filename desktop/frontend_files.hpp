#pragma once
// The front end carried inside the program: every page, script, style and schema file,
// Brotli-compressed at build time, looked up by exact path and decoded on every request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornakel::desktop {

struct FrontendFileEntry {
  std::string_view path;  // "/…", compared byte for byte
  std::span<const unsigned char> stored;  // one complete Brotli stream
};

enum class CspHashKind { script, style };

struct CspHashEntry {
  CspHashKind kind;
  std::string_view source;  // "'sha256-…'"
};

// The table and what is known of its pages. Entries stand sorted by path.
struct EmbeddedFilesRecord {
  std::span<const FrontendFileEntry> entries;
  // The hashes of every script file's decoded bytes, sorted; they hold for every page.
  std::span<const std::string_view> script_hashes;
};

// The program's own copy of the table, written by the build.
const EmbeddedFilesRecord& embedded_frontend_files();

class FrontendFileProvider {
 public:
  explicit FrontendFileProvider(EmbeddedFilesRecord record) : record_(record) {}

  // The decoded bytes of the file with exactly this path; nothing for an unknown path or a
  // stream that does not decode.
  std::optional<std::vector<std::uint8_t>> load_file(std::string_view path) const;
  // The hashes for a page's policy: the global ones (no page has hashes of its own).
  std::vector<CspHashEntry> page_csp_hashes(std::string_view page_path) const;

  // What the shell serves for a request path: the table key built from it, tried as it is,
  // with ".html", with "/index.html" and finally as "/index.html"; the key that hit and the
  // file, or nothing.
  struct Served {
    std::string key;
    std::vector<std::uint8_t> bytes;
  };
  std::optional<Served> serve(std::string_view request_path) const;

 private:
  EmbeddedFilesRecord record_;
};

// A request path as a table key: a trailing "/" removed, percent-decoded, the leading "/"
// removed, empty becoming "index.html", the segments (split at "/" and "\") joined with "/"
// behind a leading "/".
std::string frontend_request_key(std::string_view request_path);

// Decodes one complete Brotli stream; nothing when it is not one.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const unsigned char> stored);

}  // namespace vornakel::desktop
