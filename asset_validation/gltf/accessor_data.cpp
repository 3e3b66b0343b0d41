/*
 * Turns an accessor's offsets, counts and strides into pointers into the decoded buffers, after
 * proving that each part lies within its view and the view within its buffer. The range arithmetic
 * sits in end_of_part, shared by the check on declared sizes alone and by dense, which also looks
 * at the actual bytes. open_elements uses dense for the base data and both sparse halves, and the
 * stream it returns borrows the buffers, so they must outlive it. The order of sparse indices is
 * checked separately by SparseIndexChecker.
 */
#include "asset_validation/gltf/accessor_data.hpp"

namespace vornakel::asset_validation::gltf {

namespace {

struct Dense {
  const std::uint8_t* begin;
  std::uint64_t stride;
};

// offset + (count − 1) × stride + size, or nullopt on overflow; 0 for no element.
std::optional<std::uint64_t> end_of_part(std::uint64_t offset, std::uint64_t count, std::uint64_t stride,
                                         std::uint64_t size) {
  // The last element needs its size, not a whole stride: offset 4, count 3, stride 16 and size 12
  // end at 4 + 2 × 16 + 12 = 48, not 52. A count of 0 is kept out because count - 1 would wrap.
  std::uint64_t span = 0;
  if (count > 0) {
    if (__builtin_mul_overflow(count - 1, stride, &span) || __builtin_add_overflow(span, size, &span))
      return std::nullopt;
  }
  std::uint64_t end;
  if (__builtin_add_overflow(offset, span, &end)) return std::nullopt;
  return end;
}

// Neither view_index nor the view's buffer number is checked here, so both must already be known
// to be in range.
std::optional<Dense> dense(const Document& doc, const BufferTable& buffers, std::size_t view_index,
                           std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  const BufferView& view = doc.buffer_views[view_index];
  const std::string_view bytes = buffers[view.buffer];
  std::uint64_t view_end;
  if (__builtin_add_overflow(view.byte_offset, view.byte_length, &view_end) || view_end > bytes.size())
    return std::nullopt;
  // Only an absent stride means packed elements. An explicit 0 stays 0 and is refused below for
  // any element with a size, whereas accessor_range_fits treats it as absent.
  const std::uint64_t stride = view.byte_stride.value_or(size);
  if (stride < size) return std::nullopt;
  const auto end = end_of_part(offset, count, stride, size);
  if (!end || *end > view.byte_length) return std::nullopt;
  // With a count of 0 the offset is still held to the view's length, so the pointer may be one
  // past the end but not beyond.
  return Dense{reinterpret_cast<const std::uint8_t*>(bytes.data()) + view.byte_offset + offset, stride};
}

}  // namespace

bool accessor_range_fits(const BufferView& view, std::uint64_t offset, std::uint64_t count,
                         std::uint64_t element_size) {
  const std::uint64_t stride =
      view.byte_stride && *view.byte_stride != 0 ? *view.byte_stride : element_size;
  if (stride < element_size) return false;
  const auto end = end_of_part(offset, count, stride, element_size);
  return end && *end <= view.byte_length;
}

Result<void, CodeMessageError> check_accessor_range(const BufferView& view, std::uint64_t offset,
                                                    std::uint64_t count, std::uint64_t element_size) {
  if (!accessor_range_fits(view, offset, count, element_size))
    return std::unexpected(new_code_message_error("invalid_request", "accessorがbufferViewの範囲を超えています。"));
  return {};
}

std::optional<ElementStream> open_elements(const Document& doc, const BufferTable& buffers,
                                           const Accessor& accessor, std::uint64_t element_size) {
  // An accessor without a view hands out kZeros for each element, so an element must not be larger
  // than that array.
  if (element_size == 0 || element_size > ElementStream::kZeros.size()) return std::nullopt;
  ElementStream out;
  out.count_ = accessor.count;
  if (accessor.buffer_view) {
    const auto base = dense(doc, buffers, *accessor.buffer_view, accessor.byte_offset, accessor.count, element_size);
    if (!base) return std::nullopt;
    out.base_ = base->begin;
    out.stride_ = base->stride;
  }
  if (accessor.sparse) {
    const SparseAccessor& s = *accessor.sparse;
    // The two halves have different element sizes: the indices use their component type, the
    // values the accessor's own element size. for_each walks them in step with a single ascending
    // pass, so with indices 5, 2 the second would never match.
    const std::uint64_t index_size = component_size(s.indices_type);
    const auto indices = dense(doc, buffers, s.indices_view, s.indices_offset, s.count, index_size);
    const auto values = dense(doc, buffers, s.values_view, s.values_offset, s.count, element_size);
    if (!indices || !values) return std::nullopt;
    out.sparse_indices_ = indices->begin;
    out.sparse_index_stride_ = indices->stride;
    out.sparse_index_size_ = static_cast<std::uint32_t>(index_size);
    out.sparse_values_ = values->begin;
    out.sparse_value_stride_ = values->stride;
    out.sparse_count_ = s.count;
  }
  return out;
}

// The accessor must have a sparse part. The cache key names no document, so one checker must serve
// only one document and its buffers.
bool SparseIndexChecker::valid(const Document& doc, const BufferTable& buffers, const Accessor& accessor) {
  const SparseAccessor& sparse = *accessor.sparse;
  if (sparse.count == 0) return true;
  const std::uint64_t size = component_size(sparse.indices_type);
  // The accessor's count is left out of the key and compared at the end: indices 1, 4, 9 are read
  // once, then pass for a count of 10 and fail for 9.
  auto [it, first] = seen_.try_emplace({sparse.indices_view, sparse.indices_offset, size, sparse.count});
  Read& read = it->second;
  if (first) {
    const BufferView& view = doc.buffer_views[sparse.indices_view];
    const auto* p = reinterpret_cast<const std::uint8_t*>(buffers[view.buffer].data()) + view.byte_offset +
                    sparse.indices_offset;
    for (std::uint64_t k = 0; k < sparse.count; ++k) {
      const std::uint32_t index = load_index(p + k * size, size);
      // The first index is exempt because largest starts at 0 and an index of 0 is valid. For 3,
      // 7, 7 the loop stops at the third, and increasing alone then decides.
      if (k > 0 && index <= read.largest) {
        read.increasing = false;
        break;
      }
      read.largest = index;
    }
  }
  return read.increasing && read.largest < accessor.count;
}

}  // namespace vornakel::asset_validation::gltf
