// Objects and scenes of the view.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/world/session_objects.hpp"
#include "domain/participants/audiences.hpp"
#include "domain/materials/material_textures.hpp"
#include "domain/participants/scene_presence.hpp"
#include "domain/projection/view_entries.hpp"
#include "domain/projection/view_steps.hpp"
#include "domain/projection/view_text.hpp"
#include "domain/scenes/spawn_points.hpp"
#include "domain/projection/chat_selections.hpp"
#include "domain/session/state_access.hpp"
#include "domain/participants/item_checks.hpp"
#include "domain/participants/item_selections.hpp"
#include "domain/objects/object_layers.hpp"
#include "domain/objects/object_tree.hpp"
#include "runtime_core/hierarchy/object_hierarchy.hpp"
#include "support/json_compact_texts.hpp"
#include "support/json_kept_text.hpp"
#include "support/json_same_text.hpp"
#include "support/key_order.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain {

namespace {

constexpr std::string_view server_only_keys[] = {"source", "lua",   "scripts", "actions",
                                            "secret", "audience", "owner", "item_drop_origin"};
constexpr std::string_view server_only_component_keys[] = {"lua", "automation", "script", "private", "secret"};

// Calls `visit(id, object)` for the document's objects and the spawned ones in id order, a
// spawned object in place of a document object of the same id, without copying either.
template <class Visit>
void for_each_merged_object(const Json& state, Visit visit) {
  const Json& document_objects = member_or_null(member_or_null(state, "document"), "objects");
  const Json& spawned = member_or_null(state, "runtime_spawned");
  const Json& none = Json::object();
  const Json& first = document_objects.is_object() ? document_objects : none;
  const Json& second = spawned.is_object() ? spawned : none;
  auto a = first.begin();
  auto b = second.begin();
  while (a != first.end() || b != second.end()) {
    if (b == second.end() || (a != first.end() && a.key() < b.key())) {
      visit(a.key(), a.value());
      ++a;
    } else {
      if (a != first.end() && a.key() == b.key()) ++a;
      visit(b.key(), b.value());
      ++b;
    }
  }
}

// An object is shown to the audience its visibility component names.
bool object_visible(const ViewerContext& viewer, const std::string& id, const Json& stored) {
  const Json& audience = member_or_null(member_or_null(member_or_null(stored, "components"), "visibility"), "audience");
  return audience_and_access_admit(viewer.state, "object", id, audience, member_or_null(stored, "owner"),
                                   viewer.viewer);
}

bool handout_panel_visible(const ViewerContext& viewer, const std::string& handout_id) {
  const Json& handout = member_or_null(member_or_null(viewer.state, "handouts"), handout_id);
  return !handout.is_null() && resource_visible_to_participant(viewer.state, "handout", handout_id, handout, viewer.viewer);
}

bool server_only(std::string_view key) { return std::ranges::find(server_only_keys, key) != std::end(server_only_keys); }

// A component as the client is shown it: a model without its levels of detail, a panel whose
// handout the viewer may not see redacted.
Json client_component(const ViewerContext& viewer, std::string_view name, const Json& component) {
  if (!component.is_object()) return component;
  if (name == "model") {
    Json model = Json::object();
    auto& fields = *model.get_ptr<Json::object_t*>();
    for (const auto& [key, value] : *component.get_ptr<const Json::object_t*>())
      if (key != "lod_levels") fields.emplace_hint(fields.end(), key, value);
    return model;
  }
  if (name == "panel")
    if (const std::string* handout_id = string_member(component, "handout_id"))
      if (!handout_panel_visible(viewer, *handout_id)) return Json{{"redacted", true}};
  return component;
}

// The member as the client is shown it (the components without those the server keeps).
Json client_member(const ViewerContext& viewer, std::string_view key, const Json& value) {
  if (key != "components" || !value.is_object()) return value;
  Json components = Json::object();
  auto& fields = *components.get_ptr<Json::object_t*>();
  for (const auto& [name, component] : *value.get_ptr<const Json::object_t*>()) {
    if (std::ranges::find(server_only_component_keys, name) != std::end(server_only_component_keys)) continue;
    fields.emplace_hint(fields.end(), name, client_component(viewer, name, component));
  }
  return components;
}

// Calls `visit(key, value)` for the members of the stored object with its runtime entry's laid
// over it (both objects) in key order, the members the server keeps left out.
template <class Visit>
void for_each_client_member(const Json& stored, const Json& overrides, Visit visit) {
  const auto& base = *stored.get_ptr<const Json::object_t*>();
  static const Json::object_t none;
  const auto& over = overrides.is_object() ? *overrides.get_ptr<const Json::object_t*>() : none;
  auto a = base.begin();
  auto b = over.begin();
  while (a != base.end() || b != over.end()) {
    const bool from_over = a == base.end() || (b != over.end() && b->first <= a->first);
    const auto& [key, value] = from_over ? *b : *a;
    if (!server_only(key)) visit(key, value);
    if (from_over) {
      if (a != base.end() && a->first == b->first) ++a;
      ++b;
    } else {
      ++a;
    }
  }
}

// The object as the client is shown it: each member copied once, none copied to be dropped.
Json client_object(const ViewerContext& viewer, const Json& stored, const Json& overrides) {
  Json object = Json::object();
  auto& out = *object.get_ptr<Json::object_t*>();
  for_each_client_member(stored, overrides, [&](const std::string& key, const Json& value) {
    out.emplace_hint(out.end(), key, client_member(viewer, key, value));
  });
  return object;
}

// Edits a kept object's members into those given in key order: a member given again is handed
// back to be brought up to date in place, the members not given again are dropped (but the one
// named `spare`, which the caller settles).
class MemberEditor {
 public:
  explicit MemberEditor(Json& object, std::string_view spare = {})
      : members_(*object.get_ptr<Json::object_t*>()), at_(members_.begin()), spare_(spare) {}
  MemberEditor(const MemberEditor&) = delete;
  MemberEditor& operator=(const MemberEditor&) = delete;
  ~MemberEditor() {
    while (at_ != members_.end()) drop();
  }

  // The kept member of the key, those before it not given again dropped; none when it is new.
  Json* find(const std::string& key) {
    while (at_ != members_.end() && support::compare_keys(at_->first, key) < 0) drop();
    if (at_ == members_.end() || at_->first != key) return nullptr;
    return &(at_++)->second;
  }
  // A member the kept object lacks, in its place (the key find() was asked last).
  void add(const std::string& key, Json value) { members_.emplace_hint(at_, key, std::move(value)); }

 private:
  void drop() {
    if (!spare_.empty() && at_->first == spare_)
      ++at_;
    else
      at_ = members_.erase(at_);
  }

  Json::object_t& members_;
  Json::object_t::iterator at_;
  std::string_view spare_;
};

void keep_or_replace(Json& held, Json fresh) {
  if (!support::json_same_text(held, fresh)) held = std::move(fresh);
}

void keep_or_copy(Json& held, const Json& fresh) {
  if (!support::json_same_text(held, fresh)) held = fresh;
}

// client_member's value brought into the kept one, the components that did not change kept.
void refresh_client_member(const ViewerContext& viewer, const std::string& key, const Json& value, Json& held) {
  if (key != "components" || !value.is_object() || !held.is_object()) {
    if (key == "components" && value.is_object())
      held = client_member(viewer, key, value);
    else
      keep_or_copy(held, value);
    return;
  }
  MemberEditor edit(held);
  for (const auto& [name, component] : *value.get_ptr<const Json::object_t*>()) {
    if (std::ranges::find(server_only_component_keys, name) != std::end(server_only_component_keys)) continue;
    Json* kept = edit.find(name);
    const bool shaped = component.is_object() && (name == "model" || name == "panel");
    if (kept == nullptr)
      edit.add(name, client_component(viewer, name, component));
    else if (shaped)
      keep_or_replace(*kept, client_component(viewer, name, component));
    else
      keep_or_copy(*kept, component);
  }
}

// The kept entry of an object brought to what client_object builds of it now: the members that
// did not change are kept rather than copied again and the old ones dropped. A game master's
// "scene_managed_fields" is left for the caller to settle.
void refresh_client_object(const ViewerContext& viewer, const Json& stored, const Json& overrides, Json& kept) {
  MemberEditor edit(kept, viewer.gm ? std::string_view("scene_managed_fields") : std::string_view());
  for_each_client_member(stored, overrides, [&](const std::string& key, const Json& value) {
    if (Json* held = edit.find(key))
      refresh_client_member(viewer, key, value, *held);
    else
      edit.add(key, client_member(viewer, key, value));
  });
}

Json scene_managed_fields(const Json& state, const std::string& id, const Json& stored) {
  Json fields = Json::array();
  const std::string* scene = string_member(stored, "scene_id");
  const Json& preset =
      member_or_null(member_or_null(member_or_null(state, "document"), "scene_presets"), scene ? *scene : std::string());
  const Json& override_entry = member_or_null(member_or_null(preset, "object_overrides"), id);
  if (!override_entry.is_object()) return fields;
  if (!member_or_null(override_entry, "transform").is_null()) fields.push_back("transform");
  if (const Json& components = member_or_null(override_entry, "components"); components.is_object())
    for (const auto& [key, value] : components.items()) fields.push_back("components." + key);
  return fields;
}

bool renders(const Json& object) {
  return !member_is_false(object, "visible") &&
         !member_is_false(member_or_null(member_or_null(object, "components"), "visibility"), "render_enabled");
}

void attach_levels_of_detail(const Json& state, Json& objects) {
  const Json& sets = member_or_null(member_or_null(state, "document"), "model_lod_sets");
  if (!sets.is_object() || sets.empty()) return;
  auto order = runtime_core::check_object_hierarchy_cycles(objects);
  if (!order) return;
  ObjectIdSet hidden;
  for (const std::string& id : *order) {
    Json* object = support::json_member(objects, id);
    if (object == nullptr) continue;
    const std::string* parent = string_member(*object, "parent_id");
    if (!renders(*object) || (parent != nullptr && hidden.contains(*parent))) {
      hidden.insert(id);
      continue;
    }
    Json* components = support::json_member(*object, "components");
    Json* model = components != nullptr && components->is_object() ? support::json_member(*components, "model") : nullptr;
    if (model == nullptr || !model->is_object()) continue;
    if (const std::string* asset = string_member(*model, "asset_id"))
      if (const Json* table = support::json_member(sets, *asset)) (*model)["lod_levels"] = *table;
  }
}

}  // namespace

namespace {

// The runtime entry of an object the viewer is shown (null when it has none); none when the
// object is not shown.
const Json* shown_overrides(const ViewerContext& viewer, LayeredScenePresence& presence, const std::string& id,
                            const Json& stored) {
  if (!stored.is_object()) return nullptr;
  if (!object_visible(viewer, id, stored)) return nullptr;
  if (!presence.present(id)) return nullptr;
  const Json& overrides = presence.maps().runtime_entry(id);
  const bool overridden = overrides.is_object() && support::json_member(overrides, "deleted") != nullptr;
  if (member_is_true(overridden ? overrides : stored, "deleted")) return nullptr;
  return &overrides;
}

// The object as the viewer is shown it, its parent not yet checked; none when it is not shown.
std::optional<Json> object_entry(const ViewerContext& viewer, LayeredScenePresence& presence, const std::string& id,
                                 const Json& stored) {
  const Json* overrides = shown_overrides(viewer, presence, id, stored);
  if (overrides == nullptr) return std::nullopt;
  Json object = client_object(viewer, stored, *overrides);
  if (viewer.gm) object["scene_managed_fields"] = scene_managed_fields(viewer.state, id, stored);
  return object;
}

Json object_revision(const Json& state, const std::string& id) {
  return read_counter(member_or_null(member_or_null(state, "entity_revisions"), "object:" + id));
}

std::optional<Json> gm_item_entry(const ItemSummaryMaps& items, const std::string& id, const Json& stored) {
  if (auto summary = item_summary_entry(items, id, stored)) return gm_item_json(std::move(*summary));
  return std::nullopt;
}

void build_objects(const ViewerContext& viewer, const Json& root, KeptObjectView& out) {
  const Json& state = viewer.state;
  out.objects = Json::object();
  out.revisions = Json::object();
  out.gm_items = Json::object();
  out.gm_items_written = false;
  out.listed.clear();
  out.stale.clear();
  out.moved.clear();
  LayeredScenePresence presence(state, viewer.scene);
  std::optional<ItemSummaryMaps> items;
  if (viewer.gm) items.emplace(state);
  for_each_merged_object(state, [&](const std::string& id, const Json& stored) {
    if (items)
      if (auto item = gm_item_entry(*items, id, stored)) out.gm_items[id] = std::move(*item);
    std::optional<Json> object = object_entry(viewer, presence, id, stored);
    if (!object) return;
    out.revisions["object:" + id] = object_revision(state, id);
    out.objects.emplace(id, std::move(*object));
  });
  for (const auto& [id, object] : out.objects.items()) out.listed.emplace_hint(out.listed.end(), id);
  for (auto& [id, object] : out.objects.items())
    if (const std::string* parent = string_member(object, "parent_id"); parent != nullptr && !out.listed.contains(*parent))
      object["parent_id"] = root;
  attach_levels_of_detail(state, out.objects);
}

bool levels_of_detail_declared(const Json& state) {
  const Json& sets = member_or_null(member_or_null(state, "document"), "model_lod_sets");
  return sets.is_object() && !sets.empty();
}

// Rebuilds one object's entry in place, its parent left as the object has it; false when the
// object came into or went out of the view and `may_move` is not given. A game master's view
// is given the item summaries' maps.
bool refresh_object(const ViewerContext& viewer, LayeredScenePresence& presence, const ItemSummaryMaps* items,
                    KeptObjectView& kept, const std::string& id, bool may_move) {
  const Json& state = viewer.state;
  const Json* stored = presence.maps().merged(id);
  if (items != nullptr) {
    std::optional<Json> item = stored != nullptr ? gm_item_entry(*items, id, *stored) : std::nullopt;
    Json* held = support::json_member(kept.gm_items, id);
    if (item) {
      if (held == nullptr || !support::json_equal(*held, *item)) kept.gm_items_written = false;
      kept.gm_items[id] = std::move(*item);
    } else if (held != nullptr) {
      kept.gm_items.erase(id);
      kept.gm_items_written = false;
    }
  }
  const Json* overrides = stored != nullptr ? shown_overrides(viewer, presence, id, *stored) : nullptr;
  const bool shown = overrides != nullptr;
  if (shown != kept.listed.contains(id)) {
    if (!may_move) return false;
    if (shown)
      kept.listed.insert(id);
    else
      kept.listed.erase(id);
  }
  const std::string revision_key = "object:" + id;
  if (!shown) {
    kept.objects.erase(id);
    kept.revisions.erase(revision_key);
    return true;
  }
  kept.revisions[revision_key] = read_counter(member_or_null(member_or_null(state, "entity_revisions"), revision_key));
  Json& held = kept.objects[id];
  if (!held.is_object()) held = Json::object();
  refresh_client_object(viewer, *stored, *overrides, held);
  if (viewer.gm) {
    Json& fields = held["scene_managed_fields"];
    keep_or_replace(fields, scene_managed_fields(state, id, *stored));
  }
  return true;
}

// An object whose parent is not shown hangs from the root.
void hang_from_shown_parent(const Json& root, KeptObjectView& kept, const std::string& id) {
  Json* object = support::json_member(kept.objects, id);
  if (object == nullptr) return;
  if (const std::string* parent = string_member(*object, "parent_id"); parent != nullptr && !kept.listed.contains(*parent))
    (*object)["parent_id"] = root;
}

// The compact text of {"gm","id","identity","identity_id","record_id","role","scene"}, written
// member by member: every view asks for it, and a tree built for it costs more than the text.
std::string viewer_key(const ViewerContext& viewer) {
  std::string key;
  key.reserve(160);
  const auto put = [&](const Json& value) {
    if (const std::string* text = support::json_string(value)) {
      support::append_json_string(key, *text);
    } else if (value.is_structured()) {
      support::StringByteSink sink(key);
      (void)support::write_compact_json(value, sink);
    } else {
      support::append_json_scalar(key, value);
    }
  };
  const Json* identity = nullptr;
  const Json* record = nullptr;
  const Json* role = nullptr;
  if (const auto* fields = viewer.viewer.get_ptr<const Json::object_t*>()) {
    const auto find = [&](std::string_view name) {
      const auto found = fields->find(name);
      return found == fields->end() ? nullptr : &found->second;
    };
    identity = find("identity_id");
    record = find("id");
    role = find("role");
  }
  static const Json none;
  key.append(viewer.gm ? R"({"gm":true,"id":)" : R"({"gm":false,"id":)");
  support::append_json_string(key, viewer.participant_id);
  key.append(R"(,"identity":)");
  support::append_json_string(key, viewer.identity_id);
  key.append(R"(,"identity_id":)");
  put(identity != nullptr ? *identity : none);
  key.append(R"(,"record_id":)");
  put(record != nullptr ? *record : none);
  key.append(R"(,"role":)");
  put(role != nullptr ? *role : none);
  key.append(R"(,"scene":)");
  if (viewer.scene)
    support::append_json_string(key, *viewer.scene);
  else
    key.append("null");
  key.push_back('}');
  return key;
}

// Whether the kept scenes read one of the objects changed since: the spawn points read the spawn
// objects alone (an object whose parent or scene changed comes with every object below it), and
// a scene's own spawn object is looked for among the view's objects.
bool scenes_read_changed(const Json& state, const KeptObjectView& kept) {
  const auto changed = [&](const std::string& id) { return kept.moved.contains(id) || kept.stale.contains(id); };
  if (kept.spawn_ids)
    for (const std::string& id : *kept.spawn_ids)
      if (changed(id)) return true;
  const Json& presets = member_or_null(member_or_null(state, "document"), "scene_presets");
  if (presets.is_object())
    for (const auto& [id, preset] : presets.items())
      if (const std::string* spawn = string_member(preset, "spawn_object_id"); spawn != nullptr && changed(*spawn))
        return true;
  return false;
}

// Brings the kept part up to date: the stale and moved objects one by one where that is enough,
// else all. A moved object comes with every object below it, so that the parents of the objects
// rebuilt are settled before each is hung from its parent or the root.
void refresh_kept_objects(const ViewerContext& viewer, const Json& root, KeptObjectView& kept) {
  std::string key = viewer_key(viewer);
  // Objects lent to a view that never gave them back are gone.
  bool whole = key != kept.viewer_key || kept.lent;
  kept.lent = false;
  const bool changed = !kept.stale.empty() || !kept.moved.empty();
  if (!whole && changed) {
    whole = levels_of_detail_declared(viewer.state);
    LayeredScenePresence presence(viewer.state, viewer.scene);
    std::optional<ItemSummaryMaps> items;
    if (viewer.gm) items.emplace(viewer.state);
    const ItemSummaryMaps* summaries = items ? &*items : nullptr;
    for (auto it = kept.moved.begin(); !whole && it != kept.moved.end(); ++it)
      whole = !refresh_object(viewer, presence, summaries, kept, *it, true);
    for (auto it = kept.stale.begin(); !whole && it != kept.stale.end(); ++it)
      if (!kept.moved.contains(*it)) whole = !refresh_object(viewer, presence, summaries, kept, *it, false);
    if (!whole)
      for (const auto* ids : {&kept.moved, &kept.stale})
        for (const std::string& id : *ids) {
          hang_from_shown_parent(root, kept, id);
          kept.object_texts.forget(id);
          kept.revision_texts.forget("object:" + id);
        }
  }
  if (changed) {
    kept.text = Json();
    if (kept.scenes && scenes_read_changed(viewer.state, kept)) kept.scenes.reset();
    kept.entry_assets.reset();
    for (const auto* ids : {&kept.moved, &kept.stale}) kept.entry_assets_changed.insert(ids->begin(), ids->end());
  }
  kept.stale.clear();
  kept.moved.clear();
  if (!whole) return;
  kept.text = Json();
  kept.scenes.reset();
  kept.entry_assets.reset();
  kept.entry_assets_whole = true;
  kept.entry_assets_changed.clear();
  kept.spawn_ids.reset();
  kept.object_texts.clear();
  kept.revision_texts.clear();
  kept.viewer_key.clear();
  build_objects(viewer, root, kept);
  kept.viewer_key = std::move(key);
}

}  // namespace

const ObjectIdSet& project_objects_view(const ViewerContext& viewer, Json& view, ObjectIdSet& built_listed,
                                        KeptObjectView* kept, bool lend) {
  Json& entity_revisions = view["entity_revisions"];
  const Json& root = member_or_null(view, "root_object_id");
  if (kept == nullptr) {
    KeptObjectView built;
    build_objects(viewer, root, built);
    for (auto& [key, revision] : built.revisions.items()) entity_revisions[key] = std::move(revision);
    view["objects"] = std::move(built.objects);
    // No summary, no key: a game master's view of a session without items has no "gm_items".
    if (viewer.gm && !built.gm_items.empty()) view["gm_items"] = std::move(built.gm_items);
    built_listed = std::move(built.listed);
    return built_listed;
  }
  refresh_kept_objects(viewer, root, *kept);
  if (!lend) {
    // The kept revisions copied whole, the few listed before them added: cheaper than an insert each.
    Json merged = kept->revisions;
    for (auto& [key, revision] : entity_revisions.items()) merged[key] = std::move(revision);
    entity_revisions = std::move(merged);
  }
  // Lent, the objects' revisions join the view's others when the objects' text is put in, and
  // the item summaries go back with the objects.
  if (lend) {
    view["objects"] = std::move(kept->objects);
    if (viewer.gm && !kept->gm_items.empty()) view["gm_items"] = std::move(kept->gm_items);
    kept->lent = true;
  } else {
    view["objects"] = kept->objects;
    if (viewer.gm && !kept->gm_items.empty()) view["gm_items"] = kept->gm_items;
  }
  return kept->listed;
}

KeptMemberTexts::KeptMemberTexts(const KeptMemberTexts& other)
    : text_(other.text_), keys_(other.keys_), forgotten_(other.forgotten_), whole_(other.whole_) {
  // Each entry's key is the copy's own.
  entries_.reserve(other.entries_.size());
  for (const Entry& entry : other.entries_) entries_.push_back(Entry{*keys_.find(entry.key), entry.begin, entry.end});
}

KeptMemberTexts& KeptMemberTexts::operator=(const KeptMemberTexts& other) {
  if (this != &other) *this = KeptMemberTexts(other);
  return *this;
}

void KeptMemberTexts::forget(std::string_view key) {
  if (!whole_) forgotten_.emplace(key);
}

void KeptMemberTexts::clear() {
  whole_ = true;
  forgotten_.clear();
}

namespace {

using EntryKeys = std::set<std::string, std::less<>>;

void append_member_text(std::string& text, std::vector<KeptMemberTexts::Entry>& entries, EntryKeys& keys,
                        const std::string& key, const Json& value) {
  if (text.size() > 1) text.push_back(',');
  const std::size_t begin = text.size();
  support::append_json_string(text, key);
  text.push_back(':');
  support::StringByteSink sink(text);
  (void)support::write_compact_json(value, sink);
  entries.push_back(KeptMemberTexts::Entry{*keys.emplace_hint(keys.end(), key), begin, text.size()});
}

// The member texts (`"key":value`) of those of `keys` that `entries` holds, one after the other,
// with where each lies (none for a key it does not hold): written before the text they go into,
// so that it is sized once.
struct FreshMemberTexts {
  std::string text;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> spans;
  std::string_view at(std::size_t index) const {
    return std::string_view(text).substr(spans[index]->first, spans[index]->second - spans[index]->first);
  }
};

template <class Keys>
FreshMemberTexts write_fresh_member_texts(const Keys& keys, const Json& entries) {
  FreshMemberTexts fresh;
  for (const std::string& key : keys) {
    const Json* value = support::json_member(entries, key);
    if (value == nullptr) {
      fresh.spans.emplace_back();
      continue;
    }
    const std::size_t begin = fresh.text.size();
    support::append_json_string(fresh.text, key);
    fresh.text.push_back(':');
    support::StringByteSink sink(fresh.text);
    (void)support::write_compact_json(*value, sink);
    fresh.spans.emplace_back(std::in_place, begin, fresh.text.size());
  }
  return fresh;
}

// The edits that bring `text` (its members at `kept`) up to `entries` where only the `forgotten`
// members changed, made in the text where it stands: each member written again over its old
// text, taken out with a comma, or put in with one, from the last to the first so that the
// places found before stay right. Only the text after each edit moves, so it is done only where
// that costs no more than writing the text again: for at most two members, or for any number
// that each kept its length (a counter or a position that kept its digits). Whether it was done.
bool edit_in_place(std::string& text, std::vector<KeptMemberTexts::Entry>& kept, EntryKeys& keys,
                   const std::set<std::string, std::less<>>& forgotten, const Json& entries) {
  constexpr std::size_t any_length_edits = 2;
  struct Edit {
    std::size_t at;
    bool kept;
  };
  const FreshMemberTexts fresh = write_fresh_member_texts(forgotten, entries);
  std::vector<Edit> edits;
  edits.reserve(forgotten.size());
  bool same_lengths = true;
  auto from = kept.begin();
  for (const std::string& key : forgotten) {
    from = std::lower_bound(from, kept.end(), key,
                            [](const KeptMemberTexts::Entry& entry, const std::string& k) { return entry.key < k; });
    const bool found = from != kept.end() && from->key == key;
    if (!found || !fresh.spans[edits.size()] || fresh.at(edits.size()).size() != from->end - from->begin)
      same_lengths = false;
    edits.push_back(Edit{static_cast<std::size_t>(from - kept.begin()), found});
    if (found) ++from;
  }
  if (!same_lengths && edits.size() > any_length_edits) return false;
  const auto shift_from = [&](std::size_t first, std::ptrdiff_t shift) {
    if (shift == 0) return;
    for (std::size_t i = first; i < kept.size(); ++i) {
      kept[i].begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kept[i].begin) + shift);
      kept[i].end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kept[i].end) + shift);
    }
  };
  auto key = forgotten.end();
  for (std::size_t i = edits.size(); i-- > 0;) {
    --key;
    const Edit edit = edits[i];
    if (edit.kept && fresh.spans[i]) {
      KeptMemberTexts::Entry& entry = kept[edit.at];
      const std::string_view written = fresh.at(i);
      const std::size_t length = entry.end - entry.begin;
      text.replace(entry.begin, length, written);
      entry.end = entry.begin + written.size();
      shift_from(edit.at + 1, static_cast<std::ptrdiff_t>(written.size()) - static_cast<std::ptrdiff_t>(length));
    } else if (edit.kept) {
      // Taken out with the comma before it, or the one after it when it comes first.
      std::size_t begin = kept[edit.at].begin;
      std::size_t end = kept[edit.at].end;
      if (edit.at > 0)
        --begin;
      else if (kept.size() > 1)
        ++end;
      text.erase(begin, end - begin);
      const auto gone = keys.find(kept[edit.at].key);
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(edit.at));
      keys.erase(gone);
      shift_from(edit.at, -static_cast<std::ptrdiff_t>(end - begin));
    } else if (fresh.spans[i]) {
      // Put in before the entry at its place, or after the last.
      const std::string_view written = fresh.at(i);
      // With its comma, in one move of the text after it.
      std::size_t begin = 1;
      std::string piece;
      piece.reserve(written.size() + 1);
      if (edit.at < kept.size()) {
        begin = kept[edit.at].begin;
        piece.append(written).push_back(',');
        text.insert(begin, piece);
      } else if (!kept.empty()) {
        piece.push_back(',');
        piece.append(written);
        text.insert(kept.back().end, piece);
        begin = kept.back().end + 1;
      } else {
        text.insert(begin, written);
      }
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(edit.at),
                  KeptMemberTexts::Entry{*keys.emplace(*key).first, begin, begin + written.size()});
      shift_from(edit.at + 1, static_cast<std::ptrdiff_t>(written.size() + (kept.size() > 1 ? 1 : 0)));
    }
  }
  return true;
}

}  // namespace

void KeptMemberTexts::write_whole(const Json& entries) {
  text_.clear();
  text_.push_back('{');
  entries_.clear();
  keys_.clear();
  if (entries.is_object()) {
    entries_.reserve(entries.size());
    for (const auto& [key, value] : entries.items()) append_member_text(text_, entries_, keys_, key, value);
  }
  text_.push_back('}');
  forgotten_.clear();
  whole_ = false;
}

bool KeptMemberTexts::rewrite_in_place(const Json& entries) {
  if (edit_in_place(text_, entries_, keys_, forgotten_, entries)) {
    forgotten_.clear();
    // A member added or removed without being forgotten: written whole instead.
    if (entries_.size() != entries.size()) write_whole(entries);
    return true;
  }
  // Each forgotten key found among the kept entries, by halving (most entries are not forgotten).
  std::vector<std::size_t> changed;
  changed.reserve(forgotten_.size());
  auto from = entries_.begin();
  for (const std::string& key : forgotten_) {
    from = std::lower_bound(from, entries_.end(), key, [](const Entry& entry, const std::string& k) { return entry.key < k; });
    if (from == entries_.end() || from->key != key || support::json_member(entries, key) == nullptr) return false;
    changed.push_back(static_cast<std::size_t>(from - entries_.begin()));
    ++from;
  }
  // The text between the changed entries (the commas included) copied as it stands, the entries
  // there moved by what the changed ones before them grew or shrank.
  const FreshMemberTexts fresh = write_fresh_member_texts(forgotten_, entries);
  std::string text;
  text.reserve(text_.size() + fresh.text.size());
  std::size_t copied = 0;
  std::ptrdiff_t shift = 0;
  std::size_t next = 0;
  const auto move_until = [&](std::size_t end) {
    for (; next < end; ++next) {
      entries_[next].begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(entries_[next].begin) + shift);
      entries_[next].end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(entries_[next].end) + shift);
    }
  };
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::size_t index = changed[i];
    move_until(index);
    Entry& entry = entries_[index];
    text.append(text_, copied, entry.begin - copied);
    const std::size_t begin = text.size();
    text.append(fresh.at(i));
    copied = entry.end;
    shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(entry.end);
    entry.begin = begin;
    entry.end = text.size();
    next = index + 1;
  }
  move_until(entries_.size());
  text.append(text_, copied, std::string::npos);
  text_ = std::move(text);
  forgotten_.clear();
  // A member added or removed without being forgotten: written whole instead.
  if (entries_.size() != entries.size()) write_whole(entries);
  return true;
}

const std::string& KeptMemberTexts::join(const Json& entries) {
  if (whole_ || !entries.is_object()) {
    write_whole(entries);
    return text_;
  }
  if (forgotten_.empty()) return text_;
  if (rewrite_in_place(entries)) return text_;
  // The kept entries and the forgotten keys, both in key order, merged: runs of kept entries
  // copied whole, each forgotten key written from `entries` when it holds it.
  const FreshMemberTexts fresh = write_fresh_member_texts(forgotten_, entries);
  std::string text;
  text.reserve(text_.size() + fresh.text.size() + forgotten_.size() + 2);
  text.push_back('{');
  std::vector<Entry> merged;
  std::size_t fresh_index = 0;
  merged.reserve(entries_.size() + forgotten_.size());
  auto kept = entries_.begin();
  auto forgotten = forgotten_.begin();
  while (kept != entries_.end() || forgotten != forgotten_.end()) {
    if (forgotten == forgotten_.end() || (kept != entries_.end() && kept->key < *forgotten)) {
      // The run of kept entries before the next forgotten key, found by halving.
      const auto last = forgotten == forgotten_.end()
                            ? entries_.end()
                            : std::lower_bound(kept, entries_.end(), *forgotten,
                                               [](const Entry& entry, const std::string& key) { return entry.key < key; });
      if (text.size() > 1) text.push_back(',');
      const std::size_t shift = text.size() - kept->begin;
      text.append(text_, kept->begin, std::prev(last)->end - kept->begin);
      const std::size_t first = merged.size();
      merged.insert(merged.end(), std::make_move_iterator(kept), std::make_move_iterator(last));
      for (std::size_t i = first; i < merged.size(); ++i) {
        merged[i].begin += shift;
        merged[i].end += shift;
      }
      kept = last;
      continue;
    }
    if (kept != entries_.end() && kept->key == *forgotten) ++kept;
    if (fresh.spans[fresh_index]) {
      if (text.size() > 1) text.push_back(',');
      const std::size_t begin = text.size();
      text.append(fresh.at(fresh_index));
      merged.push_back(Entry{*keys_.emplace(*forgotten).first, begin, text.size()});
    } else if (const auto gone = keys_.find(*forgotten); gone != keys_.end()) {
      // Not among the merged entries, which were copied from the kept ones past it.
      keys_.erase(gone);
    }
    ++fresh_index;
    ++forgotten;
  }
  text.push_back('}');
  text_ = std::move(text);
  entries_ = std::move(merged);
  forgotten_.clear();
  // A member added or removed without being forgotten: written whole instead.
  if (entries_.size() != entries.size()) write_whole(entries);
  return text_;
}

namespace {

// Whether every one of the view's other revisions is a number, as the merged text writes them.
bool numbers_only(const Json::object_t& others) {
  return std::ranges::all_of(others, [](const auto& entry) { return entry.second.is_number(); });
}

// Appends the view's revisions, `others` (numbers only) and the kept objects' ones (`kept`, its
// entries at `spans`), merged in key order as their compact text; an entry of `others` wins over
// a kept one of the same key. The runs of kept entries between the others are found by halving
// and copied whole, the commas between them included.
void append_merged_revisions(std::string& out, const Json::object_t& others, const std::string& kept,
                             const std::vector<KeptMemberTexts::Entry>& spans) {
  out.reserve(out.size() + kept.size() + 32 * others.size() + 2);
  out.push_back('{');
  const std::size_t open = out.size();
  const auto put_comma = [&] {
    if (out.size() > open) out.push_back(',');
  };
  const auto put_run = [&](auto from, auto to) {
    if (from == to) return;
    put_comma();
    out.append(kept, from->begin, std::prev(to)->end - from->begin);
  };
  auto at = spans.begin();
  for (const auto& [key, revision] : others) {
    auto last = at;
    if (last != spans.end() && last->key < key)
      last = std::lower_bound(std::next(last), spans.end(), key,
                              [](const KeptMemberTexts::Entry& entry, const std::string& k) { return entry.key < k; });
    put_run(at, last);
    at = last != spans.end() && last->key == key ? std::next(last) : last;
    put_comma();
    support::append_json_string(out, key);
    out.push_back(':');
    support::append_json_scalar(out, revision);
  }
  put_run(at, spans.end());
  out.push_back('}');
}

}  // namespace

void project_objects_text(KeptObjectView& kept, Json& view, ViewTextMembers* text) {
  // Each member found once and taken out where it was found.
  if (!view.is_object()) view = Json::object();
  auto& fields = *view.get_ptr<Json::object_t*>();
  const auto objects_at = fields.try_emplace("objects").first;
  Json& objects = objects_at->second;
  kept.objects = std::move(objects);
  kept.lent = false;
  // Only the entries forgotten since are written again; the others are copied.
  const std::string& objects_text = kept.object_texts.join(kept.objects);
  if (text != nullptr) {
    // Read where it is kept when the view is joined.
    text->add_kept_text("objects", objects_text);
    fields.erase(objects_at);
  } else {
    if (kept.text.is_null()) kept.text = support::json_compact_kept_text_of_bytes(objects_text);
    objects = kept.text;
  }
  if (const auto items_at = fields.find("gm_items"); items_at != fields.end()) {
    Json* items = &items_at->second;
    kept.gm_items = std::move(*items);
    if (text != nullptr) {
      if (!kept.gm_items_written) {
        kept.gm_items_text.clear();
        append_compact_json(kept.gm_items_text, kept.gm_items);
        kept.gm_items_written = true;
      }
      text->add_kept_text("gm_items", kept.gm_items_text);
      fields.erase(items_at);
    } else {
      *items = kept.gm_items;
    }
  }
  const auto revisions_at = fields.try_emplace("entity_revisions").first;
  Json& revisions = revisions_at->second;
  static const Json::object_t no_others;
  const Json::object_t* others = revisions.is_object() ? revisions.get_ptr<const Json::object_t*>() : &no_others;
  if (revisions.is_null() || (revisions.is_object() && numbers_only(*others))) {
    const std::string& kept_revisions = kept.revision_texts.join(kept.revisions);
    if (text != nullptr) {
      append_merged_revisions(text->open("entity_revisions"), *others, kept_revisions, kept.revision_texts.entries());
      fields.erase(revisions_at);
      return;
    }
    std::string merged;
    append_merged_revisions(merged, *others, kept_revisions, kept.revision_texts.entries());
    revisions = support::json_compact_kept_text_of_bytes(merged);
    return;
  }
  // Written from the tree: another entry that is not a number.
  Json all = kept.revisions;
  for (auto& [key, revision] : revisions.items()) all[key] = std::move(revision);
  revisions = std::move(all);
}

Json initial_scene_id(const ViewerContext& viewer) {
  const Json& document = member_or_null(viewer.state, "document");
  if (const std::optional<std::string> first = first_scene_id_by_order(document))
    if (resource_visible_to_participant(viewer.state, "scene", *first,
                                        member_or_null(member_or_null(document, "scene_presets"), *first), viewer.viewer))
      return *first;
  return nullptr;
}

void project_initial_scene_view(const ViewerContext& viewer, Json& view, bool id) {
  if (id) view["initial_scene_id"] = initial_scene_id(viewer);
  view["entity_revisions"]["document:initial_scene_id"] =
      read_counter(member_or_null(member_or_null(viewer.state, "entity_revisions"), "document:initial_scene_id"));
}

namespace {

Json client_environment(const ViewerContext& viewer, const std::string& scene_id, const Json& stored) {
  Json environment = Json::object();
  if ((viewer.scene && *viewer.scene == scene_id) || viewer.source_editor) {
    const PanoramaCheck check = check_panorama_background(stored, viewer.state);
    if (const auto* asset = std::get_if<PanoramaAsset>(&check)) {
      environment["panorama_asset_id"] = asset->asset_id;
      for (const char* key : {"panorama_rotation_deg", "panorama_intensity"})
        if (const Json* value = support::json_member(stored, key)) environment[key] = *value;
    }
  }
  for (const char* key : {"ambient_intensity", "sun_intensity", "fog_density"})
    if (const Json* value = support::json_member(stored, key); value != nullptr && value->is_number())
      environment[key] = *value;
  for (const char* key : {"ambient_color", "ground_color", "background", "fog_color"})
    if (const Json* value = support::json_member(stored, key); value != nullptr && is_hex_colour(*value))
      environment[key] = *value;
  return environment;
}

}  // namespace

void project_scenes_view(const ViewerContext& viewer, Json& view, KeptObjectView* kept, ViewTextMembers* text) {
  const Json& presets = member_or_null(member_or_null(viewer.state, "document"), "scene_presets");
  Json scenes = Json::object();
  if (!presets.is_object()) {
    // Answered as text, the view holds no empty ones to stand for them.
    if (text != nullptr) {
      text->add_text("scene_presets", "{}");
      if (viewer.gm) text->add_text("scene_spawn_points", "{}");
    }
    return;
  }
  if (kept != nullptr && kept->scenes && kept->scenes->source_editor == viewer.source_editor) {
    KeptObjectView::Scenes& held = *kept->scenes;
    if (text != nullptr) {
      if (held.presets_text.is_null()) {
        held.presets_text = support::json_compact_kept_text_of(held.presets);
        held.spawn_points_text = support::json_compact_kept_text_of(held.spawn_points);
      }
      text->add_kept("scene_presets", held.presets_text);
      if (viewer.gm) text->add_kept("scene_spawn_points", held.spawn_points_text);
      return;
    }
    view["scene_presets"] = held.presets;
    if (viewer.gm) view["scene_spawn_points"] = held.spawn_points;
    return;
  }
  Json spawn_points = Json::object();
  const Json& objects = member_or_null(view, "objects");
  std::vector<std::string> found_spawns;
  const std::vector<std::string>* spawns = &found_spawns;
  if (viewer.gm && kept != nullptr) {
    if (!kept->spawn_ids) kept->spawn_ids = spawn_object_ids(viewer.state);
    spawns = &*kept->spawn_ids;
  } else if (viewer.gm) {
    found_spawns = spawn_object_ids(viewer.state);
  }
  for (const auto& [id, preset] : presets.items()) {
    if (!resource_visible_to_participant(viewer.state, "scene", id, preset, viewer.viewer)) continue;
    Json entry{{"id", id},
               {"title", member_or_null(preset, "title")},
               {"thumbnail_asset_id", member_or_null(preset, "thumbnail_asset_id")},
               {"order", member_or_null(preset, "order")}};
    if (viewer.gm)
      spawn_points[id] =
          collect_projection_entries_by_audience(viewer.state, viewer.viewer, scene_spawn_points(viewer.state, id, *spawns));
    if (const Json& environment = member_or_null(preset, "environment"); environment.is_object())
      entry["environment"] = client_environment(viewer, id, environment);
    if (const std::string* spawn = string_member(preset, "spawn_object_id"))
      if (member_equals_text(member_or_null(objects, *spawn), "kind", "spawn")) entry["spawn_object_id"] = *spawn;
    scenes[id] = std::move(entry);
  }
  // A game master's view came with no spawn points before these.
  if (kept != nullptr) kept->scenes = KeptObjectView::Scenes{scenes, spawn_points, viewer.source_editor, Json(), Json()};
  if (viewer.gm) view["scene_spawn_points"] = std::move(spawn_points);
  view["scene_presets"] = std::move(scenes);
}

}  // namespace vornakel::domain
