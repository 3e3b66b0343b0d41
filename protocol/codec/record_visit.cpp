// The record logic shared by every road: object form by field name, array form by position,
// and the flattened part that takes the entries the own fields leave.
#include <vector>

#include "protocol/codec/input.hpp"

namespace vornakel::protocol::codec {
namespace {

// Must run after the last key of the object, because only then is kept() complete.
ReadResult<void> read_flattened(const RecordInfo& info, ObjectEntries& map, void* record) {
  const Entries& kept = map.kept();
  if (info.flatten.kind == FlattenInfo::Kind::extras) {
    // Every entry left over, kept with its value; a repeated key keeps the last value.
    Json& extras = *info.flatten.extras(record);
    // Starting from an empty object drops what the member held before and leaves `{}` when no
    // entry was left over.
    extras = Json::object();
    for (const auto& [key, value] : kept) extras[std::string(key)] = *value;
    return {};
  }
  if (info.flatten.kind == FlattenInfo::Kind::value) {
    TreeInput entries = TreeInput::entries(kept, map.depth());
    return info.flatten.read(entries, record);
  }
  const RecordInfo& part = *info.flatten.record();
  // The flattened record sees the set-aside entries as an object of its own (buffered).
  class KeptAccess final : public ObjectEntries {
   public:
    // Only a reference to the entries is held, so the outer map must stay alive and unchanged
    // while the part is read.
    KeptAccess(const Entries& entries, int depth) : entries_(entries), depth_(depth) {}
    ReadResult<std::optional<std::string_view>> next_key() override {
      if (next_ >= entries_.size()) return std::optional<std::string_view>{};
      current_ = next_++;
      return std::optional<std::string_view>{entries_[current_].first};
    }
    ReadResult<Input*> value() override {
      input_.emplace(*entries_[current_].second, TreeMode::buffered, depth_);
      return &*input_;
    }
    // Nothing has to be passed over: next_key has already moved the cursor, and the value is a
    // finished tree.
    ReadResult<void> skip_value() override { return {}; }
    ReadResult<void> keep_value() override {
      // Copies just the key view and the pointer, which lets a flattened part have a flattened
      // part of its own without copying trees.
      kept_.push_back(entries_[current_]);
      return {};
    }
    const Entries& kept() override { return kept_; }
    int depth() const override { return depth_; }

   private:
    const Entries& entries_;
    int depth_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
    std::optional<TreeInput> input_;
    Entries kept_;
  };
  KeptAccess access(kept, map.depth());
  // With `true`, a key the part does not know is skipped even if the part refuses unknown keys,
  // since it may belong to nobody but the outer object.
  return read_record_entries(part, access, info.flatten.member(record), true);
}

}  // namespace

ReadResult<void> read_record_entries(const RecordInfo& info, ObjectEntries& map, void* record,
                                  bool flattened_part) {
  std::vector<bool> given(info.fields.size(), false);
  const bool has_flatten = info.flatten.kind != FlattenInfo::Kind::none;
  for (;;) {
    auto key = TRY(map.next_key());
    if (!key) break;
    auto index = info.find(*key);
    if (!index) {
      // Tested before the refusal, so `UnknownKeys::refuse` has no effect on a record with a
      // flattened part: its unknown keys are set aside instead.
      if (has_flatten) {
        TRY(map.keep_value());
      } else if (info.unknown == UnknownKeys::refuse && !flattened_part) {
        return std::unexpected(unknown_field(*key, info.names));
      } else {
        TRY(map.skip_value());
      }
      continue;
    }
    const FieldInfo& field = info.fields[*index];
    // Decided before the second value is looked at.
    if (given[*index]) return std::unexpected(duplicate_field(field.name));
    given[*index] = true;
    Input* value = TRY(map.value());
    TRY(field.read(*value, record));
  }
  // Only required fields are reported. A field with any other presence is left as the record held
  // it before the read.
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    if (!given[i] && info.fields[i].presence == Presence::required) {
      return std::unexpected(missing_field(info.fields[i].name));
    }
  }
  if (has_flatten) TRY(read_flattened(info, map, record));
  return {};
}

// Elements are matched to fields by order alone. Elements beyond the last field stay unread for
// the caller that closes the array, and the flattened part is not filled in this form.
ReadResult<void> read_record_elements(const RecordInfo& info, ArrayElements& seq, void* record) {
  for (std::size_t i = 0; i < info.fields.size(); ++i) {
    const FieldInfo& field = info.fields[i];
    Input* element = TRY(seq.next_element());
    if (!element) {
      // The loop goes on after the end of the array, so next_element must keep answering nullptr,
      // and a later field that needs an element still fails.
      if (field.presence == Presence::defaulted || field.presence == Presence::defaulted_not_null) {
        continue;
      }
      // `i` equals the number of elements read: one element for three required fields gives
      // "invalid length 1".
      return std::unexpected(invalid_length(i, info.expecting_elements()));
    }
    TRY(field.read(*element, record));
  }
  if (info.mark_array_form != nullptr) info.mark_array_form(record);
  return {};
}

}  // namespace vornakel::protocol::codec
