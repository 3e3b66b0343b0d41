#pragma once
// The records the browser host keeps beside the hosted session state. They live as long as the
// host; none of them is written into the state or into a project file.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/chat/chat_receipt_index.hpp"
#include "domain/automation/playback_schedule.hpp"
#include "domain/chat/dice_job_index.hpp"
#include "domain/objects/object_children_index.hpp"
#include "domain/participants/member_index.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/browser_host/world_selections.hpp"
#include "domain/projection/kept_object_view.hpp"
#include "domain/projection/kept_log_page.hpp"
#include "domain/projection/kept_message_ids.hpp"
#include "domain/projection/kept_people_part.hpp"
#include "domain/projection/kept_view_members.hpp"
#include "domain/projection/kept_playback_part.hpp"
#include "domain/projection/kept_message_page.hpp"
#include "domain/scenes/lighting_key_reading.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

struct ReadinessReport {
  std::string revision;
  SceneId scene_id;
  std::uint64_t state_epoch = 0;
  std::int64_t expires_at = 0;  // the time of the report plus 6000 ms
};

struct PhysicsAuthority {
  std::string identity_id;
  std::string participant_id;
  std::string revision;
  std::string participant_digest;
  std::string generation;  // "physics_" and 32 hex digits, new for every record
  std::uint64_t sequence = 0;
};

struct ItemDropState {
  double fall_limit = 0;
  TextSet carried_object_ids;
};

// Built once and never changed afterwards; shared between the set cache and its users.
struct PhysicsObjectSet {
  std::optional<ItemDropState> item_drop_state;
  std::string revision;
  SceneId scene_id;
  // Of each object taking part (`physics_object_ids`) present in the scene, its id to
  // {parent_id, transform, audience, owner}, each null when missing.
  std::map<std::string, Json, std::less<>> objects;
  TextSet physics_object_ids;
  TextSet simulated_object_ids;
};

// What the watched steps (HostWriteWatch) may have written of the state's large members since a
// keeper of what is derived from them last read them; all of them after a write no watch heard.
struct HeardWrites {
  bool all = true;
  // A work that may write the document ran (or the document was replaced): with
  // `document_replaced` any of it may differ, else only the entries it named before writing
  // them, per collection (under "document", the document's own members).
  bool document = false;
  bool document_replaced = false;
  std::map<std::string, TextSet, std::less<>> document_entries;
  // "status" or "active_scene_id" replaced.
  bool status_or_scene = false;
  bool runtime_spawned = false;
  // "runtime_objects" replaced or written without naming entries; else the entries written.
  bool runtime_objects = false;
  TextSet runtime_entries;
  // The same of "operations", the receipts, and of "dice_jobs".
  bool operations = false;
  TextSet operation_entries;
  bool dice_jobs = false;
  TextSet dice_job_entries;
  // "items" replaced whole; else the objects of the items written (their ids and those they list,
  // before and after).
  bool items = false;
  TextSet item_objects;
  // Any entry of "characters", or the map replaced.
  bool characters = false;
  // "participants" and "characters" replaced whole; else the entries written of each.
  bool participants_replaced = false;
  TextSet participant_entries;
  bool characters_replaced = false;
  TextSet character_entries;
  // "resource_acl" replaced whole; else the characters whose access entries ("character:" + id)
  // were written.
  bool access_entries_replaced = false;
  TextSet character_access_entries;
  // Of the further members the access snapshot follows (access_followed_members), heard by its
  // keeper alone: those replaced or written without naming entries, and of each other one the
  // entries written.
  TextSet followed_replaced;
  std::map<std::string, TextSet, std::less<>> followed_entries;

  static HeardWrites none() {
    HeardWrites heard;
    heard.all = false;
    return heard;
  }
};

// The physics set of one scene kept with what it was worked out from, so that the next set can
// be worked out from the objects written since instead of the whole scene.
struct KeptPhysicsScene {
  // What the set reads of one object of the scene's effective object set.
  struct Worked {
    std::optional<std::string> parent;  // a string "parent_id"
    std::optional<std::string> scene;   // a string "scene_id"
    bool dynamic = false;
    bool collision = false;
    bool dropping = false;
    bool drop_origin = false;
  };
  // The scene's effective objects, in id order.
  std::map<std::string, Worked, std::less<>> objects;
  // Every object, in the scene or not, under each id it may hang from (its runtime, override and
  // own "parent_id"): what lies below an object written.
  std::unordered_map<std::string, std::set<std::string, std::less<>>> below;
  std::unordered_map<std::string, std::vector<std::string>> hung_from;
  SceneId default_scene;
  // The objects the leases and the animations held when the set was worked out (before the
  // objects above and below them were added).
  TextSet held;
  // Heard written since the set was worked out.
  HeardWrites pending = HeardWrites::none();
  std::shared_ptr<PhysicsObjectSet> set;
  // How many of the sets followed from it stood as they were, under a new revision.
  std::uint64_t stood = 0;
};

class HostWriteWatch;

// The absent scene sorts before every scene id.
struct BrowserPhysics {
  std::map<std::string, ReadinessReport, std::less<>> readiness_reports;
  std::map<SceneId, PhysicsAuthority> authorities;
  std::map<SceneId, std::shared_ptr<const PhysicsObjectSet>> set_cache;
  // Of a host's physics: what the watched steps wrote since the sets were last worked out, the
  // scenes kept to work the next sets out from that, and the step under way.
  bool follows_writes = false;
  HeardWrites writes;
  std::map<SceneId, KeptPhysicsScene> kept;
  HostWriteWatch* watch = nullptr;
  // How many sets were worked out from a kept scene rather than built afresh.
  std::uint64_t sets_followed = 0;

  void clear() {
    readiness_reports.clear();
    authorities.clear();
    set_cache.clear();
    kept.clear();
    writes = HeardWrites{};
  }
};

// How far the messages of the stored access snapshot follow the hosted history: its first
// `length` messages, while chat_history_edit_count stays at `edits`.
struct KeptAccessMessages {
  bool kept = false;
  std::size_t length = 0;
  std::uint64_t edits = 0;
  // The length of "performance_cues" then, a list appended to without notice.
  std::size_t cues = 0;
};

struct BrowserHost {
  Json access_snapshot;
  // Heard since the access snapshot was last refreshed.
  HeardWrites access_writes;
  KeptAccessMessages kept_access_messages;
  std::uint64_t access_revision = 0;
  std::shared_ptr<Json> state = std::make_shared<Json>(Json::object());
  std::map<std::string, Json, std::less<>> pose_samples;
  BrowserPhysics physics;
  // Scene id ("" without an active scene) to its lighting bake key, or to none.
  std::map<std::string, std::optional<std::string>, std::less<>> lighting_key_cache;
  // Beside each kept key, the objects it was worked out from, each as it was read
  // (compute_lighting_bake_key_reading): a step that writes only objects the key did not read, or
  // read objects in ways that leave what the key took of them as it was, keeps the key. A key
  // without them is dropped by any such step.
  std::map<std::string, LightingKeyReads, std::less<>> lighting_key_reads;
  // Identity to the objects part of its last view, kept up to date by the steps that write the
  // state (ViewInputWatch); a write outside them leaves none of it trusted.
  std::map<std::string, KeptObjectView, std::less<>> kept_object_views;
  // Identity to the messages page of its last view, kept by the same steps: dropped when the
  // history is edited or anything else a page is built from may have changed.
  std::map<std::string, KeptMessagePage, std::less<>> kept_message_pages;
  // Identity to the participants and characters of its last view, kept by the same steps:
  // dropped when a participant came or went, changed its id or identity, was removed or banned,
  // or anything else they are built from may have changed; a record changed otherwise has only
  // its entry built again.
  std::map<std::string, KeptPeoplePart, std::less<>> kept_people;
  // Identity to the automation log page of its last view (game masters), kept by the same steps:
  // moved on by the entries they cut from the log's head, dropped when the log was written in
  // any other way or what its source messages' visibility reads may have changed.
  std::map<std::string, KeptLogPage, std::less<>> kept_log_pages;
  // Identity to the playback entries and leases of its last view, kept by the same steps:
  // dropped when anything they are built from beside the chat and the objects may have changed,
  // and those that read the chat when it was written otherwise than by appending.
  std::map<std::string, KeptPlaybackPart, std::less<>> kept_playback;
  // Identity to the small members of its last view answered as text, kept by the same steps:
  // dropped whenever a step may have written anything but the state's bookkeeping.
  std::map<std::string, KeptViewMembers, std::less<>> kept_view_members;
  // Where the chat's messages stand by id, for every view between the steps: it follows the
  // chat's appends itself, and is dropped when the steps hear the history written otherwise
  // (ViewInputWatch), after a write outside them and when another state is put in.
  KeptMessageIds kept_message_ids = KeptMessageIds::dropped_by_keeper();
  int watched_steps = 0;
  bool unwatched_write = false;
  // The members the watched steps compare (ViewInputWatch), as the last one to end left them;
  // none until the first step, and after a write outside them or another state put in. A member
  // that differs from them when a step ends is copied again.
  std::optional<Json> view_compared;
  // Heard since the area step last looked for area volumes in the document, and what it found.
  HeardWrites area_writes;
  std::optional<bool> document_has_areas;
  int write_watches = 0;
  std::int64_t next_receipt_expiry = std::numeric_limits<std::int64_t>::min();
  // What the chat quota and the receipt expiry read of the receipts, and what was heard written
  // of them since it was last brought up to date (hosted_chat_receipts).
  ChatReceiptIndex chat_receipts;
  HeardWrites receipt_writes;
  // What the counting and upkeep of the dice jobs and the dice service read of them, and what
  // was heard written of them since it was last brought up to date (hosted_dice_jobs).
  DiceJobIndex dice_jobs;
  HeardWrites dice_job_writes;
  // What the scheduler asks of the playback entries at each tick, and what was heard written of
  // them since it was last brought up to date (hosted_playback_schedule): the collections among
  // the followed members.
  PlaybackSchedule playback_schedule;
  HeardWrites playback_writes;
  // The effective objects under the parents they hang from, which the walks of a subtree read,
  // and what was heard written of their parents since it was last brought up to date
  // (hosted_object_children).
  ObjectChildrenIndex object_children;
  ObjectParentWrites object_parent_writes;
  // What was heard written of the characters and their access entries since the privacy upkeep
  // of a command last read them.
  HeardWrites character_writes;
  // Where each identity's member records stand, and what was heard written of the participants
  // since it was last brought up to date (hosted_members).
  MemberIndex members;
  HeardWrites member_writes;
  // What was heard written of what the voice upkeep reads (the participants, the voice groups and
  // the settings) since a command's upkeep last brought it in step (HostedVoiceUpkeep).
  HeardWrites voice_writes;
  // Whether the hosted document is known to pass the whole document check: set after an edit
  // whose check passed, dropped by any step that may write the document and by a write outside
  // the steps; an edit on a document known to pass it checks only what it wrote.
  bool document_known_valid = false;
  // What the watched steps heard written of the members the view watch compares entry by entry
  // (view_followed_members) since the last of its steps ended: of each, the entries written, or
  // that it was replaced; all of them after a write no watch heard or another state put in.
  HeardWrites view_writes;
  bool allow_server_features = false;

  const Json& read_state() const { return *state; }
  // Every change goes through here: a state that another holder still reads is copied first,
  // so that holder keeps the value it took.
  Json& writable_state() {
    if (watched_steps == 0) {
      unwatched_write = true;
      // What the next view asks for is built afresh, so the next step compares with the members
      // as it finds them.
      view_compared.reset();
    }
    if (write_watches == 0) {
      document_known_valid = false;
      access_writes = area_writes = receipt_writes = character_writes = dice_job_writes = playback_writes =
          view_writes = member_writes = voice_writes = physics.writes = HeardWrites{};
      object_parent_writes = ObjectParentWrites{};
    }
    if (state.use_count() > 1) state = std::make_shared<Json>(*state);
    return *state;
  }
};

}  // namespace vornakel::domain
