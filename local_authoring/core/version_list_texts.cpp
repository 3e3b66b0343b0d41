/*
 * Serves a version list from its joined text, redoing only what changed. A write first matches the
 * table against the kept records by address, and a mismatch rebuilds the kept set, which drops the
 * joined lists but carries over the texts of records that stayed. A missing list is then joined
 * from the per-record texts, calling `write_item` only for records with no text in that form.
 */
#include "local_authoring/core/version_list_texts.hpp"

#include <unordered_map>
#include <utility>

#include "local_authoring/core/api_error.hpp"

namespace vornakel::local_authoring {

Result<void, CodeMessageError> VersionListTexts::write(const Json& versions, Form form, const WriteItem& write_item,
                                                       support::ByteSink& sink) {
  const Json::object_t* table = versions.get_ptr<const Json::object_t*>();
  if (table != nullptr && !holds(*table)) take(*table);
  // After `take`, the sizes differ only when it met an entry that is not an object and kept
  // nothing.
  if (table == nullptr || kept_.size() != table->size())
    return write_compact_table(versions, sink, [&](const Json& record) { return write_item(record, sink); });
  std::optional<std::string>& list = lists_[form];
  if (!list) {
    std::string text = table->empty() ? "[]" : "[";
    auto kept = kept_.begin();
    for (const auto& [id, record] : *table) {
      std::optional<std::string>& item = (kept++)->items[form];
      if (!item) {
        std::string written;
        support::StringByteSink out(written);
        // A failure here leaves the list unset, while the item texts finished before it stay for
        // the next call.
        TRY(write_item(record, out));
        item = std::move(written);
      }
      if (text.size() > 1) text.push_back(',');
      text.append(*item);
    }
    if (!table->empty()) text.push_back(']');
    list = std::move(text);
  }
  if (auto written = sink.write(*list); !written) return std::unexpected(api_error_from_io(written.error()));
  return {};
}

void VersionListTexts::forget() {
  kept_.clear();
  lists_ = {};
}

bool VersionListTexts::holds(const Json::object_t& table) const {
  if (kept_.size() != table.size()) return false;
  auto kept = kept_.begin();
  for (const auto& entry : table)
    if ((kept++)->record != entry.second.get_ptr<const Json::object_t*>()) return false;
  return true;
}

void VersionListTexts::take(const Json::object_t& table) {
  std::unordered_map<const Json::object_t*, std::size_t> before;
  for (std::size_t i = 0; i < kept_.size(); ++i) before.emplace(kept_[i].record, i);
  std::vector<Kept> next;
  next.reserve(table.size());
  for (const auto& [id, record] : table) {
    const Json::object_t* members = record.get_ptr<const Json::object_t*>();
    // Items already moved into `next` are dropped too; an empty `kept_` is what sends `write` to
    // its uncached path.
    if (members == nullptr) {
      forget();
      return;
    }
    // The id too: a record is the one its text was made from only under its own key.
    if (const auto found = before.find(members); found != before.end() && kept_[found->second].id == id) {
      next.push_back(std::move(kept_[found->second]));
    } else {
      next.push_back(Kept{members, id, {}});
    }
  }
  kept_ = std::move(next);
  // A joined list spans the whole table, so one added, removed or replaced record voids it.
  lists_ = {};
}

}  // namespace vornakel::local_authoring
