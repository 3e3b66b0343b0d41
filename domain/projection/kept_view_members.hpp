#pragma once
// The compact texts of one viewer's small view members (the session's and the viewer's own fields
// beside the bookkeeping counters, its items, preferences, settings, capabilities, avatar motions,
// manual controls, timelines, timers, cutins, voice groups, handouts and channels), kept between
// views answered as text. They are built from the viewer's record and what else the state holds beside its
// bookkeeping (the chat, the receipts and counters every command writes, the logs, the dice jobs,
// the variables and the edit history): the host's steps (ViewInputWatch) drop them whenever a
// step may have written any other member, and the next view writes each of them afresh.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace vornakel::domain {

struct KeptViewMembers {
  // Each member's key (a literal of the view's) and its compact text as last written, in the
  // order the view first asked for them (a deque: each text stays where it is while others are
  // added, for the view that reads it where it is kept).
  std::deque<std::pair<std::string_view, std::string>> texts;
  // Where the next member is looked for first: a view asks for its members in the same order
  // each time.
  std::size_t next = 0;

  // The keys are literals, most often the very one given again: those are found without
  // comparing their bytes, and most others differ in their length or first byte.
  static bool same_key(std::string_view kept, std::string_view key) {
    if (kept.size() != key.size()) return false;
    if (kept.data() == key.data() || kept.empty()) return true;
    return kept.front() == key.front() && kept == key;
  }

  // The kept text of the member `key`, and whether it was missing (then empty, for the caller to
  // write).
  std::pair<std::string*, bool> find_or_add(std::string_view key) {
    for (std::size_t tried = 0; tried < texts.size(); ++tried) {
      const std::size_t at = (next + tried) % texts.size();
      if (same_key(texts[at].first, key)) {
        next = at + 1;
        return {&texts[at].second, false};
      }
    }
    texts.emplace_back(key, std::string());
    next = texts.size();
    return {&texts.back().second, true};
  }
};

}  // namespace vornakel::domain
