/*
 * Sorts the entries of "operations" by how they age and answers quota and expiry questions from
 * that. A full read resets the index and adds every entry; after that a refresh rereads one key
 * and adds, replaces or removes it. The lists by key, by time and of always stale keys, and the
 * participant counts, change together in add and remove, so they agree as long as each changed key
 * is refreshed.
 */
#include "domain/chat/chat_receipt_index.hpp"

#include <algorithm>

#include "domain/chat/chat_receipts.hpp"
#include "domain/session/operation_envelope.hpp"
#include "domain/session/state_access.hpp"

namespace vornakel::domain {

namespace {

bool records_chat_command(const Json& entry) {
  const std::string* type = string_member(member_or_null(entry, "command"), "type");
  return type != nullptr && is_chat_operation_type(*type);
}

// The participant id a key is counted for; none for a key without ":".
std::optional<std::string_view> participant_of(std::string_view key) {
  // Only the first colon divides, so "p1:a:b" is counted for "p1" and the operation id may hold
  // colons itself.
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return key.substr(0, colon);
}

}  // namespace

// The recorded command is looked at first, so an entry that has one of a chat type is always stale
// even if it also carries a "chat_digest".
ReceiptAging receipt_aging(std::string_view key, const Json& entry) {
  using Kind = ReceiptAging::Kind;
  if (records_chat_command(entry)) return ReceiptAging{Kind::always};
  if (!support::json_member(entry, "chat_digest")) return ReceiptAging{Kind::never};
  const std::size_t colon = key.find(':');
  if (colon == std::string_view::npos) return ReceiptAging{Kind::always};
  const std::optional<std::int64_t> stamp = parse_operation_id_timestamp(key.substr(colon + 1));
  if (!stamp) return ReceiptAging{Kind::always};
  return ReceiptAging{Kind::at_time, *stamp};
}

void ChatReceiptIndex::rebuild(const Json& state) {
  *this = ChatReceiptIndex();
  const Json& operations = member_or_null(state, "operations");
  if (!operations.is_object()) return;
  for (const auto& [key, entry] : operations.items()) add(key, entry);
}

void ChatReceiptIndex::refresh(const Json& state, std::string_view key) {
  const Json& operations = member_or_null(state, "operations");
  const Json* entry = operations.is_object() ? support::json_member(operations, key) : nullptr;
  // One search finds the key where it is listed, or where a new one goes.
  const auto at = entries_.lower_bound(key);
  if (at != entries_.end() && at->first == key) {
    // Everything kept here follows from the key and its aging, so an entry whose other content
    // changed needs no update.
    if (entry != nullptr && receipt_aging(key, *entry) == at->second) return;
    remove(key);
    // remove() has erased the element `at` pointed to, so it cannot serve as the hint here.
    if (entry != nullptr) add(key, *entry);
    return;
  }
  if (entry != nullptr) add(key, *entry, at);
}

void ChatReceiptIndex::add(std::string_view key, const Json& entry) { add(key, entry, entries_.lower_bound(key)); }

// The key must not be listed yet: the maps and sets would ignore a duplicate, but the
// participant's count would still rise. `place` only speeds up the insertion.
void ChatReceiptIndex::add(std::string_view key, const Json& entry, Entries::const_iterator place) {
  const ReceiptAging aging = receipt_aging(key, entry);
  entries_.emplace_hint(place, std::string(key), aging);
  // A new receipt is most often the latest one.
  if (aging.kind == ReceiptAging::Kind::at_time) timed_.emplace_hint(timed_.end(), aging.time, std::string(key));
  if (aging.kind == ReceiptAging::Kind::always) always_stale_.emplace(key);
  if (const auto participant = participant_of(key)) {
    const auto counted = participants_.find(*participant);
    if (counted != participants_.end())
      ++counted->second;
    else
      participants_.emplace(std::string(*participant), 1);
  }
}

void ChatReceiptIndex::remove(std::string_view key) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  // The aging noted when the key was added tells where it is listed; the entry in the state may
  // have changed or gone since.
  const ReceiptAging aging = found->second;
  if (aging.kind == ReceiptAging::Kind::at_time) timed_.erase({aging.time, std::string(key)});
  if (aging.kind == ReceiptAging::Kind::always)
    if (const auto stale = always_stale_.find(key); stale != always_stale_.end()) always_stale_.erase(stale);
  // A count that reaches zero is erased, so the index stays equal to one rebuilt from the same
  // state.
  if (const auto participant = participant_of(key))
    if (const auto counted = participants_.find(*participant); counted != participants_.end() && --counted->second == 0)
      participants_.erase(counted);
  entries_.erase(found);
}

std::size_t ChatReceiptIndex::live(std::int64_t threshold) const {
  // The receipts at or before the threshold are the ones the next expiry pass drops, so this
  // walks no further than what is about to go.
  std::size_t stale = 0;
  // With times 100, 200 and 300 and a threshold of 200, two are stale and one is live.
  for (auto it = timed_.begin(); it != timed_.end() && it->first <= threshold; ++it) ++stale;
  return timed_.size() - stale;
}

bool ChatReceiptIndex::any_stale(std::int64_t threshold) const {
  return !always_stale_.empty() || (!timed_.empty() && timed_.begin()->first <= threshold);
}

std::vector<std::string> ChatReceiptIndex::stale(std::int64_t threshold) const {
  std::vector<std::string> keys(always_stale_.begin(), always_stale_.end());
  for (auto it = timed_.begin(); it != timed_.end() && it->first <= threshold; ++it) keys.push_back(it->second);
  // The keys were gathered in two runs, the second ordered by time, so key order has to be made
  // here.
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace vornakel::domain
