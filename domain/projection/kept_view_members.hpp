#pragma once
// The compact texts of one viewer's small view members (its items, preferences, settings, manual
// controls, timers, cutins, voice groups, handouts and channels), kept between views answered as
// text. They are built from the viewer's record and what else the state holds beside its
// bookkeeping (the chat, the receipts and counters every command writes, the logs, the dice jobs,
// the variables and the edit history): the host's steps (ViewInputWatch) drop them whenever a
// step may have written any other member, and the next view writes each of them afresh.
#include <map>
#include <string>
#include <string_view>

namespace vornakel::domain {

struct KeptViewMembers {
  // By the member's key (a literal of the view's), its compact text as last written.
  std::map<std::string_view, std::string, std::less<>> texts;
};

}  // namespace vornakel::domain
