/*
 * Answers read-only questions about items: who is acting, whether an object is protected, where it
 * stands and how a GM's summary shows it. An object's fields come from its "runtime_objects" entry
 * first, then from its spawned or document base, while "items" holds the records of stored objects
 * by object id. An object's place is settled by its item record, its out-of-bounds flag or its
 * membership in an item, and the parent chain is walked when none of these decides. The map
 * structs hold references into the state, so it must not be written while one is in use.
 */
#include "domain/participants/item_checks.hpp"

#include <set>
#include <utility>

#include "domain/world/session_objects.hpp"
#include "domain/participants/items.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/session/state_access.hpp"
#include "support/json_object_builder.hpp"

namespace vornakel::domain {

namespace {

const std::string* non_empty_string(const Json& value, std::string_view key) {
  const std::string* text = string_member(value, key);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// Takes a pointer so that the result of a field lookup can be passed straight in; an absent
// "components" counts as not storable.
bool storable(const Json* components) {
  return components != nullptr &&
         member_is_true(member_or_null(*components, "interaction"), "storable");
}

}  // namespace

// The id alone can make this fail. A missing or unknown role stays ItemActorRole::other and is
// returned as a success, so callers that need a GM or player must test the role themselves, as
// acting_holder does.
DomainResult<ItemActor> check_item_participant(const Json& participant) {
  ItemActor actor;
  const std::string* role = string_member(participant, "role");
  if (role != nullptr && *role == "gm")
    actor.role = ItemActorRole::gm;
  else if (role != nullptr && *role == "pl")
    actor.role = ItemActorRole::pl;
  else if (role != nullptr && *role == "spectator")
    actor.role = ItemActorRole::spectator;
  const std::string* id = non_empty_string(participant, "id");
  if (id == nullptr) return std::unexpected(invalid_item_owner_error());
  actor.id = *id;
  actor.pending_teleport = member_or_null(participant, "pending_teleport").is_object();
  return actor;
}

DomainError invalid_item_owner_error() { return domain_error("INVALID_ITEM_STATE", "アイテムの参加者IDが不正です"); }

// The refusal's numeric value picks the message, so the list must keep the order of ItemRefusal:
// too_far is 6 and takes the seventh text. A refusal added to the enum needs its text at the same
// place. The 3m in the distance message repeats item_reach of the item commands; change both
// together.
DomainError item_refusal_error(ItemRefusal refusal) {
  static constexpr const char* messages[] = {
      "観戦者は状態変更できません",
      "移動が完了してからアイテムを操作してください",
      "収納中のアイテムです。先に取り出してください",
      "このオブジェクトは収納できません",
      "開始地点やキャラクターはアイテムとして収納できません",
      "このオブジェクトを収納する権限がありません",
      "アイテムの近くで操作してください（3m以内）",
      "他の参加者がこのオブジェクトを操作しています",
      "自分のアイテムだけを取り出せます",
      "アイテムの収納状態が不正です",
      "このアイテムを取り出す権限がありません",
      "GM権限が必要です",
  };
  return domain_error("FORBIDDEN", messages[static_cast<std::size_t>(refusal)]);
}

// A lease without a usable holder gives none, which equals no actor's id, so store_item treats
// such a lease as held by someone else.
std::optional<std::string> read_lease_holder(const Json& lease) {
  if (const std::string* holder = non_empty_string(lease, "holder")) return *holder;
  return std::nullopt;
}

namespace {

ObjectProtectionFacts protection_facts(const Json& components, const Json& kind, bool is_root) {
  ObjectProtectionFacts facts;
  facts.root = is_root;
  if (components.is_object()) {
    // Any value other than null marks the object, even false or an empty object; the content of
    // the component is not looked at.
    facts.character = !member_or_null(components, "character").is_null();
    facts.character_entity = !member_or_null(components, "character_entity").is_null();
  }
  const std::string* kind_text = support::json_string(kind);
  facts.kind = kind_text != nullptr && (*kind_text == "spawn" || *kind_text == "character_entity");
  return facts;
}

}  // namespace

ObjectProtectionFacts object_protection_facts(const Json& object, bool is_root) {
  return protection_facts(member_or_null(object, "components"), member_or_null(object, "kind"), is_root);
}

// Picks each member from the layers separately, so "kind" may come from the base while
// "components" comes from the runtime entry. A member found in neither layer is read as null and
// sets no flag.
ObjectProtectionFacts layered_object_protection_facts(const Json& base, const Json* runtime, bool is_root) {
  const Json* components = layered_object_member(base, runtime, "components");
  const Json* kind = layered_object_member(base, runtime, "kind");
  return protection_facts(components != nullptr ? *components : support::null_json(),
                          kind != nullptr ? *kind : support::null_json(),
                          is_root);
}

// The object should be the effective one, since its protection is read from it directly. The
// stored flag is copied from the caller and not checked against the state.
ItemStoreFacts item_store_facts(const Json& state, std::string_view object_id, const Json& object,
                                const Json& participant, bool stored) {
  ItemStoreFacts facts;
  const bool root = member_equals_text(member_or_null(state, "document"), "root_object_id", object_id);
  facts.protection = object_protection_facts(object, root);
  facts.in_scene = object_is_present_in_scene(state, object_id, participant_scene_id(state, participant));
  facts.visible = item_visible_to_participant(state, object_id, object, participant);
  facts.stored = stored;
  return facts;
}

// There are three outcomes: no record gives a success holding none, a valid record gives its
// owner, and a record without a usable owner is an error. reclaim_item_command relies on this,
// taking a held value to mean that the record exists.
DomainResult<std::optional<std::string>> item_recipients_check(const Json& item) {
  if (!item.is_object()) return std::optional<std::string>();
  const std::string* owner = non_empty_string(item, "owner_participant_id");
  if (owner == nullptr) return std::unexpected(invalid_item_owner_error());
  return std::optional<std::string>(*owner);
}

bool participant_may_see_item(const Json& item, const Json& participant) {
  const std::string* owner = nullptr;
  if (item.is_object()) {
    owner = non_empty_string(item, "owner_participant_id");
    // This comes before the role is looked at, so a record without a usable owner is hidden from a
    // GM too. Where there is no record at all, a GM passes and everyone else is refused.
    if (owner == nullptr) return false;
  }
  const auto actor = check_item_participant(participant);
  if (!actor) return false;
  if (actor->role == ItemActorRole::gm) return true;
  return owner != nullptr && *owner == actor->id;
}

const Json* effective_object_field(const Json& state, std::string_view object_id, std::string_view key) {
  const Json& runtime = member_or_null(member_or_null(state, "runtime_objects"), object_id);
  // A key found in the runtime entry wins whatever the type of its value; the base is not tried
  // because a value is unsuitable.
  if (runtime.is_object())
    if (const Json* value = support::json_member(runtime, key)) return value;
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json* base = support::json_member(spawned, object_id);
  if (base == nullptr) base = support::json_member(member_or_null(member_or_null(state, "document"), "objects"), object_id);
  // A spawned entry hides the document's object of the same id even when it is not an object
  // itself; the result is then null, without a look at the document.
  if (base == nullptr || !base->is_object()) return nullptr;
  return support::json_member(*base, key);
}

// The last initializer reads the document member, so document must stay declared before objects in
// the struct: members are initialized in declaration order.
ItemObjectMaps::ItemObjectMaps(const Json& state)
    : items(member_or_null(state, "items")),
      runtime_objects(member_or_null(state, "runtime_objects")),
      spawned(member_or_null(state, "runtime_spawned")),
      document(member_or_null(state, "document")),
      objects(member_or_null(document, "objects")) {}

ItemAncestry item_ancestry(const Json& state, std::string_view object_id) {
  return item_ancestry(ItemObjectMaps(state), object_id);
}

ItemAncestry item_ancestry(const ItemObjectMaps& maps, std::string_view object_id) {
  ItemAncestry chain;
  // Views into the state's parent texts (or the caller's id): the state is not written meanwhile.
  std::set<std::string_view> seen;
  std::string_view current = object_id;
  // The failed insert ends a loop of parents. With a's parent b and b's parent a, the chain is a,
  // b, and the walk stops on meeting a again. Its last link then still names a parent, which is
  // how chain_location tells a loop from a real top.
  while (seen.insert(current).second) {
    // Each layer looked up once; the fields read as effective_object_field reads them.
    const Json& runtime = member_or_null(maps.runtime_objects, current);
    const Json* own = support::json_member(maps.spawned, current);
    const Json* stored = support::json_member(maps.objects, current);
    const Json* base = own != nullptr ? own : stored;
    const auto field = [&](std::string_view key) -> const std::string* {
      const Json* value = runtime.is_object() ? support::json_member(runtime, key) : nullptr;
      if (value == nullptr && base != nullptr && base->is_object()) value = support::json_member(*base, key);
      return value != nullptr ? support::json_string(*value) : nullptr;
    };
    ItemChainLink link;
    link.id = std::string(current);
    // A parent id that names no object still gets a link, with listed false. The chain keeps that
    // link so that chain_location can see the break.
    link.listed = base != nullptr;
    link.deleted = member_is_true(runtime, "deleted");
    if (const std::string* scene = field("scene_id")) link.scene_id = *scene;
    const std::string* parent = field("parent_id");
    if (parent != nullptr) link.parent_id = *parent;
    // The parent pointer leads into the state, not into the link, so it stays valid after the link
    // is moved away.
    chain.push_back(std::move(link));
    if (parent == nullptr) break;
    current = *parent;
  }
  return chain;
}

bool item_holds_any_object(const ItemObjectMaps& maps, std::string_view object_id) {
  if (!maps.items.is_object()) return false;
  for (const auto& [key, item] : maps.items.items())
    if (item_holds_object(key, item, object_id)) return true;
  return false;
}

// The object's own scene wins, then that of the nearest ancestor. For a chain a, b, c where b
// names s1 and c names s2, the answer is s1.
std::optional<std::string> ancestry_scene(const ItemAncestry& chain) {
  for (const ItemChainLink& link : chain)
    if (link.scene_id) return link.scene_id;
  return std::nullopt;
}

namespace {

// Where the object stands before its chain is asked: stored, out of bounds, part of an item
// (none), or in the world as far as the chain lets it be.
std::optional<std::optional<protocol::ItemLocation>> item_location_before_chain(const ItemObjectMaps& maps,
                                                                                std::string_view object_id) {
  // The item record is asked first, so an object that is both stored and flagged out of bounds
  // counts as stored.
  if (member_or_null(maps.items, object_id).is_object()) return protocol::ItemLocation::stored;
  if (member_is_true(member_or_null(maps.runtime_objects, object_id), "item_out_of_bounds"))
    return protocol::ItemLocation::out_of_bounds;
  // An outer value holding an empty inner one means the question is settled and the object has no
  // place of its own. The plain nullopt below means undecided, and sends the caller on to the
  // chain. Returning nullopt here would let an object inside an item be reported by its parents.
  if (item_holds_any_object(maps, object_id)) return std::optional<protocol::ItemLocation>();
  return std::nullopt;
}

std::optional<protocol::ItemLocation> chain_location(const ItemAncestry& chain) {
  for (const ItemChainLink& link : chain) {
    // One missing or deleted ancestor is enough to take the object out of the world, since it
    // hangs from that ancestor. For a under b under c, a deleted c gives none for a as well.
    if (!link.listed || link.deleted) return std::nullopt;
    if (!link.parent_id) return protocol::ItemLocation::world;
  }
  // The last object's parent is one the chain holds already.
  return std::nullopt;
}

// chain_location(item_ancestry(state, object_id)), walked where the layers stand: no link is
// kept. The object's own layers, when the caller found them already, start the walk.
std::optional<protocol::ItemLocation> walked_location(const ItemObjectMaps& maps, std::string_view object_id,
                                                      const Json* first_runtime = nullptr,
                                                      const Json* first_base = nullptr) {
  std::set<std::string_view> seen;
  std::string_view current = object_id;
  // The runtime pointer alone tells whether the caller supplied the layers. A null base next to it
  // means that the caller searched and found none, so it is not searched for again and the walk
  // ends with none.
  bool first = first_runtime != nullptr;
  while (seen.insert(current).second) {
    const Json& runtime = first ? *first_runtime : member_or_null(maps.runtime_objects, current);
    const Json* base = first_base;
    if (!first) {
      base = support::json_member(maps.spawned, current);
      if (base == nullptr) base = support::json_member(maps.objects, current);
    }
    first = false;
    // Keeps the rule of chain_location: a missing base or a deleted entry anywhere on the way up
    // ends the search without a location.
    if (base == nullptr || member_is_true(runtime, "deleted")) return std::nullopt;
    const Json* parent = runtime.is_object() ? support::json_member(runtime, "parent_id") : nullptr;
    if (parent == nullptr && base->is_object()) parent = support::json_member(*base, "parent_id");
    const std::string* parent_id = parent != nullptr ? support::json_string(*parent) : nullptr;
    if (parent_id == nullptr) return protocol::ItemLocation::world;
    current = *parent_id;
  }
  // The last object's parent is one the walk passed already.
  return std::nullopt;
}

}  // namespace

std::optional<protocol::ItemLocation> item_location(const Json& state, std::string_view object_id) {
  const ItemObjectMaps maps(state);
  // The value inside early may itself be empty; it is returned as the final answer and must not be
  // taken for a failed lookup.
  if (const auto early = item_location_before_chain(maps, object_id)) return *early;
  return walked_location(maps, object_id);
}

std::optional<protocol::ItemLocation> item_location(const Json& state, std::string_view object_id,
                                                    const ItemAncestry& chain) {
  return item_location(ItemObjectMaps(state), object_id, chain);
}

std::optional<protocol::ItemLocation> item_location(const ItemObjectMaps& maps, std::string_view object_id,
                                                    const ItemAncestry& chain) {
  if (const auto early = item_location_before_chain(maps, object_id)) return *early;
  return chain_location(chain);
}

const Json& initial_placement_document(const Json& state) {
  const Json& base = member_or_null(state, "base_document");
  if (member_or_null(base, "objects").is_object()) return base;
  return member_or_null(state, "document");
}

// Being in the initial document is not enough: an id that is also in "runtime_spawned" stands for
// the spawned object, which has no authored place to go back to.
bool item_has_initial_placement(const Json& state, std::string_view object_id) {
  const Json& initial = initial_placement_document(state);
  if (!member_or_null(member_or_null(initial, "objects"), object_id).is_object()) return false;
  const Json& spawned = member_or_null(state, "runtime_spawned");
  return !(spawned.is_object() && spawned.contains(object_id));
}

namespace {

// Makes the same choice as initial_placement_document, but yields the objects map itself and
// reuses the document objects already looked up. The two must agree, or can_reset would differ
// from item_has_initial_placement.
const Json& initial_placement_objects(const Json& state, const Json& document_objects) {
  const Json& base_objects = member_or_null(member_or_null(state, "base_document"), "objects");
  return base_objects.is_object() ? base_objects : document_objects;
}

}  // namespace

// The second initializer reads maps.objects, so maps must stay declared first in the struct.
ItemSummaryMaps::ItemSummaryMaps(const Json& state)
    : maps(state), initial_objects(initial_placement_objects(state, maps.objects)) {}

std::optional<protocol::GmItem> item_summary_entry(const Json& state, std::string_view object_id, const Json& object) {
  return item_summary_entry(ItemSummaryMaps(state), object_id, object);
}

std::optional<protocol::GmItem> item_summary_entry(const ItemSummaryMaps& reads, std::string_view object_id,
                                                   const Json& object) {
  // Each of the object's layers looked up once, its fields read as effective_object_field reads
  // them and its place as item_location finds it.
  const ItemObjectMaps& maps = reads.maps;
  const Json& item = member_or_null(maps.items, object_id);
  const Json& runtime = member_or_null(maps.runtime_objects, object_id);
  const Json* own = support::json_member(maps.spawned, object_id);
  const Json* base = own != nullptr ? own : support::json_member(maps.objects, object_id);
  const auto field = [&](std::string_view key) -> const Json* {
    if (runtime.is_object())
      if (const Json* value = support::json_member(runtime, key)) return value;
    if (base == nullptr || !base->is_object()) return nullptr;
    return support::json_member(*base, key);
  };
  // With an item record the storable test is skipped, so a stored item stays in the summary even
  // if its components no longer say storable.
  if (item.is_null() && !storable(field("components"))) return std::nullopt;
  std::optional<protocol::ItemLocation> location;
  if (item.is_object()) {
    location = protocol::ItemLocation::stored;
  } else if (member_is_true(runtime, "item_out_of_bounds")) {
    location = protocol::ItemLocation::out_of_bounds;
  } else {
    // An object put away as part of an item gets no summary of its own; the record's object stands
    // for the whole.
    if (item_holds_any_object(maps, object_id)) return std::nullopt;
    location = walked_location(maps, object_id, &runtime, base);
  }
  if (!location) return std::nullopt;
  protocol::GmItem summary;
  summary.object_id = std::string(object_id);
  // The name in the item record comes first, then the effective name when it is text, then a
  // general word for an item, so a summary is never left without a name member.
  if (const std::string* name = string_member(item, "name")) {
    summary.name = *name;
  } else if (const Json* named = field("name"); named != nullptr && named->is_string()) {
    summary.name = *support::json_string(*named);
  } else {
    summary.name = "アイテム";
  }
  if (*location != protocol::ItemLocation::stored) {
    const bool root = member_equals_text(maps.document, "root_object_id", object_id);
    // Protection is read from the object the caller passed, not from the layers found above, so
    // the caller must pass the effective object. A stored item is not put to this test.
    if (object_protection_facts(object, root).any()) return std::nullopt;
  }
  summary.location = *location;
  // item_has_initial_placement: the initial placement holds the object, which was not spawned.
  summary.can_reset = own == nullptr && member_or_null(reads.initial_objects, object_id).is_object();
  if (const std::string* owner = string_member(item, "owner_participant_id")) summary.owner_participant_id = *owner;
  return summary;
}

// The location's value indexes the texts, so their order must follow protocol::ItemLocation. The
// members are added in key order, with the optional owner last; a new member has to go in at its
// alphabetical place to keep the written form.
Json gm_item_json(protocol::GmItem item) {
  static constexpr const char* locations[] = {"world", "stored", "out_of_bounds"};
  support::JsonObjectBuilder out;
  out.add("can_reset", item.can_reset)
      .add("location", locations[static_cast<std::size_t>(item.location)])
      .add("name", std::move(item.name))
      .add("object_id", std::move(item.object_id));
  if (item.owner_participant_id) out.add("owner_participant_id", std::move(*item.owner_participant_id));
  return std::move(out).take();
}

}  // namespace vornakel::domain
