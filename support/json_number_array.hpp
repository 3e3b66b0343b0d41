#pragma once
// Long arrays of numbers held typed inside a JSON tree. A model's collision shape carries up to
// 300,000 coordinates and 900,000 indices; one tree node per number costs many times more to
// build and to free than checking the whole model. Such an array is held as one binary value
// (the reader never makes binary values), and the writers, the canonical form, equality, the
// response budget and kind names treat it exactly as the array of numbers it stands for: the
// text written is the text the ordinary array would give.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace vornakel::support {

enum class NumberArrayKind : std::uint8_t { float32, uint32 };

// 32-bit floats, each standing for the double `float32_as_written` gives, or unsigned 32-bit
// integers, each standing for an unsigned JSON integer, from bytes already laid out as the
// elements (4 bytes each, native byte order); the bytes are taken over, not copied. A length
// that is no multiple of 4 loses its tail.
Json json_number_array_of_bytes(NumberArrayKind kind, std::vector<std::uint8_t> bytes);

// A view of the typed array a value holds; valid while the value is unchanged.
struct NumberArrayView {
  NumberArrayKind kind;
  const std::uint8_t* data;
  std::size_t size;  // elements

  float float_at(std::size_t i) const;
  std::uint32_t uint_at(std::size_t i) const;
  // The element as an ordinary array holds it.
  Json element(std::size_t i) const;
  // The element's text, as the writers give it for that ordinary element.
  void append_element(std::string& out, std::size_t i) const;
};
std::optional<NumberArrayView> json_number_array(const Json& value);

// The double that prints as the shortest decimal of a 32-bit float, so a float is written with
// the digits of the 32-bit value (0.1f as 0.1, not 0.10000000149011612). Non-finite values stay
// as they are.
double float32_as_written(float value);

// Every 32-bit float -0.0 of a typed array becomes +0.0 (the canonical form's rule for zeros).
void canonicalize_number_array(Json& value);

}  // namespace vornakel::support
