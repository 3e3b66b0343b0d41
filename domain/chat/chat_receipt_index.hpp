#pragma once
// What the chat quota and the receipt expiry read of a session state's "operations", kept beside
// the state so that neither walks every receipt: the chat receipts that can still be live, by the
// time in their operation ids; the entries that are stale under any threshold; and how many keys
// each participant id heads (what an expiry pass fixes the missing operation counters from). It
// is derived from the state alone: read whole, then told of each entry that may have changed.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

// How an entry of "operations" ages: a generic receipt is never stale, a chat receipt is stale
// once the threshold reaches the time in its operation id, and an entry that is neither (a chat
// receipt without a readable time, or any entry that records a chat command) is stale under
// every threshold.
struct ReceiptAging {
  enum class Kind : std::uint8_t { never, at_time, always };
  Kind kind = Kind::never;
  std::int64_t time = 0;
  bool operator==(const ReceiptAging&) const = default;
};
ReceiptAging receipt_aging(std::string_view key, const Json& entry);

class ChatReceiptIndex {
 public:
  // Read from the state's "operations" whole (none when it is no map).
  void rebuild(const Json& state);
  // The entry `key` of the state's "operations" read again, whether it is there or gone.
  void refresh(const Json& state, std::string_view key);

  // The chat receipts live under the threshold: those whose operation id's time is after it.
  std::size_t live(std::int64_t threshold) const;
  // Whether an entry is stale under the threshold, and which (in key order).
  bool any_stale(std::int64_t threshold) const;
  std::vector<std::string> stale(std::int64_t threshold) const;
  // Participant id (the key's text before its first ":") to the number of keys it heads; keys
  // without ":" are not counted.
  const std::map<std::string, std::uint64_t, std::less<>>& keys_by_participant() const { return participants_; }

  bool operator==(const ChatReceiptIndex&) const = default;

 private:
  using Entries = std::map<std::string, ReceiptAging, std::less<>>;
  void add(std::string_view key, const Json& entry);
  // The same, the key going just before `place` in the keys listed.
  void add(std::string_view key, const Json& entry, Entries::const_iterator place);
  void remove(std::string_view key);

  // Every key of "operations" with how its entry ages.
  Entries entries_;
  // The chat receipts by the time in their operation ids, then key.
  std::set<std::pair<std::int64_t, std::string>> timed_;
  std::set<std::string, std::less<>> always_stale_;
  std::map<std::string, std::uint64_t, std::less<>> participants_;
};

}  // namespace vornakel::domain
