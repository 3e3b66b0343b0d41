/*
 * Remembers between requests what is known of drafts (that a document passed the check, the asset
 * ids it names, the texts of its entries), so that a commit need not work it out again. Each fact
 * carries the files it is true of; one with empty `files` was brought up to date by the current
 * request and waits for its commit. `begin` hands the facts to a request, the DraftFacts methods
 * move or drop them as drafts change, and `prepare_commit` lends them to the writer. `commit`
 * stamps the waiting facts with the new files; `end_without_commit` drops them.
 */
#include "local_authoring/project/draft_memory.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "local_authoring/core/project_state.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::local_authoring {

namespace {

// Two empty values do not match, so a waiting fact fails this comparison and cannot pass for one
// that the files on disk bear out.
bool same_files(const DraftFacts::Files& a, const DraftFacts::Files& b) {
  return a && b && a->look == b->look && a->generation == b->generation && a->state == b->state &&
         a->world == b->world && a->manifest == b->manifest;
}

template <class Held>
void forget_unless_files(std::optional<Held>& held, const DraftFacts::Files& files) {
  if (held && !same_files(held->files, files)) held.reset();
}

// A fact this request brought up to date is held with the files its commit wrote; one from
// before it is dropped.
template <class Held>
void settle(std::optional<Held>& held, const DraftFacts::Files& files, bool of_this_request) {
  if (!held) return;
  // A fact that still carries files was not renewed, and nothing here shows that it survived the
  // commit. With generation 7 on disk and a commit that writes 8, a fact stamped 7 is dropped and
  // a waiting one is stamped 8. A caller that knows an old fact still holds clears its `files`
  // beforehand, as keep_checked does.
  if (held->files || !of_this_request || !files)
    held.reset();
  else
    held->files = files;
}

template <class Held>
void forget_unsettled(std::optional<Held>& held) {
  if (held && !held->files) held.reset();
}

}  // namespace

DraftMemory DraftMemory::after_open(std::string_view active_draft_id, const Files& files, DamagedDrafts damaged) {
  DraftMemory memory;
  memory.damaged_ = std::move(damaged);
  // A damaged draft must not be held as checked, because start_edit would then report its document
  // as known to be valid.
  if (files && !active_draft_id.empty() && !memory.damaged_.contains(active_draft_id))
    memory.held_.checked_ = DraftFacts::CheckedDraft{std::string(active_draft_id), files};
  return memory;
}

std::optional<DraftMemory::WrittenDraftTexts> DraftMemory::texts_of_draft(const Json& drafts, std::string_view draft_id) {
  const Json& draft = support::member_or_null(drafts, draft_id);
  const Json* document = support::json_member(draft, "document");
  if (document == nullptr || !document->is_object()) return std::nullopt;
  // Built in place before anything points at it: `uses` holds addresses inside `out`, and the
  // texts are filled through them.
  std::optional<WrittenDraftTexts> out(std::in_place);
  out->draft_id = std::string(draft_id);
  std::vector<support::JsonEntryTextsUse> uses{{document, &out->texts}};
  if (const Json* history = support::json_member(draft, "history")) uses.push_back({history, nullptr, &out->history});
  if (const Json* operations = support::json_member(draft, "operations"))
    uses.push_back({operations, nullptr, &out->operations});
  // The draft's members stand in the state file as deep as a saved version's document.
  support::fill_entry_texts(uses, std::size(kKeptVersionDocumentPath));
  return out;
}

void DraftMemory::hold_read_texts(WrittenDraftTexts read, const Files& files) {
  // Held without files, the texts would look like a waiting fact of some request, so unknown files
  // mean that nothing is held.
  if (!files) return;
  std::optional<DraftFacts::DraftTexts>& texts = held_.texts_;
  texts.emplace();
  texts->draft_id = std::move(read.draft_id);
  texts->files = files;
  texts->texts = std::move(read.texts);
  texts->history = std::move(read.history);
  texts->operations = std::move(read.operations);
}

void DraftMemory::hold_asset_ids(std::string_view draft_id, std::set<std::string> ids, const Files& files) {
  if (!files) return;
  held_.asset_ids_ = DraftFacts::DraftAssetIds{std::string(draft_id), files, std::move(ids)};
}

// The memory stays empty while the request works on the facts, so a request that is abandoned
// costs only working them out again. Facts of other files, such as those before another process's
// commit, are dropped here.
DraftFacts DraftMemory::begin(const Files& files) {
  DraftFacts facts = std::exchange(held_, DraftFacts{});
  forget_unless_files(facts.checked_, files);
  forget_unless_files(facts.asset_ids_, files);
  forget_unless_files(facts.texts_, files);
  forget_unless_files(facts.aside_, files);
  return facts;
}

// The result points into both `facts` and `drafts`, so neither may be moved or changed until the
// commit has written through it.
DraftMemory::CommitTexts DraftMemory::prepare_commit(DraftFacts& facts, const Json& drafts,
                                                     std::string_view active_draft_id) {
  using DraftTexts = DraftFacts::DraftTexts;
  std::optional<DraftFacts::DraftAssetIds>& asset_ids = facts.asset_ids_;
  std::optional<DraftTexts>& texts = facts.texts_;
  std::optional<DraftFacts::AsideDraft>& aside = facts.aside_;
  CommitTexts out;
  // Ids that still carry files were not confirmed for the document as it is now, so they are not
  // offered for the manifest.
  if (asset_ids && !asset_ids->files && asset_ids->draft_id == active_draft_id) out.asset_ids = &asset_ids->ids;

  // Taking the mark out makes it last for one commit. The next commit finds no source and clears
  // `copy_of` below, so `copy_of` holds only until the copy is committed again.
  const std::optional<std::string> source =
      texts ? std::exchange(texts->same_document_draft, std::nullopt) : std::nullopt;
  // Texts that still carry files were not kept in step with this request, and writing through them
  // could put old content into the state file. Empty ones only make the commit render the entries
  // anew.
  if (texts && (texts->files || texts->draft_id != active_draft_id)) texts.reset();
  const Json& draft = support::member_or_null(drafts, active_draft_id);
  const Json* document = support::json_member(draft, "document");
  if (document == nullptr || !document->is_object()) {
    texts.reset();
  } else {
    if (!texts) {
      texts.emplace();
      texts->draft_id = std::string(active_draft_id);
    }
    out.uses.push_back({document, &texts->texts});
    if (const Json* history = support::json_member(draft, "history")) out.uses.push_back({history, nullptr, &texts->history});
    if (const Json* operations = support::json_member(draft, "operations"))
      out.uses.push_back({operations, nullptr, &texts->operations});
    if (source)
      texts->copy_of = DraftTexts::CopyOf{*source, std::nullopt};
    else
      texts->copy_of.reset();
    // Source and copy hold the same document at this point, so one set of texts serves both. The
    // address comparison keeps a document from being listed twice.
    if (source)
      if (const Json* copied = support::json_member(support::member_or_null(drafts, *source), "document");
          copied != nullptr && copied != document)
        out.uses.push_back({copied, &texts->texts});
  }
  // The draft set aside in this request is written through its texts, which so stay its files' texts.
  if (aside && aside->texts && !aside->files) {
    const Json& aside_draft = support::member_or_null(drafts, aside->draft_id);
    const Json* aside_document = support::json_member(aside_draft, "document");
    // A draft that is active or the source of the copy is already listed above with other texts.
    // Its own are dropped so that one document is not written through two sets.
    if (aside->draft_id == active_draft_id || aside_document == nullptr || !aside_document->is_object() ||
        (source && *source == aside->draft_id)) {
      aside->texts.reset();
    } else {
      out.uses.push_back({aside_document, &aside->texts->texts});
      if (const Json* history = support::json_member(aside_draft, "history"))
        out.uses.push_back({history, nullptr, &aside->texts->history});
      if (const Json* operations = support::json_member(aside_draft, "operations"))
        out.uses.push_back({operations, nullptr, &aside->texts->operations});
    }
  }
  return out;
}

void DraftMemory::commit(DraftFacts facts, const Files& files, std::string_view active_draft_id,
                         std::optional<std::set<std::string>> worked_out_asset_ids) {
  const bool asset_ids_of_this_request =
      facts.asset_ids_ && !facts.asset_ids_->files && facts.asset_ids_->draft_id == active_draft_id;
  settle(facts.checked_, files, true);
  settle(facts.asset_ids_, files, asset_ids_of_this_request);
  settle(facts.texts_, files, true);
  settle(facts.aside_, files, true);
  // The copy relation gets the same stamp as the texts, because note_deletion asks for both to
  // match before it trusts the relation.
  if (facts.texts_ && facts.texts_->copy_of) facts.texts_->copy_of->files = files;
  // Ids worked out by the commit itself are of the document just written, so they replace whatever
  // settling left.
  if (worked_out_asset_ids && files)
    facts.asset_ids_ = DraftFacts::DraftAssetIds{std::string(active_draft_id), files, std::move(*worked_out_asset_ids)};
  held_ = std::move(facts);
}

// The damaged drafts stay: a finding is compared with the current document at each use, so a
// failed commit cannot make it stale.
void DraftMemory::fail() {
  held_.checked_.reset();
  held_.asset_ids_.reset();
  held_.texts_.reset();
  held_.aside_.reset();
}

// Facts that still carry files remain true of them, since nothing was committed. Waiting facts
// describe changes that never reached the files.
void DraftMemory::end_without_commit(DraftFacts facts) {
  forget_unsettled(facts.checked_);
  forget_unsettled(facts.asset_ids_);
  forget_unsettled(facts.texts_);
  forget_unsettled(facts.aside_);
  held_ = std::move(facts);
}

bool DraftFacts::checked(std::string_view draft_id, const Files& files) const {
  // The draft set aside answers too, so going back to it needs no second whole check.
  if (aside_ && aside_->checked && aside_->draft_id == draft_id && same_files(aside_->files, files)) return true;
  return checked_ && same_files(checked_->files, files) && checked_->draft_id == draft_id;
}

const std::set<std::string>* DraftFacts::passed_references(std::string_view draft_id, const Files& files,
                                                             const Json& assets, const Json& avatar_sets) const {
  // The set ids stand only for the tables they were checked against. If one asset was added to
  // `assets` since, the answer is null even though the draft and the files match.
  if (!checked_ || !checked_->passed_set_ids || checked_->draft_id != draft_id || !same_files(checked_->files, files) ||
      !reference_tables_)
    return nullptr;
  // The tables change by many requests, each by a path of its own: they are compared instead.
  if (!support::json_equal(reference_tables_->assets, assets) || !support::json_equal(reference_tables_->avatar_sets, avatar_sets))
    return nullptr;
  return &*checked_->passed_set_ids;
}

void DraftFacts::note_passed_references(std::string_view draft_id, std::set<std::string> set_ids, const Json& assets,
                                         const Json& avatar_sets, bool tables_held) {
  if (!checked_ || checked_->files || checked_->draft_id != draft_id) return;
  // `tables_held` is the caller's word that the tables held already equal these, which saves
  // copying them. If it were wrongly true, passed_references would compare against other tables
  // than those the document passed with.
  if (!tables_held || !reference_tables_) reference_tables_ = ReferenceTables{assets, avatar_sets};
  checked_->passed_set_ids = std::move(set_ids);
}

bool DraftFacts::passed_references_of_this_request(std::string_view draft_id) const {
  return checked_ && !checked_->files && checked_->draft_id == draft_id && checked_->passed_set_ids;
}

const support::JsonEntryTexts* DraftFacts::texts(std::string_view draft_id, const Files& files) const {
  if (!texts_ || texts_->draft_id != draft_id || !same_files(texts_->files, files)) return nullptr;
  return &texts_->texts;
}

const support::JsonEntryTexts* DraftFacts::texts_of_this_request(std::string_view draft_id) const {
  // A fresh copy's texts are refused here and given by texts_of_copy instead, so a caller has to
  // ask for them knowing that they also stand for the source's document.
  if (!texts_ || texts_->files || texts_->draft_id != draft_id || texts_->same_document_draft) return nullptr;
  return &texts_->texts;
}

const support::JsonEntryTexts* DraftFacts::texts_of_copy(std::string_view copy_id) const {
  if (!texts_ || texts_->files || texts_->draft_id != copy_id || !texts_->same_document_draft) return nullptr;
  return &texts_->texts;
}

bool DraftFacts::asset_ids_known(std::string_view draft_id, const Files& files) const {
  return asset_ids_ && asset_ids_->draft_id == draft_id && same_files(asset_ids_->files, files);
}

const std::set<std::string>* DraftFacts::asset_ids(std::string_view draft_id, const Files& files) const {
  return asset_ids_known(draft_id, files) ? &asset_ids_->ids : nullptr;
}

const std::set<std::string>* DraftFacts::asset_ids_of_this_request(std::string_view draft_id) const {
  return asset_ids_ && !asset_ids_->files && asset_ids_->draft_id == draft_id ? &asset_ids_->ids : nullptr;
}

// For a request that leaves the documents as they were: clearing `files` turns facts of the old
// files into waiting ones, which `commit` would otherwise drop. Asset ids are not covered;
// keep_asset_ids does the same for them.
void DraftFacts::keep_checked() {
  if (checked_) checked_->files.reset();
  if (aside_) aside_->files.reset();
  keep_texts();
}

void DraftFacts::keep_texts() {
  if (texts_) texts_->files.reset();
}

void DraftFacts::save_document(std::string_view draft_id, const Json& before, const Json& after,
                                const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten,
                                const Files& files) {
  // No check happens here: `after` is recorded as checked on the caller's word, so it must have
  // passed before this call.
  checked_ = CheckedDraft{std::string(draft_id), std::nullopt};
  std::optional<std::set<std::string>> ids;
  // The new ids are derived from those of `before`, so they can be had only where these are known
  // for the same files. They must be read before hold_asset_ids replaces them.
  if (const std::set<std::string>* before_ids = asset_ids(draft_id, files))
    ids = saved_document_asset_ids(before, after, *before_ids, rewritten);
  hold_asset_ids(draft_id, std::move(ids));
  if (texts(draft_id, files) == nullptr || !before.is_object() || !after.is_object()) {
    texts_.reset();
    return;
  }
  texts_->files.reset();
  // Texts of entries not named in `rewritten` are used again as they are, so it has to name each
  // entry whose content differs; otherwise the commit would write the old text.
  texts_->texts.forget_rewritten(rewritten);
}

bool DraftFacts::hand_over(std::string_view from, std::string_view to, const Files& files) {
  // Read before the reset, which would erase the answer.
  const bool from_checked = checked(from, files);
  checked_.reset();
  if (from_checked) checked_ = CheckedDraft{std::string(to), std::nullopt};
  if (asset_ids_known(from, files)) {
    asset_ids_->draft_id = std::string(to);
    asset_ids_->files.reset();
  } else {
    asset_ids_.reset();
  }
  if (texts(from, files) == nullptr) {
    texts_.reset();
    return false;
  }
  texts_->files.reset();
  texts_->draft_id = std::string(to);
  // Only the document is shared between the two drafts. The history and the operation log are the
  // draft's own, so their texts cannot follow.
  texts_->history.clear();
  texts_->operations.clear();
  return true;
}

void DraftFacts::note_copy_of(std::string_view source_id, std::string_view copy_id, const Files& files) {
  // Has to come before hand_over, which moves the checked fact from the source to the copy.
  const bool source_checked = checked(source_id, files);
  if (hand_over(source_id, copy_id, files)) texts_->same_document_draft = std::string(source_id);
  // A copy leaves its source as it was: a second copy of it needs no whole check either.
  aside_.reset();
  if (source_checked) {
    aside_.emplace();
    aside_->draft_id = std::string(source_id);
    aside_->checked = true;
  }
}

void DraftFacts::note_new_active_draft(std::string_view previous_id, const Files& files) {
  AsideDraft aside;
  aside.draft_id = std::string(previous_id);
  // Asked before `aside_` is cleared, because the answer may rest on the draft set aside earlier.
  aside.checked = checked(previous_id, files);
  aside_.reset();
  if (!files || previous_id.empty()) return;
  if (asset_ids_known(previous_id, files)) {
    aside.asset_ids = std::move(asset_ids_->ids);
    asset_ids_.reset();
  }
  if (texts(previous_id, files) != nullptr) {
    aside.texts = std::move(*texts_);
    texts_.reset();
    // From here the stamp of the draft set aside speaks for its texts as well. Their own stays
    // empty, so that note_deletion can put them back as waiting texts.
    aside.texts->files.reset();
    aside.texts->same_document_draft.reset();
    aside.texts->copy_of.reset();
  }
  if (aside.checked || aside.asset_ids || aside.texts) aside_ = std::move(aside);
}

void DraftFacts::note_new_checked_draft(std::string_view draft_id, std::optional<std::set<std::string>> asset_ids) {
  checked_ = CheckedDraft{std::string(draft_id), std::nullopt};
  hold_asset_ids(draft_id, std::move(asset_ids));
}

void DraftFacts::note_deletion(std::string_view deleted_id, std::string_view active_id, const Files& files) {
  std::optional<AsideDraft> aside = std::exchange(aside_, std::nullopt);
  if (!files) return;
  // Copy B is made from A and committed, then deleted with A active again: `copy_of` names A and
  // both stamps match, so B's facts serve A. Had B been committed again in between, `copy_of`
  // would be gone and this case would not apply.
  if (texts_ && texts_->copy_of && texts_->draft_id == deleted_id && texts_->copy_of->source == active_id &&
      same_files(texts_->files, files) && same_files(texts_->copy_of->files, files)) {
    // The source's history and operation log are written afresh.
    if (hand_over(deleted_id, active_id, files)) texts_->copy_of.reset();
    return;
  }
  // The draft set aside when another took its place becomes active again and gets back what was
  // known of it. Its facts replace those of the other draft and wait for this request's commit.
  if (aside && aside->draft_id == active_id && same_files(aside->files, files)) {
    checked_.reset();
    if (aside->checked) checked_ = CheckedDraft{std::string(active_id), std::nullopt};
    hold_asset_ids(active_id, std::move(aside->asset_ids));
    texts_ = std::move(aside->texts);
    return;
  }
  // Whatever is known of the draft now active, as the files hold it, the deletion of another
  // leaves true.
  if (checked_ && checked_->draft_id == active_id && same_files(checked_->files, files)) checked_->files.reset();
  keep_asset_ids(active_id, files);
  if (texts(active_id, files) != nullptr) texts_->files.reset();
}

domain::DraftDocumentMemory DraftFacts::start_edit(std::string_view draft_id, const Json& document,
                                                    const Files& files) {
  domain::DraftDocumentMemory edit;
  edit.known_valid = checked(draft_id, files);
  // What the document names, for the manifest of this request's commit: kept from the last commit
  // when held, else worked out from the document before the command, unless the whole document
  // is checked after it (which collects what the edited document names).
  if (asset_ids_known(draft_id, files))
    asset_ids_->files.reset();
  else if (edit.known_valid)
    asset_ids_ = DraftAssetIds{std::string(draft_id), std::nullopt, document_asset_ids(document)};
  else
    asset_ids_.reset();
  // The entry texts of the last commit follow the command's writes; unknown ones are written anew.
  if (texts(draft_id, files) == nullptr) texts_.reset();
  // The pointer reaches into these facts, so they must not be moved or their texts reset before
  // the edit is finished.
  edit.texts = texts_ ? &texts_->texts : nullptr;
  return edit;
}

void DraftFacts::finish_edit(std::string_view draft_id, const domain::DraftDocumentMemory& edit) {
  // The texts followed the edit and no longer match the files of the last commit, so they wait for
  // this request's own.
  if (texts_) texts_->files.reset();
  // Until this request's commit stands, the draft counts as checked for no one.
  checked_.reset();
  if (edit.known_valid) checked_ = CheckedDraft{std::string(draft_id), std::nullopt};
}

void DraftFacts::forget_asset_ids() { asset_ids_.reset(); }

void DraftFacts::note_edited_asset_ids(std::string_view draft_id, std::set<std::string> ids) {
  hold_asset_ids(draft_id, std::move(ids));
}

// No value means that the ids are unknown. A document that names no assets comes as an empty set,
// which is held like any other.
void DraftFacts::hold_asset_ids(std::string_view draft_id, std::optional<std::set<std::string>> ids) {
  if (ids)
    asset_ids_ = DraftAssetIds{std::string(draft_id), std::nullopt, std::move(*ids)};
  else
    asset_ids_.reset();
}

void DraftFacts::keep_asset_ids(std::string_view draft_id, const Files& files) {
  if (asset_ids_known(draft_id, files)) asset_ids_->files.reset();
}

}  // namespace vornakel::local_authoring
