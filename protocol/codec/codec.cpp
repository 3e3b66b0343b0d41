#include "protocol/codec/codec.hpp"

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
