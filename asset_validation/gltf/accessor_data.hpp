#pragma once
// Reading accessor data out of decoded buffers: dense elements with the view's stride, sparse
// substitution, and zeros for an accessor without a buffer view. Elements are streamed from
// the buffers without copying.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asset_validation/gltf/gltf_document.hpp"
#include "support/code_message_error.hpp"
#include "support/result.hpp"

namespace vornakel::asset_validation::gltf {

static_assert(std::endian::native == std::endian::little, "glTF data is read in place as little-endian");

// Entry i holds the actual bytes of buffer i.
using BufferTable = std::vector<std::string_view>;

// A part of `count` elements of `element_size` bytes at `offset` within the view fits when the
// stride (the view's byteStride when given and not 0, else the element size) is at least the
// element size and offset + (count − 1) × stride + element size (0 for no element) is at most
// the view's byteLength, all without overflow.
bool accessor_range_fits(const BufferView& view, std::uint64_t offset, std::uint64_t count,
                         std::uint64_t element_size);

// accessor_range_fits, refused with "accessorがbufferViewの範囲を超えています。".
Result<void, CodeMessageError> check_accessor_range(const BufferView& view, std::uint64_t offset,
                                                    std::uint64_t count, std::uint64_t element_size);

// Elements of one fixed size, read in order. Obtained from open_elements.
class ElementStream {
 public:
  std::uint64_t count() const { return count_; }

  // Calls f(const std::uint8_t* element) for every element in order while f returns true;
  // returns false when f stopped early.
  template <class F>
  bool for_each(F&& f) const {
    std::uint64_t next_sparse = 0;
    std::uint64_t next_index = sparse_count_ ? sparse_index(0) : 0;
    for (std::uint64_t k = 0; k < count_; ++k) {
      const std::uint8_t* element;
      if (next_sparse < sparse_count_ && k == next_index) {
        element = sparse_values_ + next_sparse * sparse_value_stride_;
        ++next_sparse;
        if (next_sparse < sparse_count_) next_index = sparse_index(next_sparse);
      } else {
        element = base_ ? base_ + k * stride_ : kZeros.data();
      }
      if (!f(element)) return false;
    }
    return true;
  }

 private:
  friend std::optional<ElementStream> open_elements(const Document&, const BufferTable&, const Accessor&,
                                                    std::uint64_t);
  static constexpr std::array<std::uint8_t, 64> kZeros{};

  std::uint64_t sparse_index(std::uint64_t i) const {
    const std::uint8_t* p = sparse_indices_ + i * sparse_index_stride_;
    switch (sparse_index_size_) {
      case 1: return p[0];
      case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
      default: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
  }

  const std::uint8_t* base_ = nullptr;  // nullptr: every base element is zero
  std::uint64_t stride_ = 0;
  std::uint64_t count_ = 0;
  const std::uint8_t* sparse_indices_ = nullptr;
  std::uint64_t sparse_index_stride_ = 0;
  std::uint32_t sparse_index_size_ = 0;
  const std::uint8_t* sparse_values_ = nullptr;
  std::uint64_t sparse_value_stride_ = 0;
  std::uint64_t sparse_count_ = 0;
};

// The accessor's `count` elements read as `element_size` bytes each (at most 64), whatever
// its declared type; nullopt when any part lies outside its view or buffer, or a stride is
// smaller than the element.
std::optional<ElementStream> open_elements(const Document& doc, const BufferTable& buffers,
                                           const Accessor& accessor, std::uint64_t element_size);

// Whether the sparse indices of `accessor` (whose halves already passed the range rule) are
// strictly increasing and below the accessor's count, read packed from the start of their part.
// Accessors that share the same index data are read once.
class SparseIndexChecker {
 public:
  bool valid(const Document& doc, const BufferTable& buffers, const Accessor& accessor);

 private:
  struct Read {
    bool increasing = true;
    std::uint32_t largest = 0;
  };
  std::map<std::tuple<std::size_t, std::uint64_t, std::uint64_t, std::uint64_t>, Read> seen_;
};

inline float load_f32(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

// Indices of UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT accessors, as unsigned integers.
inline std::uint32_t load_index(const std::uint8_t* p, std::uint64_t size) {
  if (size == 1) return p[0];
  if (size == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace vornakel::asset_validation::gltf
