#pragma once
// The steps that build one participant's view, in the order the frame runs them. Each reads the
// state and the view built so far and fills its own keys of the view.
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/participants/scene_presence.hpp"
#include "domain/projection/kept_log_page.hpp"
#include "domain/projection/kept_message_ids.hpp"
#include "domain/projection/kept_message_page.hpp"
#include "domain/projection/kept_object_view.hpp"
#include "domain/projection/kept_playback_part.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ViewerContext {
  const Json& state;
  const Json& viewer;         // the viewer's participant record
  std::string identity_id;    // the caller's identity
  std::string participant_id; // the viewer's id
  SceneId scene;              // the viewer's scene
  std::string voice_channel;  // the viewer's voice group, or "proximity"
  bool gm = false;
  bool source_editor = false; // a game master with source editing
  // Finds the source messages records name (none: each is looked for by walking the chat).
  SourceMessageLookup* sources = nullptr;
  // The viewer's identity, id and role, each on a line of its own: what the kept parts built
  // for this viewer are keyed by (viewer_part_key), written once for the view.
  std::string part_key;
};

// What a kept part built for this viewer is keyed by: its `part_key`, then `more`'s lines (the
// parts that read more of the viewer add them).
std::string viewer_part_key(const ViewerContext& viewer, std::initializer_list<std::string_view> more);

// Whether the record's source message, if it names one, is visible to the viewer.
bool record_source_visible(const ViewerContext& viewer, const Json& record);

using ObjectIdSet = std::set<std::string, std::less<>>;

// Owners of records are identities; only the owner itself and game masters learn them. Views
// still say whose a record is through "owner_participant_id".
void hide_foreign_owner(Json& entry, const ViewerContext& viewer);
// "session_editor", "moderator" (and "source_editor") for game masters, nothing for anyone else.
Json capability_list(const Json& record);

void project_participants_view(const ViewerContext& viewer, Json& view);
// "timelines" and "automation_logs" (game masters). With `kept`, the logs from what it holds,
// brought up to date first; `as_text`: answered as its kept text; without `logs_shown`, the logs
// an empty list.
class ViewTextMembers;
// With `text` (and `as_text`), the kept texts of the parts below are handed to it, read from
// where they are kept when the view is joined, rather than put in the view; the timelines are
// then left to the caller.
void project_running_lists_view(const ViewerContext& viewer, Json& view, KeptLogPage* kept = nullptr,
                                bool as_text = false, bool logs_shown = true, ViewTextMembers* text = nullptr);
// "automation_logs" from the kept page, brought up to date first.
void project_kept_automation_logs(const ViewerContext& viewer, Json& view, KeptLogPage& kept, bool as_text,
                                  ViewTextMembers* text = nullptr);
// "timers", "cutins" and "voice_channels".
void project_session_lists_view(const ViewerContext& viewer, Json& view);
// "objects", "gm_items" and the object revisions; gives the ids of the listed objects: kept's
// own with `kept`, else those put in `built`. With `kept`, from what it holds, brought up to date
// first; `lend`: kept's objects are moved into the view rather than copied, for
// project_objects_text to take back.
const ObjectIdSet& project_objects_view(const ViewerContext& viewer, Json& view, ObjectIdSet& built,
                                        KeptObjectView* kept = nullptr, bool lend = false);
// Takes back the objects lent to the view and puts their kept text in their place (with `text`,
// there, read from where it is kept).
void project_objects_text(KeptObjectView& kept, Json& view, ViewTextMembers* text = nullptr);
// The first scene by order the viewer may see, or null.
Json initial_scene_id(const ViewerContext& viewer);
// "initial_scene_id" and its revision (game masters with source editing); without `id`, only the
// revision, for a caller that writes the id itself.
void project_initial_scene_view(const ViewerContext& viewer, Json& view, bool id = true);
// With `kept` (brought up to date by project_objects_view), the spawn points it keeps; with
// `text`, those kept handed to it as their kept texts.
void project_scenes_view(const ViewerContext& viewer, Json& view, KeptObjectView* kept = nullptr,
                         ViewTextMembers* text = nullptr);
// "handouts", "channels", "messages" and "messages_cursor". With `kept`, the messages from what it
// holds, brought up to date first; `as_text`: answered as its kept text. Without `messages`, the
// chat is not read ("messages" stays as the view had it); without `lists`, neither are the
// handouts and channels (their keys stay as the view had them).
void project_shared_records_view(const ViewerContext& viewer, Json& view, KeptMessagePage* kept = nullptr,
                                 bool as_text = false, bool messages = true, ViewTextMembers* text = nullptr,
                                 bool lists = true);
// "handouts" or "channels" (`key`) of that view, before foreign owners are hidden.
Json shared_records_list_view(const ViewerContext& viewer, std::string_view key);
// The compact text of that member after foreign owners are hidden, written from the stored
// entries where they stand.
void append_shared_records_text(std::string& out, const ViewerContext& viewer, std::string_view key);
// "audio", "animations", "effects", "presentations" and "leases"; with `looked_for`, each object
// looked for among the listed is added with whether it was.
void project_playback_and_leases_view(const ViewerContext& viewer, Json& view, const ObjectIdSet& listed,
                                      std::vector<std::pair<std::string, bool>>* looked_for = nullptr);
// The keys project_kept_playback_view answers, in the order KeptPlaybackPart holds them.
inline constexpr const char* playback_part_keys[] = {"audio",        "animations", "effects",
                                                     "presentations", "leases",     "performance_cues"};
// Those keys (the last only where the view has it) from the kept part, built first when it was dropped, built
// for another viewer, or can no longer stand; `as_text`: answered as their kept texts. Without
// an index of the chat's ids in `viewer`, built afresh and nothing kept.
void project_kept_playback_view(const ViewerContext& viewer, Json& view, const ObjectIdSet& listed,
                                KeptPlaybackPart& kept, bool as_text, ViewTextMembers* text = nullptr);
void project_asset_list(const Json& state, Json& view);

}  // namespace vornakel::domain
