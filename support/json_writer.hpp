#pragma once
// Internals shared by the JSON writers and the canonical digest: an output that collects small
// bits of text up to a fixed size before handing them to a sink, and the compact walk over a tree.
// Callers outside support use json_text.hpp.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "support/json_number_array.hpp"
#include "support/json_text.hpp"

namespace vornakel::support::json_writer_detail {

class ChunkedOutput {
 public:
  // Room that `room` always grants, whatever the chunk size.
  static constexpr std::size_t max_room = 64;
  // A value this short is collected on the stack: answers write many small values one by one,
  // and a chunk taken from the heap for each would cost more than writing it. A longer one moves
  // to a chunk of the full size, with no extra hand-over to the sink.
  static constexpr std::size_t start_size = 256;

  ChunkedOutput(ByteSink& sink, std::size_t limit);
  ChunkedOutput(const ChunkedOutput&) = delete;
  ChunkedOutput& operator=(const ChunkedOutput&) = delete;

  void put(char c) {
    if (cur_ == end_) spill();
    *cur_++ = c;
  }
  // Runs of bytes that do not fit the rest of the chunk go to the sink without being copied.
  void append(std::string_view bytes) {
    if (bytes.size() < static_cast<std::size_t>(end_ - cur_)) {
      std::memcpy(cur_, bytes.data(), bytes.size());
      cur_ += bytes.size();
      return;
    }
    append_long(bytes);
  }
  // At least `n` (at most `max_room`) writable bytes; `advance` hands back the end of what was
  // written there.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) spill();
    return cur_;
  }
  void advance(char* written_end) { cur_ = written_end; }
  // What is free in the chunk now, without handing anything over.
  std::size_t free_space() const { return static_cast<std::size_t>(end_ - cur_); }

  bool failed() const { return !ok_; }
  // Hands over what is pending; reports the first failure of the sink (later writes are dropped).
  Result<void, OsError> flush();

  // Everything written between the two calls is also appended to `into`.
  void begin_capture(std::string& into) {
    capture_ = &into;
    capture_from_ = cur_;
  }
  void end_capture() {
    capture_->append(capture_from_, static_cast<std::size_t>(cur_ - capture_from_));
    capture_ = nullptr;
  }

 private:
  // Makes room: moves from the start buffer to a full chunk the first time, else hands over.
  void spill();
  // Empties the chunk into the sink; after a failure the chunk only collects what is dropped.
  void hand_over();
  void grow();
  bool growable() const { return !buffer_ && limit_ > start_size; }
  void append_long(std::string_view bytes);

  ByteSink& sink_;
  std::size_t limit_;
  char start_[start_size];
  std::unique_ptr<char[]> buffer_;
  char* begin_;
  char* cur_;
  char* end_;
  std::string* capture_ = nullptr;
  const char* capture_from_ = nullptr;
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
