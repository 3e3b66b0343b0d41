/*
 * Packs 32-bit floats or unsigned integers into one JSON binary value, with the subtype telling
 * which, and reads them back by index. Readers first get a view from json_number_array, which
 * checks subtype and length; the view points into the value's own bytes. Floats leave through
 * float32_as_written, as a tree element or as text, so both forms carry the same digits.
 */
#include "support/json_number_array.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/json_text.hpp"

namespace vornakel::support {

namespace {

// Binary subtypes that mark the typed arrays; nothing else in the program makes binary values.
constexpr std::uint64_t kFloat32Subtype = 0x766b'0001;
constexpr std::uint64_t kUint32Subtype = 0x766b'0002;

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

Json json_number_array_of_bytes(NumberArrayKind kind, std::vector<std::uint8_t> bytes) {
  // Ten bytes become eight, for instance; json_number_array refuses a length that 4 does not
  // divide.
  bytes.resize(bytes.size() / 4 * 4);
  return Json::binary(std::move(bytes), kind == NumberArrayKind::float32 ? kFloat32Subtype : kUint32Subtype);
}

std::optional<NumberArrayView> json_number_array(const Json& value) {
  if (!value.is_binary()) return std::nullopt;
  const Json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.size() % 4 != 0) return std::nullopt;
  NumberArrayKind kind;
  // Kept texts are binary values too, under other subtypes, so an unknown subtype means no array
  // here.
  if (bytes.subtype() == kFloat32Subtype)
    kind = NumberArrayKind::float32;
  else if (bytes.subtype() == kUint32Subtype)
    kind = NumberArrayKind::uint32;
  else
    return std::nullopt;
  return NumberArrayView{kind, bytes.data(), bytes.size() / 4};
}

float NumberArrayView::float_at(std::size_t i) const {
  float v;
  // The bytes carry no alignment promise for a float, hence the copy; `i` is not checked and must
  // be below `size`.
  std::memcpy(&v, data + 4 * i, 4);
  return v;
}

std::uint32_t NumberArrayView::uint_at(std::size_t i) const {
  std::uint32_t v;
  std::memcpy(&v, data + 4 * i, 4);
  return v;
}

Json NumberArrayView::element(std::size_t i) const {
  if (kind == NumberArrayKind::float32) return Json(float32_as_written(float_at(i)));
  return Json(std::uint64_t{uint_at(i)});
}

void NumberArrayView::append_element(std::string& out, std::size_t i) const {
  if (kind == NumberArrayKind::float32) {
    append_json_float(out, float32_as_written(float_at(i)));
    return;
  }
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, uint_at(i)).ptr;
  out.append(text, end);
}

double float32_as_written(float value) {
  // Infinity and NaN print as letters, which the digit loop below cannot read.
  if (!std::isfinite(value)) return value;
  char text[32];
  const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
  // The shortest digits as an integer and a power of ten. With at most 15 digits and a power of
  // at most 22 both are exact doubles, so one correctly rounded multiplication or division gives
  // what reading the text would; other values take the reader.
  const char* at = text;
  // The sign is kept apart from the digits so that -0.0f stays -0.0.
  const bool negative = *at == '-';
  if (negative) ++at;
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
  bool fraction = false;
  for (; at != end && *at != 'e'; ++at) {
    if (*at == '.') {
      fraction = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
    if (digits != 0) ++count;
    if (fraction) --exponent;
  }
  if (at != end) {
    int written = 0;
    const char* first = at + 1;
    // from_chars takes no leading plus: without this skip, 1e+20 would leave `written` at 0.
    if (*first == '+') ++first;
    std::from_chars(first, end, written);
    exponent += written;
  }
  // 1.5e-07 gives digits 15 and exponent -1 - 7 = -8, so 15 / 1e8; 1e-30 is outside the table and
  // is read from its text.
  if (count <= 15 && exponent >= -22 && exponent <= 22) {
    const double magnitude = static_cast<double>(digits);
    const double exact = exponent < 0 ? magnitude / kPowersOfTen[-exponent] : magnitude * kPowersOfTen[exponent];
    return negative ? -exact : exact;
  }
  double out = value;
  std::from_chars(text, end, out);
  return out;
}

void canonicalize_number_array(Json& value) {
  const auto array = json_number_array(value);
  if (!array || array->kind != NumberArrayKind::float32) return;
  Json::binary_t& bytes = value.get_binary();
  for (std::size_t i = 0; i < array->size; ++i) {
    // Both zeros compare equal to 0.0f, so +0.0 is rewritten unchanged; NaN compares unequal and
    // stays.
    if (array->float_at(i) != 0.0f) continue;
    const float zero = 0.0f;
    std::memcpy(bytes.data() + 4 * i, &zero, 4);
  }
}

}  // namespace vornakel::support
