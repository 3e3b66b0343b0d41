// Reading from a JSON value tree, directly or as buffered content.
#include <limits>

#include "protocol/codec/input.hpp"

namespace vornakel::protocol::codec {
namespace {

using Node = TreeInput::Node;
using Form = TreeInput::Form;

// Walks the entries of an object-like node in order.
class EntryCursor {
 public:
  // The node is held by reference and must outlive the cursor. An entry list has no JSON container
  // behind it, so the iterators are set only for the other forms, whose json must be an object
  // because next() asks for keys.
  explicit EntryCursor(const Node& node) : node_(node) {
    if (node_.form != Form::entries) {
      it_ = node_.json->cbegin();
      end_ = node_.json->cend();
    }
  }
  // Returns false at the end and then leaves key and value as they were. The key is a view into
  // the node's own storage, not a copy.
  bool next(std::string_view& key, const Json*& value) {
    if (node_.form == Form::entries) {
      if (index_ >= node_.entries->size()) return false;
      key = (*node_.entries)[index_].first;
      value = (*node_.entries)[index_].second;
      ++index_;
      return true;
    }
    while (it_ != end_) {
      const std::string& k = it_.key();
      const Json* v = &it_.value();
      // Advancing before the filter lets continue move on past the left-out key; k and v refer to
      // the stored entry, not to the iterator, so they stay valid.
      ++it_;
      if (node_.form == Form::object_without && k == node_.without) continue;
      key = k;
      value = v;
      return true;
    }
    return false;
  }

 private:
  const Node& node_;
  // Position in an entry list; the two iterators below do the same work for the other forms.
  std::size_t index_ = 0;
  Json::const_iterator it_{};
  Json::const_iterator end_{};
};

std::size_t element_count(const Node& node) {
  if (node.form == Form::elements) return node.elements->size();
  std::size_t size = node.json->size();
  // Guards the unsigned subtraction: an array of 5 read from 2 has 3 elements, and one read from 7
  // has none instead of a huge wrapped count.
  return node.from < size ? size - node.from : 0;
}

// The index counts from the start of the visible part, so with from at 2, index 0 is the third
// stored element. Nothing is range-checked here; callers stay below element_count().
const Json& element_at(const Node& node, std::size_t index) {
  if (node.form == Form::elements) return *(*node.elements)[index];
  return (*node.json)[node.from + index];
}

// Builds a deep copy that no longer depends on the tree or on the lists the node points to.
Json materialize(const Node& node) {
  switch (node.form) {
    case Form::value: return *node.json;
    case Form::object_without:
    case Form::entries: {
      Json out = Json::object();
      // Entries are assigned by key, so if an entry list repeats a key, its last value wins.
      EntryCursor cursor(node);
      std::string_view key;
      const Json* value = nullptr;
      while (cursor.next(key, value)) out[std::string(key)] = *value;
      return out;
    }
    case Form::array_from:
    case Form::elements: {
      Json out = Json::array();
      std::size_t count = element_count(node);
      for (std::size_t i = 0; i < count; ++i) out.push_back(element_at(node, i));
      return out;
    }
  }
  return Json();
}

class TreeObjectEntries final : public ObjectEntries {
 public:
  // The depth passed in is already that of the children, one more than the object's own, and it is
  // given unchanged to each value's input.
  TreeObjectEntries(const Node& node, TreeMode mode, int depth)
      : cursor_(node), mode_(mode), depth_(depth) {}
  ReadResult<std::optional<std::string_view>> next_key() override {
    std::string_view key;
    if (!cursor_.next(key, value_)) return std::optional<std::string_view>{};
    key_ = key;
    return std::optional<std::string_view>{key};
  }
  // Valid only after next_key() has returned a key, since value_ is null before that. The input
  // lives in input_ and is replaced by the next call, so a caller must finish with one value
  // before asking for another.
  ReadResult<Input*> value() override {
    input_.emplace(*value_, mode_, depth_);
    return &*input_;
  }
  // Nothing has to be consumed, because next_key() already moved the cursor past this entry.
  ReadResult<void> skip_value() override { return {}; }
  ReadResult<void> keep_value() override {
    // Records a pointer to the value, not a copy, so the kept entries are usable only while the
    // tree lives.
    kept_.emplace_back(key_, value_);
    return {};
  }
  const Entries& kept() override { return kept_; }
  int depth() const override { return depth_; }

 private:
  EntryCursor cursor_;
  TreeMode mode_;
  int depth_;
  std::string_view key_;
  const Json* value_ = nullptr;
  std::optional<TreeInput> input_;
  Entries kept_;
};

class TreeArrayElements final : public ArrayElements {
 public:
  TreeArrayElements(const Node& node, TreeMode mode, int depth)
      : node_(node), mode_(mode), depth_(depth), count_(element_count(node)) {}
  // A null pointer marks the end. Each call reuses input_, which ends the life of the previous
  // element's input.
  ReadResult<Input*> next_element() override {
    if (taken_ >= count_) return static_cast<Input*>(nullptr);
    input_.emplace(element_at(node_, taken_++), mode_, depth_);
    return static_cast<Input*>(&*input_);
  }
  std::size_t taken() const { return taken_; }
  std::size_t count() const { return count_; }

 private:
  const Node& node_;
  TreeMode mode_;
  int depth_;
  std::size_t count_;
  std::size_t taken_ = 0;
  std::optional<TreeInput> input_;
};

// Elements left after the shape took what it needs.
ReadResult<void> check_rest(TreeMode mode, std::size_t taken, std::size_t count) {
  // With 2 taken out of 5 this is an error in either mode; only the wording differs, and both
  // report the full count of 5.
  if (taken >= count) return {};
  if (mode == TreeMode::direct) {
    return std::unexpected(invalid_length(count, "fewer elements in array"));
  }
  return std::unexpected(invalid_length(count, elements_in_sequence(taken)));
}

}  // namespace

// Only the address of the value is stored, so the tree has to outlive this input.
TreeInput::TreeInput(const Json& value, TreeMode mode, int depth)
    : node_{Form::value, &value, {}, 0, nullptr, nullptr}, mode_(mode), depth_(depth) {}

TreeInput::TreeInput(Node node, TreeMode mode, int depth)
    : node_(node), mode_(mode), depth_(depth) {}

// The result points at the caller's list, which must stay alive and unchanged while it is read.
// Such input is always in buffered mode.
TreeInput TreeInput::entries(const Entries& entries, int depth) {
  Node node;
  node.form = Form::entries;
  node.entries = &entries;
  return TreeInput(node, TreeMode::buffered, depth);
}

bool TreeInput::is_object() const {
  switch (node_.form) {
    case Form::value: return node_.json->is_object();
    case Form::object_without:
    case Form::entries: return true;
    default: return false;
  }
}

bool TreeInput::is_array() const {
  switch (node_.form) {
    case Form::value: return node_.json->is_array();
    case Form::array_from:
    case Form::elements: return true;
    default: return false;
  }
}

// Only a plain value is described from its JSON; the other forms are reported by shape, as a map
// or a sequence.
ReadError TreeInput::wrong_kind(std::string_view expected) const {
  if (node_.form == Form::value) return invalid_type_of(*node_.json, expected);
  return invalid_type(is_object() ? "map" : "sequence", expected);
}

ReadResult<void> TreeInput::enter() const {
  // The deepest container accepted sits at depth_limit - 2, so its children are still below the
  // limit. Nothing is counted here: callers pass depth_ + 1 to the children themselves.
  if (depth_ + 1 >= depth_limit) return std::unexpected(plain_error(recursion_limit_text));
  return {};
}

ReadResult<void> TreeInput::read_record(const RecordInfo& info, void* record) {
  if (is_object()) {
    TRY(enter());
    TreeObjectEntries map(node_, mode_, depth_ + 1);
    return read_record_entries(info, map, record, false);
  }
  // The positional form is open only to records that allow it; for others an array is reported as
  // the wrong kind.
  if (is_array() && info.has_array_form()) {
    TRY(enter());
    TreeArrayElements seq(node_, mode_, depth_ + 1);
    TRY(read_record_elements(info, seq, record));
    // Checked last, because only the finished reader knows how many elements the record took.
    return check_rest(mode_, seq.taken(), seq.count());
  }
  return std::unexpected(wrong_kind(info.expecting()));
}

ReadResult<std::size_t> TreeInput::read_variant_index(
    const Json& value, const std::vector<std::string_view>& names,
    const std::string& index_expecting) const {
  if (const std::string* name = support::json_string(value)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *name) return i;
    }
    return std::unexpected(unknown_variant(*name, names));
  }
  // Buffered content also names a variant by its position.
  if (mode_ == TreeMode::buffered && value.is_number_unsigned()) {
    auto index = value.get_ref<const Json::number_unsigned_t&>();
    // Compared at full width before the cast, so a large number cannot be narrowed into a valid
    // index. With 3 names, 2 is accepted and 3 is an invalid value.
    if (index < names.size()) return static_cast<std::size_t>(index);
    return std::unexpected(invalid_value(describe_found(value), index_expecting));
  }
  return std::unexpected(invalid_type_of(value, "variant identifier"));
}

ReadResult<std::size_t> TreeInput::read_unit_enum(const EnumInfo& info) {
  if (node_.form == Form::value && node_.json->is_string()) {
    const auto& name = node_.json->get_ref<const std::string&>();
    if (auto index = info.find(name)) return *index;
    return std::unexpected(unknown_variant(name, info.names));
  }
  if (!is_object()) return std::unexpected(wrong_kind("string or map"));
  EntryCursor cursor(node_);
  std::string_view key;
  const Json* value = nullptr;
  std::string_view extra_key;
  const Json* extra_value = nullptr;
  // Exactly one key is required: the first call fails on an empty map, and the second succeeds
  // only if there is another key.
  if (!cursor.next(key, value) || cursor.next(extra_key, extra_value)) {
    return std::unexpected(invalid_value("map", "map with a single key"));
  }
  // The name is checked before the value that came with it.
  auto index = info.find(key);
  if (!index) return std::unexpected(unknown_variant(key, info.names));
  if (value->is_null()) return *index;
  if (mode_ == TreeMode::buffered && value->is_object() && value->empty()) return *index;
  return std::unexpected(invalid_type_of(*value, "unit"));
}

// Splits the tag from the rest, resolves it to a variant index, then hands the rest to the
// variant's reader as buffered content. The tag may stand anywhere in an object but must come
// first in an array.
ReadResult<void> TreeInput::read_tagged(const TaggedInfo& info, void* out) {
  std::size_t index = 0;
  if (is_object()) {
    TRY(enter());
    EntryCursor cursor(node_);
    std::string_view key;
    const Json* value = nullptr;
    bool tagged = false;
    Entries rest;
    while (cursor.next(key, value)) {
      if (key != info.tag) {
        // Entries around the tag keep their order: with tag "t", {"x":1,"t":"b","y":2} leaves x
        // and y for the variant.
        rest.emplace_back(key, value);
        continue;
      }
      // The scan runs on after the tag is found so that a repeat is caught, before its value is
      // looked at.
      if (tagged) return std::unexpected(duplicate_field(info.tag));
      tagged = true;
      index = TRY(read_variant_index(*value, info.names, info.index_expecting()));
    }
    if (!tagged) return std::unexpected(missing_field(info.tag));
    // The payload points into the local rest, so the variant must be read completely before this
    // function returns.
    TreeInput payload = TreeInput::entries(rest, depth_ + 1);
    return info.read_variant(info, index, payload, out);
  }
  if (is_array()) {
    TRY(enter());
    std::size_t count = element_count(node_);
    // Must precede the reserve below, where count - 1 would wrap for an empty array.
    if (count == 0) return std::unexpected(missing_field(info.tag));
    index = TRY(read_variant_index(element_at(node_, 0), info.names, info.index_expecting()));
    std::vector<const Json*> rest;
    rest.reserve(count - 1);
    for (std::size_t i = 1; i < count; ++i) rest.push_back(&element_at(node_, i));
    Node node;
    node.form = Form::elements;
    node.elements = &rest;
    TreeInput payload(node, TreeMode::buffered, depth_ + 1);
    return info.read_variant(info, index, payload, out);
  }
  return std::unexpected(wrong_kind(info.expecting()));
}

ReadResult<std::string> TreeInput::read_string() {
  if (node_.form == Form::value && node_.json->is_string()) {
    return node_.json->get_ref<const std::string&>();
  }
  return std::unexpected(wrong_kind("a string"));
}

ReadResult<bool> TreeInput::read_bool() {
  if (node_.form == Form::value && node_.json->is_boolean()) {
    return node_.json->get_ref<const Json::boolean_t&>();
  }
  return std::unexpected(wrong_kind("a boolean"));
}

ReadResult<std::uint64_t> TreeInput::read_unsigned(std::uint64_t max, std::string_view expected) {
  if (node_.form == Form::value) {
    const Json& v = *node_.json;
    // Any integer is of the kind; a negative one or one above `max` is a value outside it.
    if (v.is_number_integer()) {
      const std::optional<std::uint64_t> n = support::json_u64(v);
      if (n && *n <= max) return *n;
      return std::unexpected(invalid_value(describe_found(v), expected));
    }
  }
  return std::unexpected(wrong_kind(expected));
}

ReadResult<std::int64_t> TreeInput::read_i64() {
  if (node_.form == Form::value) {
    const Json& v = *node_.json;
    // Tested first because is_number_integer() also holds for unsigned numbers;
    // 9223372036854775808 would otherwise pass without a range check.
    if (v.is_number_unsigned()) {
      auto n = v.get_ref<const Json::number_unsigned_t&>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(n);
      }
      return std::unexpected(invalid_value(describe_found(v), "i64"));
    }
    if (v.is_number_integer()) return v.get_ref<const Json::number_integer_t&>();
  }
  return std::unexpected(wrong_kind("i64"));
}

ReadResult<double> TreeInput::read_f64() {
  if (node_.form == Form::value) {
    if (auto number = support::json_number(*node_.json)) return *number;
  }
  return std::unexpected(wrong_kind("f64"));
}

// A value other than null gives false, not an error, and the input can still be read as something
// else.
ReadResult<bool> TreeInput::take_null() {
  return node_.form == Form::value && node_.json->is_null();
}

// Each child lives for one call of the callback, which must not keep it. The first error stops the
// loop, with earlier elements already handed over.
ReadResult<void> TreeInput::read_list(ReadResult<void> (*element)(Input&, void*), void* list) {
  if (!is_array()) return std::unexpected(wrong_kind("a sequence"));
  TRY(enter());
  std::size_t count = element_count(node_);
  for (std::size_t i = 0; i < count; ++i) {
    TreeInput child(element_at(node_, i), mode_, depth_ + 1);
    TRY(element(child, list));
  }
  return {};
}

ReadResult<void> TreeInput::read_map(ReadResult<void> (*entry)(std::string key, Input& value, void* map),
                                     void* map) {
  if (!is_object()) return std::unexpected(wrong_kind("a map"));
  TRY(enter());
  EntryCursor cursor(node_);
  std::string_view key;
  const Json* value = nullptr;
  // Keys repeated in an entry list reach the callback each time; how they combine is its decision.
  while (cursor.next(key, value)) {
    TreeInput child(*value, mode_, depth_ + 1);
    TRY(entry(std::string(key), child, map));
  }
  return {};
}

ReadResult<void> TreeInput::read_numbers(std::span<double> out) {
  std::string expecting = "an array of length " + std::to_string(out.size());
  if (!is_array()) return std::unexpected(wrong_kind(expecting));
  std::size_t count = element_count(node_);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Here i equals the number of elements present: for 3 wanted and 2 given, the error reports
    // length 2, and the first two slots of out are already written.
    if (i >= count) return std::unexpected(invalid_length(i, expecting));
    TreeInput child(element_at(node_, i), mode_, depth_ + 1);
    out[i] = TRY(child.read_f64());
  }
  return check_rest(mode_, out.size(), count);
}

ReadResult<Json> TreeInput::read_json_value() { return materialize(node_); }

ReadResult<Json> TreeInput::read_json_object() {
  if (!is_object()) return std::unexpected(wrong_kind("a map"));
  return materialize(node_);
}

ReadResult<Json> TreeInput::read_buffered() { return materialize(node_); }

}  // namespace vornakel::protocol::codec
