/*
 * Keeps three process-wide lists of table pointers, one for each kind of table, and checks single
 * tables for contradictions in their declaration. Tables enter through the register functions, and
 * the registered functions hand out a copy of a list taken under the mutex. The lists hold bare
 * pointers and nothing is ever removed, so a registered table has to outlive every reader. The
 * check functions return their findings as text, so one call can report several problems.
 */
#include "protocol/codec/descriptors.hpp"

#include <mutex>
#include <set>

#include "protocol/codec/input.hpp"

namespace vornakel::protocol::codec {
namespace {

// Scans in declared order, so a name declared twice resolves to its first position.
std::optional<std::size_t> find_name(const std::vector<std::string_view>& names,
                                     std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() == key.size() && names[i] == key) return i;
  }
  return std::nullopt;
}

// Tables are built when first described, on whichever thread needs one first.
std::mutex& registry_mutex() {
  // A function-local static is constructed on the first call, so a table registered while another
  // source file's statics are being initialised still finds a ready mutex.
  static std::mutex mutex;
  return mutex;
}

// Each T gets its own list, because each instantiation has its own static. Hold registry_mutex for
// as long as the returned reference is in use.
template <class T>
std::vector<const T*>& registry() {
  static std::vector<const T*> entries;
  return entries;
}

template <class T>
std::vector<const T*> registered() {
  link_declared_tables();
  std::lock_guard lock(registry_mutex());
  // The copy is made before the lock is released, so a caller can walk it while other threads
  // register more tables.
  return registry<T>();
}

// Appends without looking for duplicates: the same pointer registered twice is listed twice.
template <class T>
void add_to_registry(const T* info) {
  std::lock_guard lock(registry_mutex());
  registry<T>().push_back(info);
}

void check_names(const std::vector<std::string_view>& names, const std::string& owner,
                 std::string_view what, std::vector<std::string>& problems) {
  std::set<std::string_view> seen;
  for (auto name : names) {
    if (name.empty()) problems.push_back(owner + ": empty " + std::string(what) + " name");
    // insert gives false when the name is already in the set. The names a, b, a yield one problem,
    // for the third; a second empty name yields both messages.
    if (!seen.insert(name).second) {
      problems.push_back(owner + ": " + std::string(what) + " `" + std::string(name) +
                         "` declared twice");
    }
  }
}

}  // namespace

std::string RecordInfo::expecting() const {
  return (struct_variant ? "struct variant " : "struct ") + name;
}

std::string RecordInfo::expecting_elements() const {
  // Counts every declared field, defaulted ones included. Only a count of 1 takes the singular, so
  // a record without fields reads "with 0 elements".
  return expecting() + " with " + std::to_string(fields.size()) +
         (fields.size() == 1 ? " element" : " elements");
}

// The index is a position in names. It fits fields too only while both lists run in step;
// check_record compares their lengths.
std::optional<std::size_t> RecordInfo::find(std::string_view key) const {
  return find_name(names, key);
}

// Compares by address, whatever the key. A null member finds nothing, even where a field's own
// member was left null.
const FieldInfo* RecordInfo::find_member(const void* member) const {
  for (const FieldInfo& field : fields)
    if (member != nullptr && field.member == member) return &field;
  return nullptr;
}

std::string EnumInfo::index_expecting() const {
  return "variant index 0 <= i < " + std::to_string(names.size());
}

std::optional<std::size_t> EnumInfo::find(std::string_view key) const {
  return find_name(names, key);
}

std::string TaggedInfo::index_expecting() const {
  return "variant index 0 <= i < " + std::to_string(names.size());
}

std::optional<std::size_t> TaggedInfo::find(std::string_view key) const {
  return find_name(names, key);
}

std::vector<const RecordInfo*> registered_records() { return registered<RecordInfo>(); }
std::vector<const EnumInfo*> registered_unit_enums() { return registered<EnumInfo>(); }
std::vector<const TaggedInfo*> registered_tagged_enums() { return registered<TaggedInfo>(); }
void register_record(const RecordInfo* info) { add_to_registry(info); }
void register_unit_enum(const EnumInfo* info) { add_to_registry(info); }
void register_tagged_enum(const TaggedInfo* info) { add_to_registry(info); }

std::vector<std::string> check_record(const RecordInfo& info) {
  std::vector<std::string> problems;
  std::string owner = "record " + info.name;
  if (info.name.empty()) problems.push_back("record without a name");
  check_names(info.names, owner, "field", problems);
  if (info.names.size() != info.fields.size()) problems.push_back(owner + ": name table out of step");
  // Array elements are matched by position, so only trailing ones can be left out. With a
  // defaulted and then b required, b is reported. An optional field after a defaulted one is
  // reported too, since only the object form may omit it.
  bool defaulted_seen = false;
  for (const auto& field : info.fields) {
    std::string where = owner + " field `" + std::string(field.name) + "`";
    bool defaulted = field.presence == Presence::defaulted ||
                     field.presence == Presence::defaulted_not_null;
    if (defaulted) {
      defaulted_seen = true;
    } else if (defaulted_seen && info.has_array_form()) {
      problems.push_back(where + ": comes after a defaulted field, so the array form cannot "
                                 "leave the defaulted one out");
    }
    // Both presences need a member that can be empty to record that nothing was given. Plain
    // defaulted is exempt here.
    if ((field.presence == Presence::optional ||
         field.presence == Presence::defaulted_not_null) && !field.member_is_optional) {
      problems.push_back(where + ": may be absent but its member cannot hold no value");
    }
    if (field.presence == Presence::required && field.member_is_optional) {
      problems.push_back(where + ": required but its member may hold no value");
    }
    if (field.write_null_when_absent && !field.member_is_optional) {
      problems.push_back(where + ": written as null when absent but never absent");
    }
    if (!field.read || !field.write || !field.type) problems.push_back(where + ": incomplete");
  }
  // Each kind of flattening uses its own pointers, so only those of the chosen kind are tested and
  // the others may stay null.
  if (info.flatten.kind == FlattenInfo::Kind::extras && !info.flatten.extras) {
    problems.push_back(owner + ": flattened extras without a member");
  }
  if (info.flatten.kind == FlattenInfo::Kind::record && (!info.flatten.record || !info.flatten.member)) {
    problems.push_back(owner + ": flattened record without a member");
  }
  if (info.flatten.kind == FlattenInfo::Kind::value && (!info.flatten.read || !info.flatten.write)) {
    problems.push_back(owner + ": flattened value without a reader");
  }
  // A flattened part takes every key the record's own fields do not claim, which leaves none to
  // refuse.
  if (info.flatten.kind != FlattenInfo::Kind::none && info.unknown == UnknownKeys::refuse) {
    problems.push_back(owner + ": refuses unknown keys although a flattened part takes them");
  }
  return problems;
}

std::vector<std::string> check_unit_enum(const EnumInfo& info) {
  std::vector<std::string> problems;
  if (info.name.empty()) problems.push_back("unit enum without a name");
  if (info.names.empty()) problems.push_back("unit enum " + info.name + " has no variants");
  check_names(info.names, "unit enum " + info.name, "variant", problems);
  return problems;
}

std::vector<std::string> check_tagged_enum(const TaggedInfo& info) {
  std::vector<std::string> problems;
  std::string owner = "tagged enum " + info.name;
  if (info.name.empty()) problems.push_back("tagged enum without a name");
  if (info.tag.empty()) problems.push_back(owner + ": empty tag key");
  if (info.names.empty()) problems.push_back(owner + " has no variants");
  check_names(info.names, owner, "variant", problems);
  if (!info.read_variant) problems.push_back(owner + ": no variant reader");
  // names and variant_records are parallel: index i in both means the same variant.
  if (info.variant_records.size() != info.names.size()) {
    problems.push_back(owner + ": variant table out of step");
  }
  for (std::size_t i = 0; i < info.variant_records.size(); ++i) {
    // A variant with a null entry, or whose function returns null, has no record to look into and
    // is passed over.
    const RecordInfo* record = info.variant_records[i] ? info.variant_records[i]() : nullptr;
    if (!record) continue;
    // The tag and the variant's fields share one object, so with the tag `scope` a field `scope`
    // would claim the same key.
    if (record->find(info.tag)) {
      problems.push_back(owner + ": variant `" + std::string(info.names[i]) +
                         "` has a field named like the tag");
    }
    if (record->flatten.kind != FlattenInfo::Kind::none) {
      problems.push_back(owner + ": variant `" + std::string(info.names[i]) +
                         "` has a flattened part, so its array form cannot be read");
    }
  }
  return problems;
}

}  // namespace vornakel::protocol::codec
