// Writes the C++ source of one of the tables of files the program carries, its entries sorted
// by path for an exact-match lookup:
//   frontend  the front end (desktop/frontend_files.hpp): every file Brotli-compressed
//             (quality 11, 22-bit window), with the content-security-policy hash of every script
//   guide     the MCP guide's Markdown files (local_authoring/mcp/guide_files.hpp), stored as
//             they are, since they are read as text in place
//
//   embed_files frontend|guide OUTPUT.cpp TABLE_PATH=FILE|@LIST ...
// where LIST is a file of TABLE_PATH=FILE lines (the bundler's output).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace {

// Turns a list of path and file pairs into one generated C++ source that holds the files' bytes as
// constant arrays. main expands the arguments, fills one Entry per pair, sorts them by path,
// refuses repeats and hands the sorted vector to frontend_table or guide_table. Both builders name
// each array by its position in that vector, so the order must be settled before either runs. The
// text is put together in memory, written under a temporary name and renamed to the output after
// the write succeeds.
struct Entry {
  std::string path;
  std::string stored;
  std::string script_hash;  // empty unless the file is a script
};

// Binary mode keeps line endings as they are, so stored sizes and script hashes match the file on
// disk. An empty file gives an empty string and true.
bool read_file(const std::string& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::string& input, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  // Brotli reports a bound of 0 when the worst case does not fit in size_t, so a size is worked
  // out here instead.
  if (size == 0) size = input.size() + 1024;
  out.resize(size);
  // size goes in as the room available in out and comes back as the number of bytes written, which
  // is why out is resized a second time below.
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// Takes the uncompressed text, because a browser checks the hash against the decoded script. The
// single quotes are part of the policy's hash syntax and must stay in the result.
std::string script_hash(const std::string& content) {
  vornakel::support::Sha256 hash;
  hash.update(content);
  const auto digest = hash.finish();
  return "'sha256-" + vornakel::support::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + "'";
}

// Escapes the quote and the backslash alone, so a"b is written as "a\"b". Other bytes pass through
// unchanged, so the text must hold no line break.
void append_string_literal(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_stored_arrays(std::string& out, const std::vector<Entry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "constexpr unsigned char stored_" + std::to_string(i) + "[] = {";
    for (std::size_t j = 0; j < entries[i].stored.size(); ++j) {
      if (j % 24 == 0) out += "\n ";
      // char may be signed: without the cast, byte 233 would be printed as -23, which an unsigned
      // char initialiser in braces does not accept.
      out += std::to_string(static_cast<unsigned char>(entries[i].stored[j]));
      out += ',';
    }
    out += "\n};\n";
  }
}

// Must be given the same vector as append_stored_arrays, since stored_0, stored_1 and so on are
// matched to paths by index alone. Lengths come from sizeof, so they cannot disagree with the
// arrays.
void append_entries(std::string& out, std::string_view entry_type, const std::vector<Entry>& entries) {
  out += "\nconstexpr " + std::string(entry_type) + " entries[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "    {";
    append_string_literal(out, entries[i].path);
    out += ", {stored_" + std::to_string(i) + ", sizeof stored_" + std::to_string(i) + "}},\n";
  }
  out += "};\n";
}

std::string frontend_table(const std::vector<Entry>& entries) {
  std::vector<std::string> hashes;
  for (const auto& entry : entries) {
    if (!entry.script_hash.empty()) hashes.push_back(entry.script_hash);
  }
  // The hashes get an order of their own, so renaming a script's table path does not move its hash
  // in the list.
  std::sort(hashes.begin(), hashes.end());

  std::string out;
  out += "// Written by embed_files at build time.\n#include \"desktop/frontend_files.hpp\"\n\n";
  out += "namespace vornakel::desktop {\n\nnamespace {\n\n";
  append_stored_arrays(out, entries);
  append_entries(out, "FrontendFileEntry", entries);
  out += "\nconstexpr std::string_view hashes[] = {\n";
  for (const auto& hash : hashes) {
    out += "    ";
    append_string_literal(out, hash);
    out += ",\n";
  }
  // C++ has no zero-length arrays, so a table without scripts gets one empty element. The record's
  // span is given the real count, 0, and does not show it.
  if (hashes.empty()) out += "    {},\n";
  out += "};\n\n}  // namespace\n\n";
  out += "const EmbeddedFilesRecord& embedded_frontend_files() {\n";
  out += "  static const EmbeddedFilesRecord record{entries, std::span<const std::string_view>(hashes, " +
         std::to_string(hashes.size()) + ")};\n  return record;\n}\n\n}  // namespace vornakel::desktop\n";
  return out;
}

std::string guide_table(const std::vector<Entry>& entries) {
  std::string out;
  out += "// Written by embed_files at build time.\n#include \"local_authoring/mcp/guide_files.hpp\"\n\n";
  out += "namespace vornakel::local_authoring::mcp {\n\nnamespace {\n\n";
  append_stored_arrays(out, entries);
  append_entries(out, "GuideFileEntry", entries);
  out += "\n}  // namespace\n\n";
  out += "std::span<const GuideFileEntry> embedded_guide_files() { return entries; }\n\n";
  out += "}  // namespace vornakel::local_authoring::mcp\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Asking for three arguments also guarantees that argv[2], the output name, exists. With fewer,
  // table stays empty and fails the test below.
  const std::string_view table = argc >= 3 ? std::string_view(argv[1]) : std::string_view();
  if (table != "frontend" && table != "guide") {
    std::fprintf(stderr, "usage: embed_files frontend|guide OUTPUT.cpp TABLE_PATH=FILE ...\n");
    return 2;
  }
  const bool compressed = table == "frontend";
  std::vector<std::string> args;
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with('@')) {
      args.emplace_back(arg);
      continue;
    }
    // The pairs of a list file are added where the @ argument stood, and its blank lines are
    // skipped.
    std::ifstream list{std::string(arg.substr(1))};
    if (!list) {
      std::fprintf(stderr, "embed_files: cannot read %s\n", argv[i]);
      return 1;
    }
    for (std::string line; std::getline(list, line);) {
      if (!line.empty()) args.push_back(line);
    }
  }
  std::vector<Entry> entries;
  for (const std::string& given : args) {
    const std::string_view arg = given;
    const std::size_t eq = arg.find('=');
    // The split is at the first '=', so the file name may contain one but the table path may not:
    // "/a.js=out/x=1.js" gives /a.js and out/x=1.js.
    if (eq == std::string_view::npos || arg.empty() || arg[0] != '/') {
      std::fprintf(stderr, "embed_files: bad entry %s\n", given.c_str());
      return 2;
    }
    Entry entry;
    entry.path = std::string(arg.substr(0, eq));
    std::string content;
    if (!read_file(std::string(arg.substr(eq + 1)), content)) {
      std::fprintf(stderr, "embed_files: cannot read %s\n", given.c_str());
      return 1;
    }
    if (!compressed) {
      entry.stored = std::move(content);
    } else if (!compress(content, entry.stored)) {
      std::fprintf(stderr, "embed_files: cannot compress %s\n", given.c_str());
      return 1;
    } else if (entry.path.ends_with(".js")) {
      // content is still whole here, since compress only reads it; just the uncompressed branch
      // moves it away.
      entry.script_hash = script_hash(content);
    }
    entries.push_back(std::move(entry));
  }
  // Sorting serves the lookup and also puts equal paths side by side, so the loop below finds
  // repeats by comparing neighbours.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].path == entries[i - 1].path) {
      std::fprintf(stderr, "embed_files: %s given twice\n", entries[i].path.c_str());
      return 2;
    }
  }
  const std::string out = compressed ? frontend_table(entries) : guide_table(entries);

  const std::string output = argv[2];
  const std::string temporary = output + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out;
    // Flushing brings out errors still held back by buffering, and it fails as well when the file
    // could not be opened. The block then closes the file before the rename.
    if (!file.flush()) {
      std::fprintf(stderr, "embed_files: cannot write %s\n", output.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "embed_files: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
