#include "protocol/codec/codec.hpp"

#include <algorithm>
#include <cmath>

namespace vornakel::protocol::codec {

Json write_f64(double value) { return std::isfinite(value) ? Json(value) : Json(); }

Json write_i64(std::int64_t value) {
  if (value >= 0) return Json(static_cast<std::uint64_t>(value));
  return Json(value);
}

void write_record_into(const RecordInfo& info, const void* record, Json& object) {
  for (const auto& field : info.fields) field.write(field, record, object);
  switch (info.flatten.kind) {
    case FlattenInfo::Kind::none: break;
    case FlattenInfo::Kind::extras: {
      // Kept entries go beside the own fields; an own field of the same name wins.
      const Json& extras = *info.flatten.extras_const(record);
      if (!extras.is_object()) break;
      for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        if (!object.contains(it.key())) object[it.key()] = it.value();
      }
      break;
    }
    case FlattenInfo::Kind::record:
      write_record_into(*info.flatten.record(), info.flatten.member_const(record), object);
      break;
    case FlattenInfo::Kind::value:
      info.flatten.write(record, object);
      break;
  }
}

Json write_record(const RecordInfo& info, const void* record) {
  Json object = Json::object();
  write_record_into(info, record, object);
  return object;
}

bool same_u64(std::uint64_t value, const Json& sent) {
  if (sent.is_number_unsigned()) return sent.get<std::uint64_t>() == value;
  if (sent.is_number_integer()) {
    const auto signed_value = sent.get<std::int64_t>();
    return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == value;
  }
  if (sent.is_binary()) return support::json_same_text(Json(value), sent);
  return false;
}

bool same_i64(std::int64_t value, const Json& sent) {
  if (value >= 0) return same_u64(static_cast<std::uint64_t>(value), sent);
  if (sent.is_number_integer() && !sent.is_number_unsigned()) return sent.get<std::int64_t>() == value;
  if (sent.is_binary()) return support::json_same_text(Json(value), sent);
  return false;
}

bool same_f64(double value, const Json& sent) {
  if (sent.is_binary()) return support::json_same_text(write_f64(value), sent);
  if (!std::isfinite(value)) return sent.is_null();
  if (!sent.is_number_float()) return false;
  const double given = sent.get<double>();
  return given == value && std::signbit(given) == std::signbit(value);
}

namespace {

// Whether the record, written, puts an entry under `key`.
bool record_writes_key(const RecordInfo& info, const void* record, std::string_view key) {
  if (const auto index = info.find(key)) {
    const FieldInfo& field = info.fields[*index];
    if (field.writes(field, record)) return true;
  }
  switch (info.flatten.kind) {
    case FlattenInfo::Kind::none: return false;
    case FlattenInfo::Kind::extras: return support::json_member(*info.flatten.extras_const(record), key) != nullptr;
    case FlattenInfo::Kind::record:
      return record_writes_key(*info.flatten.record(), info.flatten.member_const(record), key);
    case FlattenInfo::Kind::value: {
      Json part = Json::object();
      info.flatten.write(record, part);
      return support::json_member(part, key) != nullptr;
    }
  }
  return false;
}

// The keys the record, written, holds (a record whose part is flattened as a record or kept
// entries), each once.
void collect_written_keys(const RecordInfo& info, const void* record, std::vector<std::string_view>& keys) {
  for (const FieldInfo& field : info.fields)
    if (field.writes(field, record)) keys.push_back(field.name);
  if (info.flatten.kind == FlattenInfo::Kind::extras) {
    const Json& extras = *info.flatten.extras_const(record);
    if (extras.is_object())
      for (auto it = extras.cbegin(); it != extras.cend(); ++it) keys.push_back(it.key());
  } else if (info.flatten.kind == FlattenInfo::Kind::record) {
    collect_written_keys(*info.flatten.record(), info.flatten.member_const(record), keys);
  }
}

}  // namespace

bool record_gives_back(const RecordInfo& info, const void* record, std::string_view key, const Json& sent) {
  // The flattened record's entries are written after the own fields and over them; kept entries
  // and a flattened value's only beside them.
  if (info.flatten.kind == FlattenInfo::Kind::record) {
    const RecordInfo& part = *info.flatten.record();
    const void* part_record = info.flatten.member_const(record);
    if (record_writes_key(part, part_record, key)) return record_gives_back(part, part_record, key, sent);
  }
  if (const auto index = info.find(key)) {
    const FieldInfo& field = info.fields[*index];
    if (field.writes(field, record)) return field.written_as(field, record, sent);
  }
  switch (info.flatten.kind) {
    case FlattenInfo::Kind::none:
    case FlattenInfo::Kind::record: return false;
    case FlattenInfo::Kind::extras: {
      const Json* kept = support::json_member(*info.flatten.extras_const(record), key);
      return kept != nullptr && support::json_same_text(*kept, sent);
    }
    case FlattenInfo::Kind::value: {
      Json part = Json::object();
      info.flatten.write(record, part);
      const Json* written = support::json_member(part, key);
      return written != nullptr && support::json_same_text(*written, sent);
    }
  }
  return false;
}

bool same_record(const RecordInfo& info, const void* record, const Json& sent, std::string_view tag) {
  if (!sent.is_object()) return false;
  // The tag's entry is the tagged value's, written over any of the record's.
  std::size_t given = sent.size();
  if (!tag.empty()) {
    if (support::json_member(sent, tag) == nullptr) return false;
    --given;
  }
  if (info.flatten.kind == FlattenInfo::Kind::value) {
    Json written = write_record(info, record);
    if (!tag.empty()) written[std::string(tag)] = *support::json_member(sent, tag);
    return support::json_same_text(written, sent);
  }
  std::size_t written = 0;
  if (info.flatten.kind == FlattenInfo::Kind::none) {
    for (const FieldInfo& field : info.fields) {
      if (!field.writes(field, record) || field.name == tag) continue;
      ++written;
      const Json* member = support::json_member(sent, field.name);
      if (member == nullptr || !field.written_as(field, record, *member)) return false;
    }
    return written == given;
  }
  std::vector<std::string_view> keys;
  collect_written_keys(info, record, keys);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (std::string_view key : keys) {
    if (key == tag) continue;
    ++written;
    const Json* member = support::json_member(sent, key);
    if (member == nullptr || !record_gives_back(info, record, key, *member)) return false;
  }
  return written == given;
}

ReadResult<void> read_scalar(Input& in, Scalar& out) {
  // The value is buffered first and then tried as each variant in turn.
  Json value = TRY(in.read_buffered());
  if (auto number = support::json_number(value)) {
    out = *number;
  } else if (const std::string* text = support::json_string(value)) {
    out = *text;
  } else if (auto flag = support::json_bool(value)) {
    out = *flag;
  } else {
    return std::unexpected(plain_error("data did not match any variant of untagged enum Scalar"));
  }
  return {};
}

Json write_scalar(const Scalar& value) {
  if (const double* number = std::get_if<double>(&value)) return write_f64(*number);
  if (const std::string* text = std::get_if<std::string>(&value)) return *text;
  if (const bool* flag = std::get_if<bool>(&value)) return *flag;
  return Json();
}

}  // namespace vornakel::protocol::codec
