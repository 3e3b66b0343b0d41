#pragma once
// Members of a view written as compact text as they are found, beside a tree that holds the
// parts its steps fill: a view that is only ever answered as text puts no tree together for its
// small members, and is written once, by joining the two in key order as the compact writer
// writes the object they make.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

class ViewTextMembers {
 public:
  // Keys are held as given: they must outlive the members (the view's keys are literals).
  void add(std::string_view key, const Json& value);
  // The member with `compact` as its text (the bytes write_compact_json gives for its value).
  void add_text(std::string_view key, std::string_view compact);
  // The member whose text the caller appends to the string returned, before the next member.
  std::string& open(std::string_view key);
  // The member as a compact kept text that lives until the join, read there rather than copied
  // into the view.
  void add_kept(std::string_view key, const Json& kept);
  // The member with `compact` as its text, read where it is kept (it must live until the join).
  void add_kept_text(std::string_view key, const std::string& compact);

  // The member as a list of the compact texts given, each living until the join, joined there.
  void add_list(std::string_view key, std::vector<const std::string*> items);

  bool contains(std::string_view key) const;

  // The compact text of the object that holds `tree`'s members and these (a key in both is
  // written from these); `tree` must be an object.
  std::vector<std::uint8_t> join(const Json& tree);
  // The same text appended to `out`: for a caller that writes an answer around the view, so its
  // bytes are written there once.
  void join_into(const Json& tree, std::string& out);

 private:
  struct Member {
    std::string_view key;
    std::size_t begin = 0;
    std::size_t end = 0;
    const Json* kept = nullptr;
    const std::string* kept_text = nullptr;
    // Into lists_, for a list.
    std::size_t list = no_list;
  };
  static constexpr std::size_t no_list = ~std::size_t{0};
  void close_last();
  // The bytes join gives appended to `out`.
  template <class Out>
  void join_to(const Json& tree, Out& out);
  std::string text_;
  std::vector<Member> members_;
  std::vector<std::vector<const std::string*>> lists_;
};

// Appends the compact text of `value` (the bytes write_compact_json gives).
void append_compact_json(std::string& out, const Json& value);
void append_compact_key(std::string& out, std::string_view key);

// Appends the compact text of a map of `entries` (an object; none for anything else) holding
// those `keep` admits, by key and entry, each written as it stands.
// With `write`, each entry kept is written by `write(out, key, entry)` instead.
template <class Keep, class Write>
void append_kept_entries(std::string& out, const Json& entries, const Keep& keep, const Write& write) {
  char separator = '{';
  if (entries.is_object())
    for (const auto& [key, entry] : entries.items()) {
      if (!keep(key, entry)) continue;
      out.push_back(separator);
      separator = ',';
      append_compact_key(out, key);
      write(out, key, entry);
    }
  if (separator == '{') out.push_back('{');
  out.push_back('}');
}

template <class Keep>
void append_kept_entries(std::string& out, const Json& entries, const Keep& keep) {
  append_kept_entries(out, entries, keep,
                      [](std::string& text, const std::string&, const Json& entry) { append_compact_json(text, entry); });
}

}  // namespace vornakel::domain
