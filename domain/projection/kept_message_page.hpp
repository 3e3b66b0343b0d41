#pragma once
// One viewer's messages page kept between views: the entries of its newest visible messages as
// last built (scrubbed and with foreign owners hidden), each as its compact text, written from
// the stored message when the entry was made; its value is read back from that text only for a
// view that asks for values (kept_message_entry_value). The next view takes them as they are
// while the viewer and what else the entries are built from stayed the same; the appended
// messages alone are then looked at. It is kept by the host, whose steps drop it when they hear
// the history written otherwise than by appending (and a write outside the steps drops it too),
// so the history's length and edit count alone tell what was appended. The participants' display
// names are compared again only when the host's steps heard what a participant's record gives
// them written.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "domain/participants/personal_data.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct EntryTextCache;

struct KeptMessagePage {
  struct Entry {
    // Its compact text.
    std::string text;
    // The message's id, the page's cursor once older entries fall off.
    Json id;
    // Its value; null until a view asks for it.
    Json value;
  };
  bool built = false;
  // Whom it was built for: the viewer's id, identity and role.
  std::string viewer_key;
  // The display names it was built with, for the entries of messages appended since; unsure
  // once the host's steps heard a participant's name or ids written (ViewInputWatch), until the
  // next view compares them.
  DisplayNameTable names;
  bool names_unsure = false;
  // The history's length and edit count (chat_history_edit_count) it follows.
  std::size_t length = 0;
  std::uint64_t edits = 0;
  // Oldest first, at most a page.
  std::deque<Entry> entries;
  Json cursor;
  // The texts of lines' entries the host's pages share (none: each entry is written for this one).
  std::shared_ptr<EntryTextCache> shared_texts;
};

// Gives the page the texts cache of the host's other pages, or a new one when none has one. The
// pages are dropped together, and the cache with the last of them unless the host's index of the
// chat holds it too (the projection hands the pages the index's cache where it has one).
void share_entry_texts(std::map<std::string, KeptMessagePage, std::less<>>& pages, KeptMessagePage& page);

// The entry's value, read back from its text the first time it is asked for.
const Json& kept_message_entry_value(KeptMessagePage::Entry& entry);

}  // namespace vornakel::domain
