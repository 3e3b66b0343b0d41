#pragma once
// The checks the item commands share, where an item stands for recovery, and the summary a GM
// sees of each item. Nothing here changes the state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session/domain_error.hpp"
#include "protocol/payloads/session_view_records.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

enum class ItemActorRole { gm, pl, spectator, other };

struct ItemActor {
  std::string id;
  ItemActorRole role = ItemActorRole::other;
  bool pending_teleport = false;
};

enum class ItemRefusal {
  spectator_role,
  teleport_pending,
  item_stored,
  not_storable,
  protected_object,
  store_not_allowed,
  too_far,
  used_by_other,
  not_own_item,
  invalid_store_state,
  retrieve_not_allowed,
  gm_required,
};

struct ObjectProtectionFacts {
  bool root = false;
  bool character = false;
  bool character_entity = false;
  bool kind = false;
  bool any() const { return root || character || character_entity || kind; }
};

struct ItemStoreFacts {
  ObjectProtectionFacts protection;
  bool stored = false;
  bool in_scene = false;
  bool visible = false;
};

// INVALID_ITEM_STATE "アイテムの参加者IDが不正です" without a non-empty id.
DomainResult<ItemActor> check_item_participant(const Json& participant);
DomainError item_refusal_error(ItemRefusal refusal);
DomainError invalid_item_owner_error();
// The lease's holder when it is a non-empty string.
std::optional<std::string> read_lease_holder(const Json& lease);
ObjectProtectionFacts object_protection_facts(const Json& object, bool is_root);
// The same of an object read from its layers (layered_object_member's).
ObjectProtectionFacts layered_object_protection_facts(const Json& base, const Json* runtime, bool is_root);
ItemStoreFacts item_store_facts(const Json& state, std::string_view object_id, const Json& object,
                                const Json& participant, bool stored);
// The owner of an item record; none for a value that is no object.
DomainResult<std::optional<std::string>> item_recipients_check(const Json& item);
bool participant_may_see_item(const Json& item, const Json& participant);
// The runtime entry's value, else the spawned or document object's; deleted is not looked at.
const Json* effective_object_field(const Json& state, std::string_view object_id, std::string_view key);
// One object of an effective parent chain, as its layers stood when the chain was walked.
struct ItemChainLink {
  std::string id;
  bool listed = false;   // a spawned or stored object of the id is there
  bool deleted = false;  // its runtime entry deletes it
  std::optional<std::string> scene_id;   // its effective "scene_id" when text
  std::optional<std::string> parent_id;  // its effective "parent_id" when text
};
// The object and its ancestors up the effective "parent_id" chain (the runtime entry's before the
// spawned or stored object's, deleted not looked at), each once: the chain ends at an object
// with no parent or one whose parent is already in it.
using ItemAncestry = std::vector<ItemChainLink>;
ItemAncestry item_ancestry(const Json& state, std::string_view object_id);

// The state's maps the item reads look an object up in, each looked up once (null where the
// state has none). The state's members must stay in place while they are read.
struct ItemObjectMaps {
  explicit ItemObjectMaps(const Json& state);
  const Json& items;
  const Json& runtime_objects;
  const Json& spawned;
  const Json& document;
  const Json& objects;  // the document's
};
// item_ancestry through maps looked up already.
ItemAncestry item_ancestry(const ItemObjectMaps& maps, std::string_view object_id);
// The scene of the first object of the chain that names one.
std::optional<std::string> ancestry_scene(const ItemAncestry& chain);

std::optional<protocol::ItemLocation> item_location(const Json& state, std::string_view object_id);
// The same, the object's chain walked already (item_ancestry of the same state).
std::optional<protocol::ItemLocation> item_location(const Json& state, std::string_view object_id,
                                                    const ItemAncestry& chain);
std::optional<protocol::ItemLocation> item_location(const ItemObjectMaps& maps, std::string_view object_id,
                                                    const ItemAncestry& chain);
// object_is_item through maps looked up already.
bool item_holds_any_object(const ItemObjectMaps& maps, std::string_view object_id);
// Where reset and summaries find the initial placement: "base_document" when it has objects.
const Json& initial_placement_document(const Json& state);
// The object has an authored initial placement and was not spawned during the session.
bool item_has_initial_placement(const Json& state, std::string_view object_id);
std::optional<protocol::GmItem> item_summary_entry(const Json& state, std::string_view object_id, const Json& object);
// What the summaries of one state read, looked up once for many objects. The state's members
// must stay in place while they are read.
struct ItemSummaryMaps {
  explicit ItemSummaryMaps(const Json& state);
  ItemObjectMaps maps;
  const Json& initial_objects;  // the initial placement's objects (item_has_initial_placement's)
};
// item_summary_entry through maps looked up already.
std::optional<protocol::GmItem> item_summary_entry(const ItemSummaryMaps& maps, std::string_view object_id,
                                                   const Json& object);
// The summary as the view writes it (its record's written form): its members in key order, the
// owner left out when it has none.
Json gm_item_json(protocol::GmItem item);

}  // namespace vornakel::domain
