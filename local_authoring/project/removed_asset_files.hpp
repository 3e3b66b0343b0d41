#pragma once
// Asset files that a request left behind: after a commit, the files of records that the request
// removed or moved to another file; after a failed request, the files that only its discarded
// state named.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace vornakel::local_authoring {

// What the removal needs of an asset table as it was before a request: each record's id and the
// path text it stores (records without one name no file), in id order. Taken at every commit,
// so held in one buffer rather than as a copy of the records.
class AssetPathTexts {
 public:
  explicit AssetPathTexts(const Json& assets);

  std::size_t size() const { return records_.size(); }
  std::string_view id(std::size_t i) const { return text(records_[i].id); }
  std::string_view path(std::size_t i) const { return text(records_[i].path); }

 private:
  struct Span {
    std::size_t offset = 0, size = 0;
  };
  struct Record {
    Span id, path;
  };
  std::string_view text(Span span) const { return std::string_view(bytes_).substr(span.offset, span.size); }

  std::string bytes_;
  std::vector<Record> records_;
};

// Deletes, in id order, the file of every record of `before` that no record of `after` names
// (two records may share one file). Paths that do not resolve, and removal failures, are
// skipped.
void remove_asset_files_no_longer_named(const std::filesystem::path& root, const AssetPathTexts& before, const Json& after);
void remove_asset_files_no_longer_named(const std::filesystem::path& root, const Json& before, const Json& after);

}  // namespace vornakel::local_authoring
