/*
 * Turns a request path into the decoded bytes of an embedded file. serve() builds a table key with
 * frontend_request_key and tries it and its fallbacks through load_file, which finds the entry by
 * binary search and hands its stored bytes to brotli_decode. Nothing is cached, so each lookup
 * that hits decodes again. The search depends on the table being sorted by path.
 */
#include "desktop/frontend_files.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "support/percent_encoding.hpp"

namespace vornakel::desktop {


std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const unsigned char> stored) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  // This starting value only lets the loop be entered.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const std::size_t used = out.size();
    // At least 4096 bytes of room are added each round and larger buffers double: 0 grows to 4096,
    // 4096 to 8192, 10000 to 20000.
    out.resize(std::max<std::size_t>(used * 2, used + 4096));
    std::size_t available_out = out.size() - used;
    std::uint8_t* next_out = out.data() + used;
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    // The unused tail is cut off, so out.size() is the count of decoded bytes when the next round
    // begins. A cut-off stream asks for more input, which ends the loop and is refused below.
    out.resize(out.size() - available_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  // A stream with bytes after its end is not one complete stream either.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> FrontendFileProvider::load_file(std::string_view path) const {
  const auto found = std::lower_bound(record_.entries.begin(), record_.entries.end(), path,
                                      [](const FrontendFileEntry& entry, std::string_view key) { return entry.path < key; });
  // lower_bound gives the first path not less than the key, which may be a different one.
  if (found == record_.entries.end() || found->path != path) return std::nullopt;
  return brotli_decode(found->stored);
}

std::vector<CspHashEntry> FrontendFileProvider::page_csp_hashes(std::string_view) const {
  std::vector<CspHashEntry> hashes;
  for (std::string_view source : record_.script_hashes) hashes.push_back({CspHashKind::script, source});
  return hashes;
}

std::string frontend_request_key(std::string_view request_path) {
  // Runs before decoding, so an encoded slash at the end is not removed here.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string decoded = support::percent_decode_lenient(request_path);
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return "/index.html";
  std::string key;
  std::size_t start = 0;
  // The extra pass at i == rest.size() adds the last segment. Empty segments stay: "a\b" becomes
  // "/a/b" and "a//b" becomes "/a//b".
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/' || rest[i] == '\\') {
      key += '/';
      key.append(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return key;
}

std::optional<FrontendFileProvider::Served> FrontendFileProvider::serve(std::string_view request_path) const {
  const std::string key = frontend_request_key(request_path);
  // For "/help" the order is "/help", "/help.html", "/help/index.html", "/index.html". An entry
  // that fails to decode falls through to the next candidate like a missing one.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = load_file(candidate)) return Served{std::move(candidate), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace vornakel::desktop
