// The JSON text writers (declared in json_text.hpp).
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/block_text.hpp"
#include "support/json_number_array.hpp"
#include "support/json_compact_texts.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/json_words.hpp"
#include "support/json_writer.hpp"
#include "support/ascii.hpp"

namespace vornakel::support {

namespace {


// The escape for a byte that cannot stand in a string as it is (control, quote, backslash).
std::string_view escape_of(unsigned char c, char (&buf)[6]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default:
      buf[0] = '\\';
      buf[1] = 'u';
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = kLowerHexDigits[c >> 4];
      buf[5] = kLowerHexDigits[c & 0xF];
      return std::string_view(buf, 6);
  }
}

constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

namespace {

// The float's text (see append_json_float) at `p`; at most 32 bytes. Returns its end.
char* write_json_float(char* p, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  if (value == 0.0) {
    if (std::signbit(value)) *p++ = '-';
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  // Shortest round-trip digits in the form d[.ddd]e±x.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t pos = 0;
  if (sci[0] == '-') {
    *p++ = '-';
    pos = 1;
  }
  const std::size_t e = sci.find('e');
  char digits[24];  // at most 17 significant digits
  std::size_t length = 0;
  for (std::size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digits[length++] = sci[i];
  int exp10 = 0;  // value = d.ddd * 10^exp10
  const char* exp_begin = sci.data() + e + 1;
  if (*exp_begin == '+') ++exp_begin;
  std::from_chars(exp_begin, sci.data() + sci.size(), exp10);
  const int point = exp10 + 1;  // digits before the decimal point
  const auto copy = [&](std::size_t from, std::size_t count) {
    std::memcpy(p, digits + from, count);
    p += count;
  };
  if (point > 16 || point <= -5) {
    *p++ = digits[0];
    if (length > 1) {
      *p++ = '.';
      copy(1, length - 1);
    }
    *p++ = 'e';
    *p++ = exp10 < 0 ? '-' : '+';
    p = std::to_chars(p, p + 8, exp10 < 0 ? -exp10 : exp10).ptr;
  } else if (point <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = point; i < 0; ++i) *p++ = '0';
    copy(0, length);
  } else if (point >= static_cast<int>(length)) {
    copy(0, length);
    for (std::size_t i = length; i < static_cast<std::size_t>(point); ++i) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else {
    copy(0, static_cast<std::size_t>(point));
    *p++ = '.';
    copy(static_cast<std::size_t>(point), length - static_cast<std::size_t>(point));
  }
  return p;
}

// A number, null or boolean at `p` (at most 32 bytes); strings and containers write nothing.
char* write_json_scalar(char* p, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      std::memcpy(p, "null", 4);
      return p + 4;
    case Json::value_t::boolean:
      if (*value.get_ptr<const bool*>()) {
        std::memcpy(p, "true", 4);
        return p + 4;
      }
      std::memcpy(p, "false", 5);
      return p + 5;
    case Json::value_t::number_unsigned: return std::to_chars(p, p + 32, *value.get_ptr<const std::uint64_t*>()).ptr;
    case Json::value_t::number_integer: return std::to_chars(p, p + 32, *value.get_ptr<const std::int64_t*>()).ptr;
    case Json::value_t::number_float: return write_json_float(p, *value.get_ptr<const double*>());
    default: return p;
  }
}

}  // namespace

namespace json_writer_detail {
namespace {

void write_scalar(const Json& value, ChunkedOutput& out) {
  char* at = out.room(32);
  out.advance(write_json_scalar(at, value));
}

}  // namespace
}  // namespace json_writer_detail

void append_json_float(std::string& out, double value) {
  char buf[32];
  out.append(buf, write_json_float(buf, value));
}

std::string format_json_float(double value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

void append_json_scalar(std::string& out, const Json& value) {
  char buf[32];
  out.append(buf, write_json_scalar(buf, value));
}

namespace json_writer_detail {

ChunkedOutput::ChunkedOutput(ByteSink& sink, std::size_t limit)
    : sink_(sink), limit_(std::max(limit, max_room)), begin_(start_), cur_(start_),
      end_(start_ + std::min(limit_, start_size)) {}

void ChunkedOutput::grow() {
  buffer_.reset(new char[limit_]);
  const std::size_t used = static_cast<std::size_t>(cur_ - begin_);
  std::memcpy(buffer_.get(), begin_, used);
  if (capture_ != nullptr) capture_from_ = buffer_.get() + (capture_from_ - begin_);
  begin_ = buffer_.get();
  cur_ = begin_ + used;
  end_ = begin_ + limit_;
}

void ChunkedOutput::spill() {
  if (growable())
    grow();
  else
    hand_over();
}

void ChunkedOutput::hand_over() {
  if (capture_ != nullptr) {
    capture_->append(capture_from_, static_cast<std::size_t>(cur_ - capture_from_));
    capture_from_ = begin_;
  }
  const std::string_view pending(begin_, static_cast<std::size_t>(cur_ - begin_));
  cur_ = begin_;
  if (!ok_ || pending.empty()) return;
  if (auto r = sink_.write(pending); !r) {
    ok_ = false;
    failure_ = r.error();
  }
}

Result<void, OsError> ChunkedOutput::flush() {
  hand_over();
  if (!ok_) return std::unexpected(failure_);
  return {};
}

void ChunkedOutput::append_long(std::string_view bytes) {
  if (growable()) {
    grow();
    if (bytes.size() < free_space()) {
      std::memcpy(cur_, bytes.data(), bytes.size());
      cur_ += bytes.size();
      return;
    }
  }
  hand_over();
  if (bytes.size() < limit_) {
    std::memcpy(cur_, bytes.data(), bytes.size());
    cur_ += bytes.size();
    return;
  }
  if (capture_ != nullptr) capture_->append(bytes);
  if (!ok_) return;
  if (auto r = sink_.write(bytes); !r) {
    ok_ = false;
    failure_ = r.error();
  }
}

namespace {

// Whether any of the eight bytes needs an escape: below 0x20, a quote or a backslash.
constexpr bool word_needs_escape(std::uint64_t x) { return json_words::escape_marks(x) != 0; }

// The index of the first byte that needs an escape, or `size`.
std::size_t find_escape(const char* text, std::size_t size) {
  std::size_t i = 0;
  std::uint64_t word;
  for (; i + 8 <= size; i += 8) {
    std::memcpy(&word, text + i, 8);
    if (word_needs_escape(word)) break;
  }
  // Past the whole words of a text of one word or more, the text's last word (overlapping the
  // ones already looked at) clears the rest at once.
  if (i + 8 > size && size >= 8 && i < size) {
    std::memcpy(&word, text + size - 8, 8);
    if (!word_needs_escape(word)) return size;
  }
  for (; i < size; ++i)
    if (needs_escape(static_cast<unsigned char>(text[i]))) return i;
  return size;
}

// The escape's length less the one byte it stands for, byte by byte.
constexpr std::size_t escape_growth(unsigned char c) {
  if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return 1;
  return c < 0x20 ? 5 : 0;
}

}  // namespace

void write_string(std::string_view text, ChunkedOutput& out) {
  out.put('"');
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = start + find_escape(data + start, size - start);
    if (at > start) out.append(std::string_view(data + start, at - start));
    if (at == size) break;
    char buf[6];
    out.append(escape_of(static_cast<unsigned char>(data[at]), buf));
    start = at + 1;
  }
  out.put('"');
}

void write_number_array(const NumberArrayView& array, ChunkedOutput& out, const std::string* line_start) {
  if (array.size == 0) {
    out.append("[]");
    return;
  }
  // Elements are gathered into runs so the output sees a few large appends.
  std::string run = "[";
  for (std::size_t i = 0; i < array.size; ++i) {
    if (i > 0) run.push_back(',');
    if (line_start) run.append(*line_start);
    array.append_element(run, i);
    if (run.size() >= 4096) {
      out.append(run);
      if (out.failed()) return;
      run.clear();
    }
  }
  if (line_start) run.append(line_start->data(), line_start->size() - 2);
  run.push_back(']');
  out.append(run);
}

void write_compact_of_pretty(std::string_view pretty, ChunkedOutput& out);

void write_compact(const Json& value, ChunkedOutput& out) {
  if (out.failed()) return;
  switch (value.type()) {
    case Json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const Json& element : *value.get_ptr<const Json::array_t*>()) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        write_compact(element, out);
      }
      out.put(']');
      break;
    }
    case Json::value_t::object: {
      out.put('{');
      bool first = true;
      for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) {
        if (out.failed()) return;
        if (!first) out.put(',');
        first = false;
        write_string(key, out);
        out.put(':');
        write_compact(member, out);
      }
      out.put('}');
      break;
    }
    case Json::value_t::string:
      write_string(*value.get_ptr<const std::string*>(), out);
      break;
    case Json::value_t::binary:
      if (const auto array = json_number_array(value)) {
        write_number_array(*array, out, nullptr);
        break;
      }
      if (const auto compact = json_compact_kept_text(value)) {
        out.append(*compact);
        break;
      }
      if (const auto kept = json_kept_text(value)) {
        write_compact_of_pretty(kept->text, out);
        break;
      }
      out.append("null");
      break;
    case Json::value_t::discarded:
      out.append("null");
      break;
    default:
      write_scalar(value, out);
  }
}

// A value in the file layout written compact: the layout puts white space only outside strings
// (a line feed and indentation before a member or element, a space after a key's colon), and a
// string holds no raw line feed, so dropping every space and line feed met outside strings gives
// the compact writer's bytes.
namespace {

// Past the white space the file layout puts between tokens: line feeds and the indentation after
// them (eight spaces at a time), or the one space after a colon.
const char* skip_layout_space(const char* p, const char* const end) {
  constexpr std::uint64_t spaces = 0x2020202020202020ULL;
  for (;;) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (const std::uint64_t other = word ^ spaces; other != 0) {
          p += std::countr_zero(other) / 8;  // the first byte that is not a space
          break;
        }
      }
    }
    while (p < end && *p == ' ') ++p;
    if (p == end || *p != '\n') return p;
    ++p;
  }
}

}  // namespace

void write_compact_of_pretty(std::string_view pretty, ChunkedOutput& out) {
  const char* p = pretty.data();
  const char* const end = p + pretty.size();
  const char* run = p;
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      ++p;
      for (;;) {  // to the closing quote, over escapes
        p += find_escape(p, static_cast<std::size_t>(end - p));
        if (p >= end) break;
        if (*p++ == '"') break;
        if (p < end) ++p;  // the escaped byte
      }
      continue;
    }
    if (c != ' ' && c != '\n') {
      ++p;
      continue;
    }
    if (p > run) out.append(std::string_view(run, static_cast<std::size_t>(p - run)));
    p = skip_layout_space(p, end);
    run = p;
  }
  if (p > run) out.append(std::string_view(run, static_cast<std::size_t>(p - run)));
}

}  // namespace json_writer_detail

void append_json_string(std::string& out, std::string_view text) {
  const char* data = text.data();
  std::size_t at = json_writer_detail::find_escape(data, text.size());
  if (at == text.size()) {
    // Most texts need no escape: quotes and text go in with one growth of the string.
    const std::size_t old_size = out.size();
    out.resize(old_size + text.size() + 2);
    char* quoted = out.data() + old_size;
    quoted[0] = '"';
    if (!text.empty()) std::memcpy(quoted + 1, data, text.size());
    quoted[text.size() + 1] = '"';
    return;
  }
  out.push_back('"');
  std::size_t start = 0;
  char buf[6];
  for (;;) {
    out.append(data + start, at - start);
    if (at == text.size()) break;
    out.append(escape_of(static_cast<unsigned char>(data[at]), buf));
    start = at + 1;
    at = start + json_writer_detail::find_escape(data + start, text.size() - start);
  }
  out.push_back('"');
}

using json_words::control_bytes, json_words::ones, json_words::quote_bytes;

// A compact JSON text has a quote every few bytes, so the escapes are counted eight bytes at a
// time rather than looked for one by one: quotes and backslashes grow by one byte each; a word
// with a control byte, which such a text holds only as an escape, is counted byte by byte.
std::size_t json_quoted_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  const char* data = text.data();
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t word = json_words::load_word(data + at);
    if (control_bytes(word) != 0) {
      for (std::size_t k = 0; k < 8; ++k) size += json_writer_detail::escape_growth(static_cast<unsigned char>(data[at + k]));
      continue;
    }
    size += static_cast<std::size_t>(((quote_bytes(word) >> 7) * ones) >> 56);
  }
  for (; at < text.size(); ++at) size += json_writer_detail::escape_growth(static_cast<unsigned char>(data[at]));
  return size;
}

// Eight bytes at a time as json_quoted_size counts them. A word with quotes or backslashes goes
// out in runs, each stored as a whole word from where the run starts (the bytes past the run are
// written over by what follows) and ended by a backslash before the quote or backslash that
// starts the next run.
char* write_json_string_inside(std::string_view text, char* out) {
  static_assert(std::endian::native == std::endian::little, "the runs of a word are its low bytes first");
  const char* data = text.data();
  char buf[6];
  const auto bytes_one_by_one = [&](std::size_t from, std::size_t to) {
    for (; from < to; ++from) {
      const auto c = static_cast<unsigned char>(data[from]);
      if (!needs_escape(c)) {
        *out++ = data[from];
        continue;
      }
      const std::string_view escape = escape_of(c, buf);
      std::memcpy(out, escape.data(), escape.size());
      out += escape.size();
    }
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    const std::uint64_t word = json_words::load_word(data + at);
    if (control_bytes(word) != 0) {
      bytes_one_by_one(at, at + 8);
      continue;
    }
    std::size_t from = 0;  // the word's bytes already out
    for (std::uint64_t marked = quote_bytes(word); marked != 0; marked &= marked - 1) {
      const auto next = static_cast<std::size_t>(std::countr_zero(marked)) >> 3;
      const std::uint64_t run = word >> (8 * from);
      std::memcpy(out, &run, 8);
      out += next - from;
      *out++ = '\\';
      from = next;
    }
    const std::uint64_t run = word >> (8 * from);
    std::memcpy(out, &run, 8);
    out += 8 - from;
  }
  bytes_one_by_one(at, text.size());
  return out;
}

namespace {

using json_writer_detail::ChunkedOutput;

constexpr std::string_view spaces =
    "                                                                "
    "                                                                ";

void put_spaces(ChunkedOutput& out, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, spaces.size());
    out.append(spaces.substr(0, n));
    count -= n;
  }
}

// A line feed and two spaces per level (after a comma when `comma`), in one piece.
void indent(ChunkedOutput& out, std::size_t depth, bool comma = false) {
  const std::size_t size = 2 * depth + 2;
  if (size <= ChunkedOutput::max_room) {
    char* at = out.room(size);
    if (comma) *at++ = ',';
    *at++ = '\n';
    std::memset(at, ' ', 2 * depth);
    out.advance(at + 2 * depth);
    return;
  }
  if (comma) out.put(',');
  out.put('\n');
  put_spaces(out, 2 * depth);
}

// A member's line break, indentation and key, after a comma unless it is the first.
void put_member_key(ChunkedOutput& out, std::string_view key, std::size_t depth, bool& first) {
  indent(out, depth, !first);
  first = false;
  json_writer_detail::write_string(key, out);
  out.append(": ");
}

// The options of one pretty walk.
struct PrettyWalk {
  ChunkedOutput& out;
  JsonTextCapture* capture = nullptr;
  std::span<const JsonEntryTextsUse> entry_texts = {};
};

void write_pretty_value(const Json& value, PrettyWalk& walk, std::size_t depth);
void write_moved(const JsonPrettyText& written, std::size_t to, ChunkedOutput& out);
void write_with_entry_texts(const Json& value, std::size_t& texts_depth, JsonEntryTexts::Collections& collections,
                            const JsonEntryTexts* first, PrettyWalk& walk, std::size_t depth);
void write_with_stable_texts(const Json& value, JsonStableTexts& texts, PrettyWalk& walk, std::size_t depth);

void write_node(const Json& value, PrettyWalk& walk, std::size_t depth) {
  for (const JsonEntryTextsUse& use : walk.entry_texts) {
    if (&value != use.value) continue;
    if (use.texts != nullptr && value.is_object()) {
      if (use.second)
        write_with_entry_texts(value, use.texts->second_depth, use.texts->second_members, use.texts, walk, depth);
      else
        write_with_entry_texts(value, use.texts->depth, use.texts->members, nullptr, walk, depth);
      return;
    }
    if (use.stable != nullptr && (value.is_object() || value.is_array()) && !value.empty()) {
      write_with_stable_texts(value, *use.stable, walk, depth);
      return;
    }
  }
  write_pretty_value(value, walk, depth);
}

// The bytes of the kept collection texts that the walk writes `value` through, if any.
std::size_t kept_text_size(const Json& value, const PrettyWalk& walk) {
  std::size_t size = 0;
  for (const JsonEntryTextsUse& use : walk.entry_texts)
    if (&value == use.value && use.texts != nullptr)
      for (const auto& [key, collection] : use.texts->members) size += collection.text.size();
  return size;
}

void write_pretty(const Json& value, PrettyWalk& walk, std::size_t depth) {
  JsonTextCapture* capture = walk.capture;
  if (capture != nullptr && &value == capture->value && !capture->found) {
    capture->found = true;
    capture->depth = depth;
    // A document written through kept texts is mostly their bytes: its copy is sized for them
    // once, where growing it step by step would take and free ever larger blocks.
    if (const std::size_t kept = kept_text_size(value, walk); kept > 0)
      capture->text.reserve(capture->text.size() + kept + kept / 16);
    walk.out.begin_capture(capture->text);
    write_node(value, walk, depth);
    walk.out.end_capture();
    return;
  }
  write_node(value, walk, depth);
}

constexpr std::size_t file_chunk = 8192;

// `"key": value` of one entry written afresh at `depth`, appended to `into`.
// A value written afresh at `depth`, appended to `into`.
void append_pretty(std::string& into, const Json& value, JsonTextCapture* capture, std::size_t depth,
                   std::span<const JsonEntryTextsUse> entry_texts = {}) {
  StringByteSink sink(into);
  ChunkedOutput own(sink, 4096);
  PrettyWalk walk{own, capture, entry_texts};
  write_pretty(value, walk, depth);
  (void)own.flush();
}

void append_fresh_entry(std::string& into, const std::string& key, const Json& entry, JsonTextCapture* capture,
                        std::size_t depth) {
  append_json_string(into, key);
  into.append(": ");
  append_pretty(into, entry, capture, depth);
}

void put_entry_break(std::string& into, bool first, std::size_t depth) {
  if (!first) into.push_back(',');
  into.push_back('\n');
  into.append(2 * depth, ' ');
}

void close_collection(std::string& into, std::size_t depth) {
  into.push_back('\n');
  into.append(2 * depth, ' ');
  into.push_back('}');
}

// Room a collection's text is given beyond its length, so that entries written again a little
// longer (a renamed object, say) are patched in place rather than moving the whole text.
std::size_t patch_room(std::size_t length) { return length / 64 + 4096; }

// The collection (a member at `depth`) written afresh into `kept`. Built in blocks and copied
// out once with room for patches: a collection of megabytes grown in one piece would hold up to
// twice its length from then on, and three times that while it doubles.
void fill_collection(JsonEntryTexts::Collection& kept, const Json::object_t& entries, JsonTextCapture* capture,
                     std::size_t depth) {
  std::string().swap(kept.text);
  kept.entries.clear();
  kept.forgotten.clear();
  kept.entries.reserve(entries.size());
  BlockText text;
  std::string piece;
  text.push_back('{');
  bool first = true;
  for (const auto& [key, entry] : entries) {
    piece.clear();
    put_entry_break(piece, first, depth + 1);
    first = false;
    const std::size_t begin = text.size() + piece.size();
    append_fresh_entry(piece, key, entry, capture, depth + 1);
    text.append(piece);
    kept.entries.push_back({key, begin, text.size()});
  }
  piece.clear();
  close_collection(piece, depth);
  text.append(piece);
  kept.text.reserve(text.size() + patch_room(text.size()));
  text.move_to(kept.text);
}

// At most this many forgotten entries are written again in place; each moves the text after it.
constexpr std::size_t kMostEntriesPatched = 16;

// The few forgotten entries that the kept text and the object both hold (changed entries, none
// added or removed) written again where they stand, so that a collection of megabytes is not
// copied for one changed entry: the text refresh_collection would make. False, with `kept` left
// as it was, when that is not the case.
bool patch_collection(JsonEntryTexts::Collection& kept, const Json::object_t& entries, JsonTextCapture* capture,
                      std::size_t depth) {
  if (kept.forgotten.size() > kMostEntriesPatched || kept.entries.empty() || kept.entries.size() != entries.size())
    return false;
  struct Patch {
    std::size_t index;
    const Json* value;
  };
  std::vector<Patch> patches;
  for (const std::string& key : kept.forgotten) {
    const auto at = std::lower_bound(kept.entries.begin(), kept.entries.end(), key,
                                     [](const JsonEntryTexts::Entry& entry, const std::string& k) { return entry.key < k; });
    const bool in_text = at != kept.entries.end() && at->key == key;
    const auto found = entries.find(key);
    if (!in_text && found == entries.end()) continue;  // gone from both: nothing to write
    if (!in_text || found == entries.end()) return false;
    patches.push_back({static_cast<std::size_t>(at - kept.entries.begin()), &found->second});
  }
  // From the last to the first, so that the places of those before stay as they are.
  for (auto patch = patches.rbegin(); patch != patches.rend(); ++patch) {
    JsonEntryTexts::Entry& entry = kept.entries[patch->index];
    std::string fresh;
    append_fresh_entry(fresh, entry.key, *patch->value, capture, depth + 1);
    const std::size_t length = kept.text.size() - (entry.end - entry.begin) + fresh.size();
    if (length > kept.text.capacity()) {
      // Moved to a text of its new length with room again, not to one of twice its room.
      std::string grown;
      grown.reserve(length + patch_room(length));
      grown.append(kept.text);
      kept.text = std::move(grown);
    }
    kept.text.replace(entry.begin, entry.end - entry.begin, fresh);
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(fresh.size()) - static_cast<std::ptrdiff_t>(entry.end - entry.begin);
    entry.end = entry.begin + fresh.size();
    for (std::size_t i = patch->index + 1; i < kept.entries.size(); ++i) {
      kept.entries[i].begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kept.entries[i].begin) + moved);
      kept.entries[i].end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kept.entries[i].end) + moved);
    }
  }
  kept.forgotten.clear();
  return true;
}

// The collection from its kept text with the forgotten entries written again; false when the
// entries then are not as many as the object's (the caller writes it afresh).
bool refresh_collection(JsonEntryTexts::Collection& kept, const Json::object_t& entries, JsonTextCapture* capture,
                        std::size_t depth) {
  if (kept.forgotten.empty()) return !kept.entries.empty() && kept.entries.size() == entries.size();
  if (patch_collection(kept, entries, capture, depth)) return true;
  JsonEntryTexts::Collection next;
  next.entries.reserve(entries.size());
  next.text.reserve(kept.text.size() + 4096);
  next.text.push_back('{');
  bool first = true;
  auto old = kept.entries.begin();
  auto gone = kept.forgotten.begin();
  while (old != kept.entries.end() || gone != kept.forgotten.end()) {
    if (old != kept.entries.end() && (gone == kept.forgotten.end() || old->key < *gone)) {
      put_entry_break(next.text, first, depth + 1);
      first = false;
      const std::size_t begin = next.text.size();
      next.text.append(kept.text, old->begin, old->end - old->begin);
      next.entries.push_back({std::move(old->key), begin, next.text.size()});
      ++old;
      continue;
    }
    const std::string& key = *gone;
    if (old != kept.entries.end() && old->key == key) ++old;  // its old text goes
    if (const auto found = entries.find(key); found != entries.end()) {
      put_entry_break(next.text, first, depth + 1);
      first = false;
      const std::size_t begin = next.text.size();
      append_fresh_entry(next.text, key, found->second, capture, depth + 1);
      next.entries.push_back({key, begin, next.text.size()});
    }
    ++gone;
  }
  if (next.entries.empty() || next.entries.size() != entries.size()) return false;
  close_collection(next.text, depth);
  kept = std::move(next);
  return true;
}

// The element's stamp: the compact text of the stamp members, in their order; empty (never
// matched) for an element that is no object or lacks one of them.
std::string element_stamp(const Json& element, const std::vector<std::string>& members) {
  std::string stamp;
  if (!element.is_object() || members.empty()) return stamp;
  StringByteSink sink(stamp);
  ChunkedOutput out(sink, 256);
  for (const std::string& name : members) {
    const Json* member = json_member(element, name);
    if (member == nullptr) return {};
    json_writer_detail::write_compact(*member, out);
    out.put(';');
  }
  (void)out.flush();
  return stamp;
}

void write_with_stable_texts(const Json& value, JsonStableTexts& texts, PrettyWalk& walk, std::size_t depth) {
  ChunkedOutput& out = walk.out;
  if (texts.depth != depth) {
    texts.clear();
    texts.depth = depth;
  }
  std::vector<JsonStableTexts::Kept> next;
  next.reserve(value.size());
  auto kept = texts.kept.begin();
  // One entry from its kept text or written again.
  auto write_one = [&](const Json& entry, std::string stamp, bool found) {
    std::string text;
    if (found)
      text = std::move(kept->text);
    else
      append_pretty(text, entry, walk.capture, depth + 1, walk.entry_texts);
    out.append(text);
    next.push_back({std::move(stamp), std::move(text)});
  };
  bool first = true;
  if (value.is_object()) {
    out.put('{');
    for (const auto& [key, entry] : *value.get_ptr<const Json::object_t*>()) {
      if (out.failed()) return;
      put_member_key(out, key, depth + 1, first);
      while (kept != texts.kept.end() && kept->stamp < key) ++kept;
      const bool found = kept != texts.kept.end() && kept->stamp == key;
      write_one(entry, key, found);
      if (found) ++kept;
    }
    indent(out, depth);
    out.put('}');
  } else {
    out.put('[');
    for (const Json& element : *value.get_ptr<const Json::array_t*>()) {
      if (out.failed()) return;
      indent(out, depth + 1, !first);
      first = false;
      std::string stamp = element_stamp(element, texts.stamp_members);
      const bool found = !stamp.empty() && kept != texts.kept.end() && kept->stamp == stamp;
      write_one(element, std::move(stamp), found);
      if (kept != texts.kept.end()) ++kept;
    }
    indent(out, depth);
    out.put(']');
  }
  texts.kept = std::move(next);
}

// `collections`, at `texts_depth`, are the texts written through; `first`, for a write through
// the second collections, the texts whose first collections, where they stand for the object's,
// are written moved in place of a second text (which is then not kept).
void write_with_entry_texts(const Json& value, std::size_t& texts_depth, JsonEntryTexts::Collections& collections,
                            const JsonEntryTexts* first, PrettyWalk& walk, std::size_t depth) {
  ChunkedOutput& out = walk.out;
  const Json::object_t& members = *value.get_ptr<const Json::object_t*>();
  if (texts_depth != depth) {
    collections.clear();
    texts_depth = depth;
  }
  if (members.empty()) {
    collections.clear();
    out.append("{}");
    return;
  }
  // A value to capture inside the object is reached only by writing its entries.
  const bool may_move = first != nullptr && (walk.capture == nullptr || walk.capture->found);
  out.put('{');
  bool first_member = true;
  auto kept = collections.begin();
  for (const auto& [key, member] : members) {
    if (out.failed()) return;
    put_member_key(out, key, depth + 1, first_member);
    while (kept != collections.end() && kept->first < key) kept = collections.erase(kept);
    if (!member.is_object() || member.empty()) {
      if (kept != collections.end() && kept->first == key) kept = collections.erase(kept);
      write_pretty(member, walk, depth + 1);
      continue;
    }
    // Where the first texts stand for the collection, it is their text moved to this depth as it
    // goes out: keeping a second copy of megabytes for one more file would save only the moving.
    if (may_move) {
      const JsonEntryTexts::Collection* standing = kept_collection_text(*first, key, member);
      if (standing != nullptr && !standing->entries.empty()) {
        if (kept != collections.end() && kept->first == key) kept = collections.erase(kept);
        write_moved({standing->text, first->depth + 1}, depth + 1, out);
        continue;
      }
    }
    if (kept == collections.end() || kept->first != key) kept = collections.emplace_hint(kept, key, JsonEntryTexts::Collection{});
    const Json::object_t& entries = *member.get_ptr<const Json::object_t*>();
    if (!refresh_collection(kept->second, entries, walk.capture, depth + 1))
      fill_collection(kept->second, entries, walk.capture, depth + 1);
    out.append(kept->second.text);
    ++kept;
  }
  collections.erase(kept, collections.end());
  indent(out, depth);
  out.put('}');
}

void write_pretty_value(const Json& value, PrettyWalk& walk, std::size_t depth) {
  ChunkedOutput& out = walk.out;
  if (out.failed()) return;
  switch (value.type()) {
    case Json::value_t::array: {
      const Json::array_t& elements = *value.get_ptr<const Json::array_t*>();
      if (elements.empty()) {
        out.append("[]");
        return;
      }
      out.put('[');
      bool first = true;
      for (const Json& element : elements) {
        if (out.failed()) return;
        indent(out, depth + 1, !first);
        first = false;
        write_pretty(element, walk, depth + 1);
      }
      indent(out, depth);
      out.put(']');
      return;
    }
    case Json::value_t::binary:
      if (const auto array = json_number_array(value)) {
        std::string line_start = "\n";
        line_start.append(2 * (depth + 1), ' ');
        json_writer_detail::write_number_array(*array, out, &line_start);
        return;
      }
      if (json_compact_kept_text(value)) {
        // Laid out from the tree it reads back to; one that does not read back is written as null.
        Json tree;
        const auto read = json_kept_text_tree(value, tree);
        write_pretty(read ? **read : Json(), walk, depth);
        return;
      }
      if (const auto kept = json_kept_text(value)) {
        if (kept->depth == depth)
          out.append(kept->text);
        else
          write_moved(*kept, depth, out);
        return;
      }
      json_writer_detail::write_compact(value, out);
      return;
    case Json::value_t::object: {
      const Json::object_t& members = *value.get_ptr<const Json::object_t*>();
      if (members.empty()) {
        out.append("{}");
        return;
      }
      out.put('{');
      bool first = true;
      for (const auto& [key, member] : members) {
        if (out.failed()) return;
        put_member_key(out, key, depth + 1, first);
        write_pretty(member, walk, depth + 1);
      }
      indent(out, depth);
      out.put('}');
      return;
    }
    case Json::value_t::string:
      json_writer_detail::write_string(*value.get_ptr<const std::string*>(), out);
      return;
    case Json::value_t::discarded:
      out.append("null");
      return;
    default:
      json_writer_detail::write_scalar(value, out);
  }
}

// Text written at `from` depth, placed at `to`: two spaces per level more or fewer after each
// line feed.
void write_moved(const JsonPrettyText& written, std::size_t to, ChunkedOutput& out) {
  std::string_view text = written.text;
  const std::size_t drop = written.depth > to ? 2 * (written.depth - to) : 0;
  const std::size_t add = to > written.depth ? 2 * (to - written.depth) : 0;
  for (;;) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.append(text.substr(0, feed + 1));
    text.remove_prefix(feed + 1);
    std::size_t skipped = 0;
    while (skipped < drop && skipped < text.size() && text[skipped] == ' ') ++skipped;
    text.remove_prefix(skipped);
    put_spaces(out, add);
  }
}

}  // namespace


namespace {

class BlockTextSink final : public ByteSink {
 public:
  explicit BlockTextSink(BlockText& out) : out_(out) {}
  Result<void, OsError> write(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  BlockText& out_;
};

class BytesSink final : public ByteSink {
 public:
  explicit BytesSink(std::vector<std::uint8_t>& out) : out_(out) {}
  Result<void, OsError> write(std::string_view bytes) override {
    // As bytes of the vector's own type, so the insert is one copy rather than a loop of casts.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    out_.insert(out_.end(), data, data + bytes.size());
    return {};
  }

 private:
  std::vector<std::uint8_t>& out_;
};

class CountingSink final : public ByteSink {
 public:
  Result<void, OsError> write(std::string_view bytes) override {
    size += bytes.size();
    return {};
  }
  std::size_t size = 0;
};

// The object at `depth` with each collection that `texts` stands for copied from its kept text.
void write_with_current_texts(const Json::object_t& members, const JsonEntryTexts& texts, ChunkedOutput& out,
                              std::size_t depth) {
  PrettyWalk walk{out};
  out.put('{');
  bool first = true;
  for (const auto& [key, member] : members) {
    put_member_key(out, key, depth + 1, first);
    const JsonEntryTexts::Collection* kept = member.empty() ? nullptr : kept_collection_text(texts, key, member);
    if (kept != nullptr)
      out.append(kept->text);
    else
      write_pretty(member, walk, depth + 1);
  }
  indent(out, depth);
  out.put('}');
}

}  // namespace

Json json_kept_text_of(const Json& value, std::size_t depth, const JsonEntryTexts& texts) {
  const Json::object_t* members = value.get_ptr<const Json::object_t*>();
  if (members == nullptr || members->empty() || texts.depth != depth) return json_kept_text_of(value, depth);
  // Sized first (a long kept text only counted, not copied), then made in one piece of that
  // size: nothing to grow or shrink afterwards.
  CountingSink counter;
  {
    ChunkedOutput out(counter, file_chunk);
    write_with_current_texts(*members, texts, out, depth);
    (void)out.flush();
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(counter.size);
  BytesSink sink(bytes);
  ChunkedOutput out(sink, file_chunk);
  write_with_current_texts(*members, texts, out, depth);
  (void)out.flush();  // a sink in memory never fails
  return json_kept_text_of_bytes(std::move(bytes), depth);
}

Json json_kept_text_of(const Json& value, std::size_t depth, JsonEntryTexts* texts) {
  // Written in blocks and copied out once at its length: grown in one piece it would hold up to
  // twice its length, and its exact copy beside that.
  BlockText text;
  BlockTextSink sink(text);
  const JsonEntryTextsUse uses[] = {{&value, texts}};
  {
    ChunkedOutput out(sink, file_chunk);
    PrettyWalk walk{out, nullptr, texts != nullptr ? std::span<const JsonEntryTextsUse>(uses) : std::span<const JsonEntryTextsUse>()};
    write_pretty(value, walk, depth);
    (void)out.flush();  // a sink in memory never fails
  }
  return json_kept_text_of_bytes(text.take(), depth);
}

Result<void, OsError> write_pretty_json(const Json& value, ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  PrettyWalk walk{out};
  write_pretty(value, walk, 0);
  return out.flush();
}

std::string to_pretty_json(const Json& value) {
  std::string text;
  StringByteSink sink(text);
  (void)write_pretty_json(value, sink);
  return text;
}

void JsonEntryTexts::forget(std::string_view member, std::string_view key) {
  for (Collections* collections : {&members, &second_members})
    if (const auto found = collections->find(member); found != collections->end()) found->second.forgotten.emplace(key);
}

void JsonEntryTexts::forget_member(std::string_view member) {
  for (Collections* collections : {&members, &second_members})
    if (const auto found = collections->find(member); found != collections->end()) collections->erase(found);
}

void JsonEntryTexts::forget_rewritten(const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten) {
  for (Collections* collections : {&members, &second_members})
    for (auto collection = collections->begin(); collection != collections->end();) {
      const auto found = rewritten.find(collection->first);
      if (found == rewritten.end()) {
        collection = collections->erase(collection);  // not an object on both sides: written afresh
        continue;
      }
      collection->second.forgotten.insert(found->second.begin(), found->second.end());
      ++collection;
    }
}

Result<void, OsError> write_pretty_json_object_in_order(std::span<const JsonMemberRef> members, ByteSink& sink,
                                                        JsonTextCapture* capture,
                                                        std::span<const JsonEntryTextsUse> entry_texts) {
  ChunkedOutput out(sink, file_chunk);
  if (members.empty()) {
    out.append("{}");
    return out.flush();
  }
  PrettyWalk walk{out, capture, entry_texts};
  out.put('{');
  bool first = true;
  for (const auto& member : members) {
    put_member_key(out, member.key, 1, first);
    if (member.written != nullptr) {
      write_moved(*member.written, 1, out);
    } else if (member.value == nullptr) {
      out.append("null");
    } else {
      write_pretty(*member.value, walk, 1);
    }
  }
  indent(out, 0);
  out.put('}');
  return out.flush();
}

void fill_entry_texts(std::span<const JsonEntryTextsUse> uses, std::size_t depth) {
  CountingSink dropped;
  for (const JsonEntryTextsUse& use : uses) {
    if (use.value == nullptr) continue;
    ChunkedOutput out(dropped, file_chunk);
    PrettyWalk walk{out, nullptr, std::span(&use, 1)};
    write_pretty(*use.value, walk, depth);
    (void)out.flush();
  }
}

Result<void, OsError> write_compact_json(const Json& value, ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  json_writer_detail::write_compact(value, out);
  return out.flush();
}

std::string to_compact_json(const Json& value) {
  std::string text;
  StringByteSink sink(text);
  (void)write_compact_json(value, sink);
  return text;
}

Result<void, OsError> write_compact_json_of_pretty(std::string_view pretty, ByteSink& sink) {
  ChunkedOutput out(sink, file_chunk);
  json_writer_detail::write_compact_of_pretty(pretty, out);
  return out.flush();
}

namespace {

// A kept collection with forgotten entries, written compact: the entries not forgotten from their
// kept texts, the forgotten ones that `entries` holds from the tree, in key order (as the pretty
// writer refreshes it).
void write_compact_refreshed(const JsonEntryTexts::Collection& kept, const Json::object_t& entries, ChunkedOutput& out) {
  out.put('{');
  bool first = true;
  const auto comma = [&] {
    if (!first) out.put(',');
    first = false;
  };
  auto old = kept.entries.begin();
  auto gone = kept.forgotten.begin();
  while (old != kept.entries.end() || gone != kept.forgotten.end()) {
    if (old != kept.entries.end() && (gone == kept.forgotten.end() || old->key < *gone)) {
      comma();
      json_writer_detail::write_compact_of_pretty(std::string_view(kept.text).substr(old->begin, old->end - old->begin), out);
      ++old;
      continue;
    }
    const std::string& key = *gone;
    if (old != kept.entries.end() && old->key == key) ++old;  // its old text goes
    if (const auto found = entries.find(key); found != entries.end()) {
      comma();
      json_writer_detail::write_string(key, out);
      out.put(':');
      json_writer_detail::write_compact(found->second, out);
    }
    ++gone;
  }
  out.put('}');
}

}  // namespace

Result<void, OsError> write_compact_json_with_texts(const Json& object, const JsonEntryTexts& texts, ByteSink& sink) {
  const Json::object_t* members = object.get_ptr<const Json::object_t*>();
  if (members == nullptr) return write_compact_json(object, sink);
  ChunkedOutput out(sink, file_chunk);
  out.put('{');
  bool first = true;
  for (const auto& [key, member] : *members) {
    if (out.failed()) break;
    if (!first) out.put(',');
    first = false;
    json_writer_detail::write_string(key, out);
    out.put(':');
    if (const JsonEntryTexts::Collection* kept = kept_collection_text(texts, key, member))
      json_writer_detail::write_compact_of_pretty(kept->text, out);
    else if (const JsonEntryTexts::Collection* refreshed = refreshed_collection_text(texts, key, member))
      write_compact_refreshed(*refreshed, *member.get_ptr<const Json::object_t*>(), out);
    else
      json_writer_detail::write_compact(member, out);
  }
  out.put('}');
  return out.flush();
}

const JsonEntryTexts::Collection* kept_collection_text(const JsonEntryTexts& texts, std::string_view member,
                                                       const Json& entries) {
  const auto kept = texts.members.find(member);
  if (kept == texts.members.end() || !kept->second.forgotten.empty() || !entries.is_object() ||
      kept->second.entries.size() != entries.size())
    return nullptr;
  return &kept->second;
}

const JsonEntryTexts::Collection* refreshed_collection_text(const JsonEntryTexts& texts, std::string_view member,
                                                            const Json& entries) {
  const auto kept = texts.members.find(member);
  if (kept == texts.members.end() || kept->second.forgotten.empty() || !entries.is_object()) return nullptr;
  const JsonEntryTexts::Collection& collection = kept->second;
  std::size_t count = 0;
  for (const JsonEntryTexts::Entry& entry : collection.entries)
    if (!collection.forgotten.contains(entry.key)) ++count;
  for (const std::string& key : collection.forgotten)
    if (entries.contains(key)) ++count;
  return count != 0 && count == entries.size() ? &collection : nullptr;
}

}  // namespace vornakel::support
