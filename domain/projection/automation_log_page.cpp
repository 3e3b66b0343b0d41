// The game master's automation log page, kept between views (kept_log_page.hpp).
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/participants/audiences.hpp"
#include "domain/projection/kept_log_page.hpp"
#include "domain/projection/kept_page_text.hpp"
#include "domain/projection/message_visibility.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/projection/view_text.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

namespace {

constexpr std::size_t log_page_size = 100;

// Whether the viewer may read a message of the given id, as source_message_visible_to_participant
// tells it: the chat is walked from its newest message back once for all the ids asked, each
// message seen filed under its id.
class SourceMessages {
 public:
  SourceMessages(const Json& state, const Json& viewer, SourceMessageLookup* indexed)
      : state_(state), viewer_(viewer), messages_(member_or_null(state, "messages")),
        next_(messages_.is_array() ? messages_.size() : 0), indexed_(indexed) {}

  bool visible(const std::string& id) {
    if (indexed_ != nullptr) return indexed_->visible_id(id, viewer_);
    if (!messages_.is_array()) return false;
    if (const auto answered = answers_.find(id); answered != answers_.end()) return answered->second;
    bool found = false;
    if (const auto seen = seen_.find(id); seen != seen_.end())
      for (const std::size_t index : seen->second)
        if (message_visible_to_participant(state_, messages_[index], viewer_)) {
          found = true;
          break;
        }
    while (!found && next_ > 0) {
      const Json& message = messages_[--next_];
      const std::string* message_id = string_member(message, "id");
      if (message_id == nullptr) continue;
      if (*message_id != id) {
        seen_[*message_id].push_back(next_);
        continue;
      }
      found = message_visible_to_participant(state_, message, viewer_);
    }
    answers_.emplace(id, found);
    return found;
  }

 private:
  const Json& state_;
  const Json& viewer_;
  const Json& messages_;
  // The messages below it are not seen yet.
  std::size_t next_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> seen_;
  std::unordered_map<std::string_view, bool> answers_;
  // Finds them from the kept index instead, when there is one.
  SourceMessageLookup* indexed_;
};

// Brings the kept page to the state: the entries appended since alone are looked at while the
// viewer is the same and no message appended since is the source of an entry it left out for its
// source alone. Where the log's entries stand the watched steps tell (cut_kept_log_page); they drop
// the page after a write they do not follow, and a page that read the chat after any write of
// the chat but an append, or of what a message's visibility reads.
void refresh_log_page(const ViewerContext& viewer, KeptLogPage& kept) {
  const Json& logs = member_or_null(viewer.state, "automation_logs");
  const Json& messages = member_or_null(viewer.state, "messages");
  const std::size_t length = logs.is_array() ? logs.size() : 0;
  const std::size_t chat_length = messages.is_array() ? messages.size() : 0;
  // Built for the viewer's id, identity and role.
  const std::string& viewer_key = viewer.part_key;
  bool follows = kept.built && kept.viewer_key == viewer_key && kept.length <= length;
  // A source left out may be among the messages appended since (the steps drop a page that read
  // the chat when they hear it written otherwise).
  if (follows && !kept.hidden_sources.empty()) {
    follows = kept.chat_length <= chat_length;
    for (std::size_t i = kept.chat_length; follows && i < chat_length; ++i)
      if (const std::string* id = string_member(messages[i], "id"); id != nullptr && kept.hidden_sources.contains(*id))
        follows = false;
  }
  // The entries are read where they stand: a page that names a place past the log's end is not
  // followed (newest first, the first names the last place).
  if (follows && !kept.entries.empty() && kept.entries.front().index >= length) follows = false;
  if (follows && kept.length == length) {
    kept.chat_length = chat_length;
    return;
  }
  if (!follows) {
    kept = KeptLogPage{};
    kept.built = true;
    kept.viewer_key = viewer_key;
  }
  SourceMessages sources(viewer.state, viewer.viewer,
                         viewer.sources != nullptr && viewer.sources->indexed() ? viewer.sources : nullptr);
  std::vector<KeptLogPage::Entry> appended;
  for (std::size_t i = length; i > kept.length && appended.size() < log_page_size; --i) {
    const Json& entry = logs[i - 1];
    if (!audience_includes_participant(member_or_null(entry, "audience"), viewer.viewer, member_or_null(entry, "owner")))
      continue;
    if (const std::string* source = string_member(entry, "source_message_id")) {
      kept.reads_chat = true;
      if (!sources.visible(*source)) {
        kept.hidden_sources.insert(*source);
        continue;
      }
    }
    appended.push_back({i - 1, std::string()});
  }
  if (!appended.empty()) {
    kept.entries.insert(kept.entries.begin(), std::make_move_iterator(appended.begin()),
                        std::make_move_iterator(appended.end()));
    if (kept.entries.size() > log_page_size) kept.entries.resize(log_page_size);
  }
  kept.length = length;
  kept.chat_length = chat_length;
}

}  // namespace

void cut_kept_log_page(KeptLogPage& page, std::size_t count) {
  if (count == 0) return;
  while (!page.entries.empty() && page.entries.back().index < count) page.entries.pop_back();
  for (KeptLogPage::Entry& entry : page.entries) entry.index -= count;
  page.length = page.length > count ? page.length - count : 0;
}

void project_kept_automation_logs(const ViewerContext& viewer, Json& view, KeptLogPage& kept, bool as_text,
                                  ViewTextMembers* text) {
  refresh_log_page(viewer, kept);
  // Brought up to date, the page's entries stand at their places in the log.
  const Json& logs = member_or_null(viewer.state, "automation_logs");
  if (as_text) {
    std::vector<const std::string*> texts;
    texts.reserve(kept.entries.size());
    for (KeptLogPage::Entry& entry : kept.entries) {
      if (entry.text.empty()) entry.text = support::to_compact_json(logs[entry.index]);
      texts.push_back(&entry.text);
    }
    if (text != nullptr)
      text->add_list("automation_logs", std::move(texts));
    else
      view["automation_logs"] = joined_texts(texts);
    return;
  }
  Json entries = Json::array();
  for (const KeptLogPage::Entry& entry : kept.entries) entries.push_back(logs[entry.index]);
  view["automation_logs"] = std::move(entries);
}

}  // namespace vornakel::domain
