#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vornakel::support {

// A text built up front to back, held in blocks that never move: one that grows in one piece
// is copied at each doubling and may end with twice its length in use. The blocks start small
// (most kept values are a few kilobytes) and double up to a bound; once the text is whole it is
// copied out once at its exact length, so that making it costs about twice the text at most.
class BlockText {
 public:
  std::size_t size() const { return size_; }

  void push_back(char c) {
    if (blocks_.empty() || size_ == blocks_.back().end()) add_block();
    Block& last = blocks_.back();
    last.data[size_ - last.start] = static_cast<std::uint8_t>(c);
    ++size_;
  }
  void append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (blocks_.empty() || size_ == blocks_.back().end()) add_block();
      Block& last = blocks_.back();
      const std::size_t n = std::min(bytes.size(), last.end() - size_);
      std::memcpy(last.data.get() + (size_ - last.start), bytes.data(), n);
      size_ += n;
      bytes.remove_prefix(n);
    }
  }
  void append(std::size_t count, char c) {
    while (count > 0) {
      if (blocks_.empty() || size_ == blocks_.back().end()) add_block();
      Block& last = blocks_.back();
      const std::size_t n = std::min(count, last.end() - size_);
      std::memset(last.data.get() + (size_ - last.start), c, n);
      size_ += n;
      count -= n;
    }
  }
  // The bytes from `begin` up to `end`, appended to `into`.
  void copy(std::size_t begin, std::size_t end, std::vector<std::uint8_t>& into) const {
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), begin,
                                  [](std::size_t at, const Block& b) { return at < b.start; });
    for (--block; begin < end; ++block) {
      const std::size_t until = std::min(end, block->end());
      const std::uint8_t* from = block->data.get() + (begin - block->start);
      into.insert(into.end(), from, from + (until - begin));
      begin = until;
    }
  }
  // Drops everything from `size` on.
  void truncate(std::size_t size) {
    size_ = std::min(size, size_);
    while (!blocks_.empty() && blocks_.back().start >= size_ && blocks_.size() > 1) blocks_.pop_back();
  }
  // The whole text appended to `into`; the blocks go as they are copied.
  void move_to(std::string& into) {
    for (Block& block : blocks_) {
      const std::size_t n = std::min(size_, block.end()) - std::min(size_, block.start);
      into.append(reinterpret_cast<const char*>(block.data.get()), n);
      block.data.reset();
    }
    blocks_.clear();
    size_ = 0;
  }
  // The whole text at its exact length; the blocks go as they are copied.
  std::vector<std::uint8_t> take() {
    std::vector<std::uint8_t> out;
    out.reserve(size_);
    for (Block& block : blocks_) {
      const std::size_t n = std::min(size_, block.end()) - std::min(size_, block.start);
      out.insert(out.end(), block.data.get(), block.data.get() + n);
      block.data.reset();
    }
    blocks_.clear();
    size_ = 0;
    return out;
  }

 private:
  static constexpr std::size_t kFirstBlock = 4096;
  static constexpr std::size_t kLargestBlock = 256 * 1024;
  struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t start = 0;
    std::size_t capacity = 0;
    std::size_t end() const { return start + capacity; }
  };
  void add_block() {
    const std::size_t capacity = blocks_.empty() ? kFirstBlock : std::min(2 * blocks_.back().capacity, kLargestBlock);
    blocks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(capacity), size_, capacity});
  }

  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vornakel::support
