#pragma once
// The automation log entries of one game master's view ("automation_logs": the newest 100 the
// viewer may see, newest first), kept between views. The log is only appended to and cut at its
// head; the steps that write it (ViewInputWatch) tell the kept pages how many entries were cut,
// and drop them when the log was written in any other way, or (those that read the chat) when
// the chat was written otherwise than by appending or what a message's visibility reads may
// have changed. The next view then looks at the entries appended since alone, while the viewer
// is the same and no message appended is the source of an entry it left out for its source
// alone.
#include <cstddef>
#include <deque>
#include <set>
#include <string>

#include "support/json.hpp"

namespace vornakel::domain {

struct KeptLogPage {
  // An entry is read where it stands in the log, which the page follows: it keeps no copy.
  struct Entry {
    // Its place in the log.
    std::size_t index = 0;
    // Its compact text; empty until written.
    std::string text;
  };
  bool built = false;
  // Whom it was built for: the viewer's id, identity and role.
  std::string viewer_key;
  // The log's first `length` entries were looked at.
  std::size_t length = 0;
  // Newest first, at most 100.
  std::deque<Entry> entries;
  // An entry looked at names a source message.
  bool reads_chat = false;
  // The source messages of the entries looked at that were left out for their source alone.
  std::set<std::string, std::less<>> hidden_sources;
  // The chat's length when it was last brought up to date: the host's steps drop a page that
  // read the chat when they hear it written otherwise than by appending.
  std::size_t chat_length = 0;
};

// After a step that cut `count` entries from the log's head (whatever it appended): the page in
// the log's new places.
void cut_kept_log_page(KeptLogPage& page, std::size_t count);

}  // namespace vornakel::domain
