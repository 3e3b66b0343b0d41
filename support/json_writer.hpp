#pragma once
// Internals shared by the JSON writers and the canonical digest: an output that collects small
// bits of text up to a fixed size before handing them to a sink, and the compact walk over a tree.
// Callers outside support use json_text.hpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_number_array.hpp"
#include "support/json_text.hpp"

namespace vornakel::support::json_writer_detail {

class ChunkedOutput {
 public:
  ChunkedOutput(ByteSink& sink, std::size_t limit) : sink_(sink), limit_(limit) { pending_.reserve(limit); }
  void put(char c) {
    if (!ok_) return;
    pending_.push_back(c);
    if (pending_.size() >= limit_) (void)flush();
  }
  // Runs of bytes that do not fit the rest of the chunk go to the sink without being copied.
  void append(std::string_view bytes);
  bool failed() const { return !ok_; }
  // Hands over what is pending; reports the first failure of the sink (later writes are dropped).
  Result<void, OsError> flush();

 private:
  ByteSink& sink_;
  std::size_t limit_;
  std::string pending_;
  bool ok_ = true;
  OsError failure_;
};

// A quoted, escaped text, written as runs of unescaped bytes and single escapes.
void write_string(std::string_view text, ChunkedOutput& out);
void write_compact(const Json& value, ChunkedOutput& out);
// A typed number array as the ordinary array's text: compact, or with each element after
// `line_start` (a line break and the element's indentation; the closing bracket goes one level
// out) in the file layout.
void write_number_array(const NumberArrayView& array, ChunkedOutput& out, const std::string* line_start);

}  // namespace vornakel::support::json_writer_detail
