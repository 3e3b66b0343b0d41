#pragma once
// Where each message of the chat stands, by its id, kept between views so that a record naming
// its source message ("source_message_id": playback entries, performance cues, automation log
// entries) finds it without walking the chat. It follows the chat as the kept messages pages
// do: while the history was only appended to, only the messages appended since are filed;
// otherwise the chat is filed afresh. That it was only appended to is told by the same edit
// count and, for an index its keeper drops whenever the chat is written in another way (the
// host's, kept by its steps), by nothing more; any other index keeps the last message it filed
// and compares it with the one at its place. Whether a message found is visible is always read
// from the message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/json.hpp"

namespace vornakel::domain {

struct EntryTextCache;

struct KeptMessageIds {
  // Its keeper drops it (drop()) whenever the chat may have been written otherwise than by
  // appending, and it is brought up to date only where no such write can be under way: no
  // message is kept to tell an edit.
  bool dropped_on_edits = false;
  bool built = false;
  // The chat's first `length` messages are filed, while chat_history_edit_count stays at `edits`
  // and (unless dropped on edits) its message at `length - 1` stays `last`.
  std::size_t length = 0;
  std::uint64_t edits = 0;
  Json last;
  // Message id to the places of the messages that carry it, oldest first.
  std::unordered_map<std::string, std::vector<std::size_t>> at;
  // The texts of lines' entries the host's messages pages share, for an index its keeper drops on
  // edits: they stand while each message stays at its place, as the index does, and outlive the
  // pages, which their keeper drops whenever anything else an entry's visibility may read changed.
  std::shared_ptr<EntryTextCache> entry_texts;

  // One whose keeper drops it on edits.
  static KeptMessageIds dropped_by_keeper() {
    KeptMessageIds kept;
    kept.dropped_on_edits = true;
    return kept;
  }
  // Nothing filed: the next refresh files the chat afresh. It stays with its keeper.
  void drop() {
    const bool keeper = dropped_on_edits;
    *this = KeptMessageIds();
    dropped_on_edits = keeper;
  }
};

// Brings the index to the chat `messages` (null unless a list: none filed).
void refresh_message_ids(KeptMessageIds& kept, const Json& messages);

// Answers, for one view of one state, whether a record's source message is visible to a
// participant, as source_message_visible_to_participant does: from the kept index (brought up to
// date the first time a record names a source) or, without one, by walking the chat.
class SourceMessageLookup {
 public:
  SourceMessageLookup(const Json& state, KeptMessageIds* kept) : state_(state), kept_(kept) {}
  SourceMessageLookup(const SourceMessageLookup&) = delete;
  SourceMessageLookup& operator=(const SourceMessageLookup&) = delete;

  bool visible(const Json& record, const Json& participant);
  // The same for a source named by its id.
  bool visible_id(const std::string& id, const Json& participant);
  bool indexed() const { return kept_ != nullptr; }
  // The index it reads (none without one).
  KeptMessageIds* index() const { return kept_; }
  // What the records asked about named, from the index: whether any named a source, and the
  // sources found not visible.
  struct Named {
    bool any = false;
    std::set<std::string, std::less<>> hidden;
  };
  // While given, each source asked about through the index is noted in `named`.
  void note_into(Named* named) { named_ = named; }

 private:
  const Json& state_;
  KeptMessageIds* kept_;
  bool refreshed_ = false;
  Named* named_ = nullptr;
};

}  // namespace vornakel::domain
