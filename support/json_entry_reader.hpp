#pragma once
// An object's text read one member at a time: each member's value becomes a tree of its own, or
// is entered in turn and read member by member. A check that looks at a large object entry by
// entry (a draft's document held as its text, say) so never holds the whole of it as a tree. The
// members come as the text holds them: in its order, a repeated key as often as it stands.
//
// Read whole, a text gives what parse_json_text gives: the same values and, for a text it
// refuses, the same first refusal at the same position (the depth limit counted alike).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::support {

class JsonEntryReader {
 public:
  // The text is not copied: it must outlive the reader.
  explicit JsonEntryReader(std::string_view text) : reader_(text) {}

  JsonEntryReader(const JsonEntryReader&) = delete;
  JsonEntryReader& operator=(const JsonEntryReader&) = delete;

  // Enters the value that stands next (the whole text first, then the value of the member whose
  // key came last) when it is an object: true once its '{' is taken. False for any other value,
  // with nothing taken: `value` reads it.
  Result<bool, JsonReadError> enter_object();
  // Inside an entered object: the next member's key, its value not yet read; nullopt after the
  // last member, with the object's '}' taken and the object left.
  Result<std::optional<std::string>, JsonReadError> next_key();
  // The value that stands next, read whole.
  Result<Json, JsonReadError> value();
  // Once the outermost value is read or left: only white space may follow.
  Result<void, JsonReadError> end() { return reader_.end(); }

  // The offset in the text of the next byte the reader takes: taken before and after `value`, it
  // bounds the text of the value read (with the white space before it), which reads alone to the
  // same value.
  std::uint64_t offset() const { return reader_.byte_offset(); }

  // How many entered objects are still open.
  std::size_t depth() const { return first_.size(); }

 private:
  // A refusal met inside an entered object, positioned as the whole reader places it.
  JsonReadError inside(JsonReadError error) const;

  JsonTextReader reader_;
  // For each entered object, innermost last: whether its first member is still to come.
  std::vector<bool> first_;
};

}  // namespace vornakel::support
