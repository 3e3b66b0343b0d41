#include "domain/editing/saved_document.hpp"

#include <algorithm>
#include <future>
#include <vector>

#include "domain/editing/edit_errors.hpp"
#include "domain/scenes/scene_order.hpp"
#include "domain/session/counters.hpp"
#include "domain/scenes/activation_selections.hpp"
#include "domain/session/state_access.hpp"
#include "support/beside_thread.hpp"
#include "support/json_same_text.hpp"

namespace vornakel::domain {

namespace {

// Revision keys follow the edit batches' entity types (character templates under
// "character_templates"), and model LOD sets are compared too, so that a precondition an edit
// raised goes stale after a save.
constexpr std::string_view compared_collections[] = {"objects",  "scene_presets", "handouts",
                                                     "automations", "lua_scripts", "cutins",
                                                     "character_templates", "model_lod_sets"};

}  // namespace

namespace {

bool is_compared_collection(std::string_view member) {
  for (std::string_view collection : compared_collections)
    if (collection == member) return true;
  return false;
}

// The members of a document that the check of an edited document follows entry by entry.
bool is_checked_by_entry(std::string_view member) {
  return member == "objects" || member == "scene_presets" || member == "lua_scripts";
}

// Members whose changes the check of an edited document follows: their rules run whole.
bool is_followed_member(std::string_view member) {
  static constexpr std::string_view followed[] = {"feature_declarations", "initial_scene_id", "automations",
                                                  "handouts",             "cutins",           "character_templates",
                                                  "model_lod_sets",       "asset_refs"};
  for (std::string_view name : followed)
    if (name == member) return true;
  return false;
}

void insert_written(validation::DocumentEdit& edit, std::string_view member, const std::string& id) {
  if (member == "objects") edit.objects.insert(id);
  else if (member == "scene_presets") edit.scene_presets.insert(id);
  else if (member == "lua_scripts") edit.lua_scripts.insert(id);
}

// The changed entries of a collection that is not an object on both sides, as compared one id
// at a time.
void add_changed_by_id(std::vector<ChangedEntity>& out, const Json& old_document, const Json& new_document,
                       std::string_view collection) {
  const Json& before = member_or_null(old_document, collection);
  const Json& after = member_or_null(new_document, collection);
  for (const std::string& id : collect_collection_ids_of_both(old_document, new_document, collection))
    if (!support::json_equal(member_or_null(before, id), member_or_null(after, id)))
      out.push_back({std::string(collection), entity_type_of_collection(collection), id});
}

// A key of two tables that is not written alike on both sides (missing on one: null there).
struct Rewritten {
  const std::string* key;
  const Json* before;
  const Json* after;
};

using Entries = Json::object_t::const_iterator;

// The rewritten keys of two runs of table entries, both in key order, appended in key order.
void collect_rewritten(Entries a, Entries a_end, Entries b, Entries b_end, std::vector<Rewritten>& out) {
  while (a != a_end || b != b_end) {
    if (b == b_end || (a != a_end && a->first < b->first)) {
      out.push_back({&a->first, &a->second, nullptr});
      ++a;
    } else if (a == a_end || b->first < a->first) {
      out.push_back({&b->first, nullptr, &b->second});
      ++b;
    } else {
      if (!support::json_same_text(a->second, b->second)) out.push_back({&a->first, &a->second, &b->second});
      ++a;
      ++b;
    }
  }
}

// A large table is compared in runs of keys, each beside the others: the walk of two trees of
// a thousand entries or more is mostly waiting for memory. At least this many entries a run (a
// run of a few hundred objects takes far longer than starting its thread).
constexpr std::size_t kEntriesPerRun = 256;
constexpr std::size_t kMostRuns = 4;

// Every key of either table that is not written alike on both sides, in key order.
std::vector<Rewritten> rewritten_entries_of(const Json::object_t& before, const Json::object_t& after) {
  std::vector<Rewritten> out;
  const std::size_t runs = support::runs_beside(after.size(), kEntriesPerRun, kMostRuns);
  if (runs < 2) {
    collect_rewritten(before.begin(), before.end(), after.begin(), after.end(), out);
    return out;
  }
  // Run i holds the keys from the i-th bound of the new table up to the next, on both sides.
  std::vector<Entries> a_bounds{before.begin()};
  std::vector<Entries> b_bounds{after.begin()};
  Entries b = after.begin();
  for (std::size_t i = 1; i < runs; ++i) {
    std::advance(b, static_cast<std::ptrdiff_t>(after.size() / runs));
    b_bounds.push_back(b);
    a_bounds.push_back(before.lower_bound(b->first));
  }
  a_bounds.push_back(before.end());
  b_bounds.push_back(after.end());
  std::vector<std::vector<Rewritten>> found(runs);
  std::vector<std::future<void>> others;
  others.reserve(runs - 1);
  for (std::size_t i = 1; i < runs; ++i)
    others.push_back(support::beside_this_thread([&, i] {
      collect_rewritten(a_bounds[i], a_bounds[i + 1], b_bounds[i], b_bounds[i + 1], found[i]);
    }));
  collect_rewritten(a_bounds[0], a_bounds[1], b_bounds[0], b_bounds[1], out);
  for (std::size_t i = 1; i < runs; ++i) {
    others[i - 1].get();
    out.insert(out.end(), found[i].begin(), found[i].end());
  }
  return out;
}

// One top-level member on both sides (either may be missing).
void compare_member(SavedDocumentChanges& out, std::map<std::string_view, std::vector<ChangedEntity>>& by_collection,
                    std::string_view member, const Json* before, const Json* after) {
  const bool compared = is_compared_collection(member);
  if (before != nullptr && after != nullptr && before->is_object() && after->is_object()) {
    std::vector<std::string>& rewritten = out.rewritten_entries[std::string(member)];
    const auto note = [&](const std::string& id, const Json& old_value, const Json& new_value) {
      rewritten.push_back(id);
      insert_written(out.edit, member, id);
      if (compared && !support::json_equal(old_value, new_value))
        by_collection[member].push_back({std::string(member), entity_type_of_collection(member), id});
    };
    const Json null_value;
    for (const Rewritten& entry : rewritten_entries_of(*before->get_ptr<const Json::object_t*>(),
                                                       *after->get_ptr<const Json::object_t*>()))
      note(*entry.key, entry.before != nullptr ? *entry.before : null_value,
           entry.after != nullptr ? *entry.after : null_value);
    if (!rewritten.empty() && !is_checked_by_entry(member) && !is_followed_member(member)) out.edit.whole = true;
    return;
  }
  // A member made or dropped, or a changed one that is not a table on both sides, the check
  // follows only whole, unless its rules run whole anyway.
  if (before == nullptr || after == nullptr) {
    out.edit.whole = true;
    out.other_members_differ = true;
  } else if (!support::json_same_text(*before, *after)) {
    if (!is_followed_member(member)) out.edit.whole = true;
    out.other_members_differ = true;
  }
}

}  // namespace

SavedDocumentChanges compare_saved_document(const Json& old_document, const Json& new_document) {
  SavedDocumentChanges out;
  out.edit.declared_before = member_or_null(old_document, "feature_declarations");
  if (first_scene_differs(old_document, new_document)) out.entities.push_back({"document", "document", "initial_scene_id"});
  const Json::object_t* before = old_document.get_ptr<const Json::object_t*>();
  const Json::object_t* after = new_document.get_ptr<const Json::object_t*>();
  if (before == nullptr || after == nullptr) {
    out.edit.whole = true;
    out.other_members_differ = true;
    for (std::string_view collection : compared_collections)
      add_changed_by_id(out.entities, old_document, new_document, collection);
    return out;
  }
  std::map<std::string_view, std::vector<ChangedEntity>> by_collection;
  auto a = before->begin();
  auto b = after->begin();
  while (a != before->end() || b != after->end()) {
    if (b == after->end() || (a != before->end() && a->first < b->first)) {
      compare_member(out, by_collection, a->first, &a->second, nullptr);
      ++a;
    } else if (a == before->end() || b->first < a->first) {
      compare_member(out, by_collection, b->first, nullptr, &b->second);
      ++b;
    } else {
      compare_member(out, by_collection, a->first, &a->second, &b->second);
      ++a;
      ++b;
    }
  }
  for (std::string_view collection : compared_collections) {
    const Json* old_entries = support::json_member(old_document, collection);
    const Json* new_entries = support::json_member(new_document, collection);
    const bool both_tables = old_entries != nullptr && new_entries != nullptr && old_entries->is_object() && new_entries->is_object();
    if (!both_tables) {
      add_changed_by_id(out.entities, old_document, new_document, collection);
    } else if (auto found = by_collection.find(collection); found != by_collection.end()) {
      for (ChangedEntity& entity : found->second) out.entities.push_back(std::move(entity));
    }
  }
  return out;
}

bool reset_history_after_draft_save(Json& draft, Json new_document, const std::vector<ChangedEntity>& changed,
                                    bool is_new) {
  bool document_changed = false;
  for (const ChangedEntity& entity : changed)
    if (entity.collection == "document") document_changed = true;
  bool as_given = true;
  if (is_new || document_changed) {
    const Json* given = support::json_member(new_document, "initial_scene_id");
    const Json before = given != nullptr ? *given : Json();
    sync_initial_scene_id(new_document);
    as_given = given == nullptr || support::json_same_text(before, new_document["initial_scene_id"]);
  }
  draft["document"] = std::move(new_document);
  if (is_new) return as_given;
  bump_json_counter(draft, "draft_revision");
  draft["history"] = Json::array();
  draft["redo"] = Json::object();
  for (const ChangedEntity& entity : changed) bump_entity_revision(draft, entity.kind, entity.id);
  return as_given;
}

}  // namespace vornakel::domain
