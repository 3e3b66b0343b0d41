#pragma once
// The lists of saved versions that reads answer (the world summary's, each record without its
// document; the project view's, each record's date, id and name), kept as their compact texts
// between reads. A saved version never changes, yet writing a hundred of them member by member
// from their trees, which lie scattered among the documents they were saved with, costs more
// than the rest of the answer; a kept list is copied instead.
//
// A version record is made whole, and is never changed in place: it is only ever removed or
// replaced whole, and whoever does that first calls `forget`. The texts are then those of the
// records while the table holds the same records (the same trees, by address) in the same
// order. A copy of the state starts with no texts (its records are other trees); a moved state
// keeps them (its trees moved with it).
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/code_message_error.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"
#include "support/result.hpp"

namespace vornakel::local_authoring {

class VersionListTexts {
 public:
  enum Form : std::size_t { without_document, brief, form_count };
  // Writes one record of the list in its form.
  using WriteItem = std::function<Result<void, CodeMessageError>(const Json& record, support::ByteSink& sink)>;

  VersionListTexts() = default;
  VersionListTexts(const VersionListTexts&) {}
  VersionListTexts& operator=(const VersionListTexts&) {
    forget();
    return *this;
  }
  VersionListTexts(VersionListTexts&&) noexcept = default;
  VersionListTexts& operator=(VersionListTexts&&) noexcept = default;

  // The records of `versions` (a table keyed by id) as a list in id order, in `form`: the text
  // kept for it when the table still holds what it was made from, else written by `write_item`
  // (and kept). Bytes as write_compact_table's; a table holding anything but objects is written
  // afresh each time.
  Result<void, CodeMessageError> write(const Json& versions, Form form, const WriteItem& write_item,
                                       support::ByteSink& sink);

  // Before a version record is removed or replaced: its tree's memory may come to hold another.
  void forget();

 private:
  struct Kept {
    const Json::object_t* record = nullptr;
    std::string id;
    std::array<std::optional<std::string>, form_count> items;
  };
  // Whether the kept records are the table's, record for record.
  bool holds(const Json::object_t& table) const;
  // Takes the table's records, keeping the items of those that stayed.
  void take(const Json::object_t& table);

  std::vector<Kept> kept_;
  std::array<std::optional<std::string>, form_count> lists_;
};

}  // namespace vornakel::local_authoring
