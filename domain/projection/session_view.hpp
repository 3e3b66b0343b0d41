#pragma once
// The view of the session that one member is shown: built key by key from copies, with
// everything its viewer may not see left out.
#include <string_view>

#include "domain/projection/kept_log_page.hpp"
#include "domain/projection/kept_message_ids.hpp"
#include "domain/projection/kept_message_page.hpp"
#include "domain/projection/kept_object_view.hpp"
#include "domain/projection/kept_people_part.hpp"
#include "domain/projection/kept_playback_part.hpp"
#include "domain/projection/kept_view_members.hpp"
#include "domain/projection/view_text.hpp"
#include "domain/session/domain_error.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// Log entries the viewer may see, newest first, at most `limit`.
Json collect_recent_visible_entries(const Json& state, const Json& logs, const Json& viewer, std::size_t limit);
// The same, their source messages found by `sources`.
Json collect_recent_visible_entries(const Json& logs, const Json& viewer, std::size_t limit,
                                    SourceMessageLookup& sources);

// What a caller that fills part of the view itself lets the projection leave out.
struct ViewParts {
  // "assets": every asset the view names, with its content address. Left out, "assets" is empty.
  bool asset_list = true;
  // The viewer's objects part as last built, refreshed and reused: none builds it afresh.
  KeptObjectView* kept_objects = nullptr;
  // With `kept_objects`, "objects" is answered as its kept text: for a caller that only writes
  // the view as text (and has no asset list built from it).
  bool objects_as_text = false;
  // The viewer's messages page as last built, brought up to date and reused: none builds it
  // afresh. Answered as its kept text where the objects are.
  KeptMessagePage* kept_messages = nullptr;
  // The viewer's participants and characters as last built, reused while they hold: none builds
  // them afresh. Answered as their kept texts where the objects are.
  KeptPeoplePart* kept_people = nullptr;
  // A game master's automation log page as last built, brought up to date and reused: none
  // builds it afresh. Answered as its kept text where the objects are.
  KeptLogPage* kept_logs = nullptr;
  // The viewer's playback entries and leases as last built, reused while they hold (with
  // `message_ids` alone): none builds them afresh. Answered as their kept texts where the objects
  // are.
  KeptPlaybackPart* kept_playback = nullptr;
  // Where the chat's messages stand by id, as last filed, brought up to date and used to find the
  // messages records name as their sources: none walks the chat for each such record.
  KeptMessageIds* message_ids = nullptr;
  // A game master's "automation_logs". Left out, they are an empty list: for a caller that reads
  // the view's other parts alone.
  bool automation_logs = true;
  // "messages". Left out, they are an empty list and "messages_cursor" is missing: for a caller
  // that reads the view's other parts alone.
  bool messages = true;
  // With `objects_as_text` and no asset list: the view's members that no step fills or reads
  // (its ids, revisions, settings, preferences, items, lists and controls) are written here as
  // text rather than put in the view, and the kept parts' texts are handed here to be read where
  // they are kept, for a caller that answers the view joined with them (ViewTextMembers::join)
  // before anything changes those parts.
  ViewTextMembers* text = nullptr;
  // With `text`: the viewer's small members as last written there, reused while they stand (and
  // the ones missing written into it): none writes them afresh.
  KeptViewMembers* kept_members = nullptr;
};

// not_member for an identity without an active record, invalid_command for a record without id.
DomainResult<Json> project_session_for_participant(const Json& state, std::string_view identity_id,
                                                   ViewParts parts = {});
// The "automation_logs" of the identity's view (an empty list for all but game masters), refused
// as the whole view would be; with `message_ids`, their source messages found from it.
DomainResult<Json> project_automation_logs_for_participant(const Json& state, std::string_view identity_id,
                                                           KeptMessageIds* message_ids = nullptr);

}  // namespace vornakel::domain
