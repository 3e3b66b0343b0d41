#pragma once
// A text held as pieces in order, none of which is ever moved once written: a large text grows
// by a new piece instead of by a copy of all of it into a larger one.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_text.hpp"

namespace vornakel::support {

using TextPieces = std::vector<std::string>;

// Appends everything to pieces it does not own: to the last while it has room, else to a new
// one of at least `piece_size` bytes (the first of at least `first_piece_size`).
class PiecesByteSink final : public ByteSink {
 public:
  static constexpr std::size_t first_piece_size = 8192;
  static constexpr std::size_t piece_size = std::size_t{1} << 20;
  explicit PiecesByteSink(TextPieces& out) : out_(out) {}
  Result<void, OsError> write(std::string_view bytes) override;

 private:
  TextPieces& out_;
};

// The pieces as one text.
std::string joined_text(const TextPieces& pieces);

// The bytes of pieces one after the other, as a forward iterator (for a reader that takes a
// range of characters).
class TextPiecesIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TextPiecesIterator() = default;
  // At the first byte of `pieces` from `piece` on (the end when there is none).
  TextPiecesIterator(const TextPieces& pieces, std::size_t piece) : pieces_(&pieces), piece_(piece) { skip_empty(); }
  reference operator*() const { return (*pieces_)[piece_][at_]; }
  TextPiecesIterator& operator++() {
    if (++at_ == (*pieces_)[piece_].size()) {
      at_ = 0;
      ++piece_;
      skip_empty();
    }
    return *this;
  }
  TextPiecesIterator operator++(int) {
    TextPiecesIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const TextPiecesIterator& a, const TextPiecesIterator& b) {
    return a.piece_ == b.piece_ && a.at_ == b.at_;
  }

 private:
  void skip_empty() {
    while (pieces_ != nullptr && piece_ < pieces_->size() && (*pieces_)[piece_].empty()) ++piece_;
  }
  const TextPieces* pieces_ = nullptr;
  std::size_t piece_ = 0;
  std::size_t at_ = 0;
};

}  // namespace vornakel::support
