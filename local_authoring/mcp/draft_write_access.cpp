/*
 * Tracks which drafts one connection may write or delete, and decides whether an edit goes to the
 * draft itself, an existing working copy or a new one. When choose_edit_target returns none it has
 * already marked the source as copied, and record_working_copy must follow with the new draft's id
 * to complete that entry. An entry in `copies`, even one without a copy, makes draft_is_writable
 * refuse the source until a claim, deletion, pruning or clear removes it.
 */
#include "local_authoring/mcp/draft_write_access.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view draft_edit_mode_name(DraftEditMode mode) {
  return mode == DraftEditMode::copy ? "copy" : "overwrite";
}

std::optional<DraftEditMode> read_draft_edit_mode_json(const Json& value) {
  const auto by_name = [](std::string_view name) -> std::optional<DraftEditMode> {
    if (name == "overwrite") return DraftEditMode::overwrite;
    if (name == "copy") return DraftEditMode::copy;
    return std::nullopt;
  };
  if (const std::string* text = support::json_string(value)) return by_name(*text);
  // The single-member object form of a unit variant: {"copy": null}.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return by_name(value.begin().key());
  return std::nullopt;
}

void DraftWriteAccess::clear() {
  writable.clear();
  copies.clear();
  made_drafts.clear();
  saved_versions.clear();
}

bool draft_is_deletable(const DraftWriteAccess& access, std::string_view draft_id) {
  return access.default_mode == DraftEditMode::overwrite || access.made_drafts.contains(std::string(draft_id));
}

void record_made_draft(DraftWriteAccess& access, const std::string& draft_id) {
  access.made_drafts.insert(draft_id);
  grant_draft_write(access, draft_id);
}

bool version_is_deletable(const DraftWriteAccess& access, std::string_view version_id) {
  return access.default_mode == DraftEditMode::overwrite || access.saved_versions.contains(std::string(version_id));
}

bool draft_is_writable(const DraftWriteAccess& access, std::string_view draft_id) {
  // Checked before the default mode, so a copied source is refused even under "overwrite".
  if (access.copies.contains(draft_id)) return false;
  return access.default_mode == DraftEditMode::overwrite || access.writable.contains(std::string(draft_id));
}

std::optional<std::string> choose_edit_target(DraftWriteAccess& access, const std::string& draft_id,
                                              std::optional<DraftEditMode> requested) {
  // An explicit overwrite is answered even for a copied source and changes no state here;
  // claim_draft_for_overwrite is what lifts the mark.
  if (requested == DraftEditMode::overwrite) return draft_id;
  if (!requested && draft_is_writable(access, draft_id)) return draft_id;
  // Follow the chain of copies made by this connection; the last one is reused when it is
  // still writable. A chain can't loop: a copy is always a new draft.
  std::string target = draft_id;
  std::set<std::string> seen{target};
  for (auto it = access.copies.find(target); it != access.copies.end() && it->second; it = access.copies.find(target)) {
    target = *it->second;
    if (!seen.insert(target).second) break;
  }
  // With A copied to B and B to C, a request for A reaches C and reuses it if it is writable. Once
  // C is deleted, B's entry is empty, so the walk ends at B, which is itself a copied source and
  // not writable, and A gets a new copy.
  if (target != draft_id && draft_is_writable(access, target)) return target;
  access.writable.erase(draft_id);
  access.copies[draft_id] = std::nullopt;
  return std::nullopt;
}

void record_working_copy(DraftWriteAccess& access, const std::string& source_id, const std::string& copy_id) {
  // A draft recorded as its own copy would become a copied source and be closed to writing.
  if (source_id == copy_id) return;
  if (!access.copies.contains(copy_id)) access.writable.insert(copy_id);
  access.made_drafts.insert(copy_id);
  access.writable.erase(source_id);
  access.copies[source_id] = copy_id;
}

void claim_draft_for_overwrite(DraftWriteAccess& access, const std::string& draft_id) {
  access.copies.erase(draft_id);
  access.writable.insert(draft_id);
}

void grant_draft_write(DraftWriteAccess& access, const std::string& draft_id) {
  // Unlike claim_draft_for_overwrite, a grant leaves a copied source closed.
  if (!access.copies.contains(draft_id)) access.writable.insert(draft_id);
}

void forget_deleted_draft(DraftWriteAccess& access, const std::string& draft_id) {
  access.writable.erase(draft_id);
  access.made_drafts.erase(draft_id);
  access.copies.erase(draft_id);
  // The sources keep their entries, now without a copy, so they stay closed to writing instead of
  // silently becoming editable again.
  for (auto& [source, copy] : access.copies)
    if (copy == draft_id) copy = std::nullopt;
}

void prune_draft_write_access(DraftWriteAccess& access, const std::function<bool(const std::string&)>& exists) {
  std::erase_if(access.writable, [&](const std::string& id) { return !exists(id); });
  std::erase_if(access.made_drafts, [&](const std::string& id) { return !exists(id); });
  for (auto it = access.copies.begin(); it != access.copies.end();) {
    if (!exists(it->first)) {
      it = access.copies.erase(it);
      continue;
    }
    if (it->second && !exists(*it->second)) it->second = std::nullopt;
    ++it;
  }
}

}  // namespace vornakel::local_authoring::mcp
