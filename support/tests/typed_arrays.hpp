#pragma once
// Typed number arrays as the readers make them: the elements' bytes handed over.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/json_number_array.hpp"

namespace vornakel::support::testing {

template <class T>
Json typed_array(NumberArrayKind kind, const std::vector<T>& values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return json_number_array_of_bytes(kind, std::move(bytes));
}
inline Json float32s(const std::vector<float>& values) { return typed_array(NumberArrayKind::float32, values); }
inline Json uint32s(const std::vector<std::uint32_t>& values) { return typed_array(NumberArrayKind::uint32, values); }

}  // namespace vornakel::support::testing
