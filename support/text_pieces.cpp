#include "support/text_pieces.hpp"

#include <algorithm>

namespace vornakel::support {

Result<void, OsError> PiecesByteSink::write(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (out_.empty() || out_.back().capacity() - out_.back().size() < bytes.size()) {
    // The first piece is as large as a writer's chunk: a small text stays one small piece.
    const std::size_t room = std::max(out_.empty() ? first_piece_size : piece_size, bytes.size());
    // What is left of the last piece's room is filled first: every piece but the last is full.
    if (!out_.empty()) {
      std::string& last = out_.back();
      const std::size_t fits = last.capacity() - last.size();
      last.append(bytes.substr(0, fits));
      bytes.remove_prefix(fits);
    }
    out_.emplace_back().reserve(room);
  }
  out_.back().append(bytes);
  return {};
}

std::string joined_text(const TextPieces& pieces) {
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (const std::string& piece : pieces) text += piece;
  return text;
}

}  // namespace vornakel::support
