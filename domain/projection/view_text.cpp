#include "domain/projection/view_text.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"
#include "support/key_order.hpp"

namespace vornakel::domain {

namespace {

void append_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  out.insert(out.end(), data, data + bytes.size());
}

void append_bytes(std::string& out, std::string_view bytes) { out.append(bytes); }

// A key of printable ASCII without quotes or backslashes: its text is the key in quotes.
bool plain_key(std::string_view key) {
  return std::ranges::all_of(key, [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

// The places of `members` in key order, those of one key in the order they were added: placed
// by their keys' first bytes (few keys of a view share one), then each moved back past the
// keys of its first byte that are greater, so that most take one comparison and no member moves.
template <class Members>
std::vector<std::uint32_t> key_order(const Members& members) {
  // By first byte, after the empty keys.
  std::array<std::uint32_t, 258> starts{};
  const auto bucket = [](std::string_view key) {
    return key.empty() ? std::size_t{0} : std::size_t{static_cast<unsigned char>(key.front())} + 1;
  };
  for (const auto& member : members) ++starts[bucket(member.key) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<std::uint32_t> order(members.size());
  for (std::uint32_t i = 0; i < members.size(); ++i) order[starts[bucket(members[i].key)]++] = i;
  for (std::size_t i = 1; i < order.size(); ++i) {
    const std::uint32_t index = order[i];
    const std::string_view key = members[index].key;
    std::size_t at = i;
    for (; at > 0 && key < members[order[at - 1]].key; --at) order[at] = order[at - 1];
    order[at] = index;
  }
  return order;
}

// Whether `order` holds each place of `members` once, in key order (those of one key in the order
// they were added).
template <class Members>
bool holds_key_order(const Members& members, const std::vector<std::uint32_t>& order) {
  if (order.size() != members.size()) return false;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] >= members.size()) return false;
    if (i == 0) continue;
    const int compared = support::compare_keys(members[order[i - 1]].key, members[order[i]].key);
    if (compared > 0 || (compared == 0 && order[i - 1] >= order[i])) return false;
  }
  return true;
}

// The orders last found: one viewer's views add their members in the same order each time, and
// the views of a few kinds of viewer take turns, so an order found before is checked against the
// members (one comparison of neighbours each) rather than found again.
constexpr std::size_t known_orders = 8;
thread_local std::array<std::vector<std::uint32_t>, known_orders> last_orders;
thread_local std::size_t next_known_order = 0;

template <class Members>
const std::vector<std::uint32_t>& known_key_order(const Members& members) {
  for (const std::vector<std::uint32_t>& order : last_orders)
    if (holds_key_order(members, order)) return order;
  std::vector<std::uint32_t>& slot = last_orders[next_known_order];
  next_known_order = (next_known_order + 1) % known_orders;
  slot = key_order(members);
  return slot;
}

}  // namespace

void append_compact_key(std::string& out, std::string_view key) {
  support::append_json_string(out, key);
  out.push_back(':');
}

void append_compact_json(std::string& out, const Json& value) {
  if (const std::string* text = value.get_ptr<const std::string*>()) {
    support::append_json_string(out, *text);
  } else if (!value.is_structured() && !value.is_binary()) {
    support::append_json_scalar(out, value);
  } else if (const std::optional<std::string_view> kept = support::json_compact_kept_text(value)) {
    out.append(*kept);
  } else {
    support::StringByteSink sink(out);
    (void)support::write_compact_json(value, sink);  // a string never refuses a write
  }
}

// Room for a view's members is made at the first: a view has a few dozen, and their own texts
// are short.
constexpr std::size_t members_room = 64;
constexpr std::size_t text_room = 1024;
constexpr std::size_t lists_room = 4;

void ViewTextMembers::close_last() {
  if (!members_.empty()) {
    members_.back().end = text_.size();
    return;
  }
  members_.reserve(members_room);
  text_.reserve(text_room);
}

std::string& ViewTextMembers::open(std::string_view key) {
  close_last();
  members_.push_back(Member{key, text_.size(), text_.size(), nullptr, nullptr, no_list});
  return text_;
}

void ViewTextMembers::add(std::string_view key, const Json& value) { append_compact_json(open(key), value); }

void ViewTextMembers::add_text(std::string_view key, std::string_view compact) { open(key).append(compact); }

void ViewTextMembers::add_kept(std::string_view key, const Json& kept) {
  close_last();
  members_.push_back(Member{key, text_.size(), text_.size(), &kept, nullptr, no_list});
}

void ViewTextMembers::add_kept_text(std::string_view key, const std::string& compact) {
  close_last();
  members_.push_back(Member{key, text_.size(), text_.size(), nullptr, &compact, no_list});
}

void ViewTextMembers::add_list(std::string_view key, std::vector<const std::string*> items) {
  close_last();
  members_.push_back(Member{key, text_.size(), text_.size(), nullptr, nullptr, lists_.size()});
  if (lists_.empty()) lists_.reserve(lists_room);
  lists_.push_back(std::move(items));
}

bool ViewTextMembers::contains(std::string_view key) const {
  return std::ranges::any_of(members_, [&](const Member& member) { return member.key == key; });
}

std::vector<std::uint8_t> ViewTextMembers::join(const Json& tree) {
  std::vector<std::uint8_t> out;
  join_to(tree, out);
  return out;
}

void ViewTextMembers::join_into(const Json& tree, std::string& out) { join_to(tree, out); }

template <class Out>
void ViewTextMembers::join_to(const Json& tree, Out& out) {
  close_last();
  const std::vector<std::uint32_t>& order = known_key_order(members_);
  const auto& entries = *tree.get_ptr<const Json::object_t*>();
  // The members' own texts, then each kept text and each tree member's.
  std::size_t size = text_.size() + 24 * (members_.size() + entries.size()) + 2;
  const auto kept_size = [](const Json& value) {
    const std::optional<std::string_view> kept = support::json_compact_kept_text(value);
    return kept ? kept->size() : std::size_t{64};
  };
  for (const Member& member : members_) {
    if (member.kept != nullptr) size += kept_size(*member.kept);
    if (member.kept_text != nullptr) size += member.kept_text->size();
  }
  for (const auto& list : lists_)
    for (const std::string* item : list) size += item->size() + 1;
  for (const auto& [key, value] : entries) size += kept_size(value);
  // And room for what a caller writing around the view closes its answer with.
  out.reserve(out.size() + size + 16);
  std::string scratch;
  bool first = true;
  const auto put_key = [&](std::string_view key) {
    out.push_back(first ? '{' : ',');
    first = false;
    if (plain_key(key)) {
      // Written as the writer writes a key with nothing to escape.
      out.push_back('"');
      append_bytes(out, key);
      out.push_back('"');
      out.push_back(':');
      return;
    }
    if constexpr (std::is_same_v<Out, std::string>) {
      append_compact_key(out, key);
      return;
    }
    scratch.clear();
    append_compact_key(scratch, key);
    append_bytes(out, scratch);
  };
  const auto put_value = [&](const Json& value) {
    if (const std::optional<std::string_view> kept = support::json_compact_kept_text(value)) {
      append_bytes(out, *kept);
      return;
    }
    if constexpr (std::is_same_v<Out, std::string>) {
      append_compact_json(out, value);
      return;
    }
    scratch.clear();
    append_compact_json(scratch, value);
    append_bytes(out, scratch);
  };
  std::size_t next = 0;
  const auto put_members_to = [&](const std::string_view* key) {
    for (; next < order.size() && (key == nullptr || support::compare_keys(members_[order[next]].key, *key) <= 0); ++next) {
      const Member& member = members_[order[next]];
      put_key(member.key);
      if (member.kept != nullptr) {
        put_value(*member.kept);
      } else if (member.kept_text != nullptr) {
        append_bytes(out, *member.kept_text);
      } else if (member.list != no_list) {
        out.push_back('[');
        const auto& items = lists_[member.list];
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (i > 0) out.push_back(',');
          append_bytes(out, *items[i]);
        }
        out.push_back(']');
      } else {
        append_bytes(out, std::string_view(text_).substr(member.begin, member.end - member.begin));
      }
    }
  };
  for (const auto& [key, value] : entries) {
    const std::string_view name = key;
    put_members_to(&name);
    if (next > 0 && support::compare_keys(members_[order[next - 1]].key, name) == 0) continue;
    put_key(name);
    put_value(value);
  }
  put_members_to(nullptr);
  if (first) out.push_back('{');
  out.push_back('}');
}

}  // namespace vornakel::domain
