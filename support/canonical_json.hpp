#pragma once
// The canonical form of a JSON value and the digest that identifies its content: the same
// value gives the same digest whatever key order or spacing its text had.
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace vornakel::support {

// In place: every floating-point zero (also -0.0) becomes +0.0. Nothing else changes: integers
// stay integers, strings are not normalized.
void canonicalize_json_value(Json& value);

// SHA-256 of the compact text of `value` (to_compact_json: no white space, members in byte order
// of their keys, shortest round-trip floats) as 64 lowercase hex digits; the text is streamed
// into the hash, never held whole. Does not canonicalize.
std::string canonical_json_digest(const Json& value);
// The same digest, handing back in `member_text` the compact text of the member `member` of
// `value` (empty when `value` is no object or has no such member): the bytes the hash reads.
std::string canonical_json_digest(const Json& value, std::string_view member, std::string& member_text);

// What a writer that knows a value's form hands the digest below, piece by piece: its text is
// hashed as it is written, with no tree built for it. The writer lays the value out as
// to_compact_json would (members in byte order of their keys, no white space).
class CanonicalTextOut {
 public:
  // Punctuation and other bytes as they stand.
  virtual void raw(std::string_view bytes) = 0;
  // A text as a JSON string, escaped as the compact writer escapes it.
  virtual void string(std::string_view text) = 0;
  // The compact text of a value.
  virtual void value(const Json& value) = 0;

 protected:
  ~CanonicalTextOut() = default;
};

// SHA-256 of the bytes `write` hands its CanonicalTextOut, as 64 lowercase hex digits: equal to
// canonical_json_digest of the value whose compact text they are.
std::string canonical_text_digest(void (*write)(const void* context, CanonicalTextOut& out), const void* context);
template <class Write>
std::string canonical_text_digest(const Write& write) {
  return canonical_text_digest(
      [](const void* context, CanonicalTextOut& out) { (*static_cast<const Write*>(context))(out); }, &write);
}

}  // namespace vornakel::support
