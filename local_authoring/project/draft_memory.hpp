#pragma once
// What the session remembers of its drafts beyond the state, in memory only, so that a request
// pays for what it changed rather than for the size of the project: the draft known to pass the
// whole document check (and, once a save found it so, the project reference gate against the
// asset and avatar set tables of then), the asset ids its document names, the texts its entries
// were last written or read as (and, just after a new draft took its place as the active one, the
// same of the draft it replaced), and the drafts the open found damaged. (The saved versions need nothing
// here: the state holds their documents as the texts the files hold.)
//
// Each fact is held with the state files as the commit that made it true left them (entry texts
// also as a reload read them), and is used only while the files are still those. Between
// requests the facts are the memory's (DraftMemory); while a request runs they are the
// request's own (DraftFacts), and only the request cycle moves them from one to the other:
//   begin    once the state is reloaded: drops what the files no longer hold and hands the rest
//            to the request as its facts;
//            while the request runs its handler reads them and brings them up to date with its
//            own change (they are then held without files until its commit is done);
//   commit   once the project commit stands: the request's facts come back, those it brought up
//            to date held with the files just written, those from before it dropped (it may have
//            changed the document by other means);
//   fail     the request or its commit failed: everything is dropped, so nothing remembered can
//            speak of a state the files do not hold;
//   end_without_commit   a request that commits nothing: its facts come back without what it
//            brought up to date.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/admission/draft_operation.hpp"
#include "local_authoring/project/damaged_drafts.hpp"
#include "local_authoring/project/project_file_stamps.hpp"
#include "support/json.hpp"
#include "support/json_text.hpp"

namespace vornakel::local_authoring {

class DraftMemory;

// What one request knows of its drafts: the memory's facts as the files hold them, handed over
// when the request begins, and what the request itself learned, handed back with them to the
// request cycle at its end (see above). The handlers read and update it; the cycle alone takes
// it back into the memory.
class DraftFacts {
 public:
  using Files = std::optional<KnownProjectFiles>;

  DraftFacts() = default;

  // Whether the draft is known to pass the whole document check while the files are `files`.
  bool checked(std::string_view draft_id, const Files& files) const;
  // The avatar set ids the draft's document chooses, where it is known (besides passing the
  // document check) to pass the project reference gate read as it is, no avatar set resolution
  // acting on it, against this very asset table and avatar set table; else null. Whether the
  // asset files are there is not part of it: that is asked again by every check.
  const std::set<std::string>* passed_references(std::string_view draft_id, const Files& files, const Json& assets,
                                                 const Json& avatar_sets) const;
  // The draft's document, checked in this request (see save_document), passed the gate so
  // against `assets` and `avatar_sets` choosing `set_ids`; `tables_held`: they are the tables
  // of the last `passed_references` that answered. Held as long as the check is.
  void note_passed_references(std::string_view draft_id, std::set<std::string> set_ids, const Json& assets,
                              const Json& avatar_sets, bool tables_held);
  // That fact, for the draft's document as this request left it, ahead of its commit.
  bool passed_references_of_this_request(std::string_view draft_id) const;
  // The entry texts of the draft's document as the files hold it, or null.
  const support::JsonEntryTexts* texts(std::string_view draft_id, const Files& files) const;
  // The asset ids the draft's document names (as the manifest counts them) while the files are
  // `files`, or null.
  const std::set<std::string>* asset_ids(std::string_view draft_id, const Files& files) const;
  // The asset ids the draft's document names as this request left it, ahead of its commit, or
  // null.
  const std::set<std::string>* asset_ids_of_this_request(std::string_view draft_id) const;
  // The entry texts this request brought up to date for the draft's document, ahead of its
  // commit (forgotten entries included), or null.
  const support::JsonEntryTexts* texts_of_this_request(std::string_view draft_id) const;
  // The entry texts of the source's document standing for the document of `copy_id`, made in this
  // request by `note_copy_of` (the two documents are alike), or null.
  const support::JsonEntryTexts* texts_of_copy(std::string_view copy_id) const;

  // For a request that changes no draft's document: a draft checked before it stays checked, and
  // the draft's entry texts stay current, once the request's commit stands.
  void keep_checked();
  // The entry texts alone (for a request that changes no draft's document but checked it whole).
  void keep_texts();
  // A whole document `after`, checked in this request, saved over the draft's `before`;
  // `rewritten` names, for each member that is an object in both, the keys of the entries not
  // written alike. The entry texts of the last commit stay for the other entries, those are
  // written again; the draft is known to pass the check (a request whose check of `after` fails
  // drops that with the rest); the asset ids it names follow from those `before` named where the
  // rewritten entries lose none, else they are worked out again.
  void save_document(std::string_view draft_id, const Json& before, const Json& after,
                     const std::map<std::string, std::vector<std::string>, std::less<>>& rewritten, const Files& files);
  // A new draft made in this request as a copy of `source_id`'s document: what is known of the
  // source's document (its check, the asset ids it names, its entry texts, through which both
  // are written) then stands for the copy; the source stays known to pass the check.
  void note_copy_of(std::string_view source_id, std::string_view copy_id, const Files& files);
  // A new draft made in this request took the place of `previous_id` as the active one, leaving
  // every other draft as it was: what is known of the previous one's document is set aside, it
  // is written through its texts, and it stands again when the next request deletes the new
  // draft with the files still those this request's commit wrote.
  void note_new_active_draft(std::string_view previous_id, const Files& files);
  // The new active draft made in this request (after `note_new_active_draft`) has a document this
  // request put through the whole check, naming `asset_ids` (as the manifest counts them) where
  // they are known: held as such once the request's commit stands, so its first edit starts from
  // them.
  void note_new_checked_draft(std::string_view draft_id, std::optional<std::set<std::string>> asset_ids);
  // The draft `deleted_id` was removed in this request and `active_id` is now the active one:
  // when the deleted draft was made by the last commit as a copy of it, or took its place as the
  // active one (the files are still the ones that commit wrote), what was known of the active
  // one's document before stands again; when the active draft stayed, what is known of it stays.
  void note_deletion(std::string_view deleted_id, std::string_view active_id, const Files& files);

  // Around a draft command on the draft whose document is `document`: what the command starts
  // from (the check and the entry texts, as the files hold them; the asset ids the document names
  // for the commit), and what it leaves, whether it succeeded or not.
  domain::DraftDocumentMemory start_edit(std::string_view draft_id, const Json& document, const Files& files);
  void finish_edit(std::string_view draft_id, const domain::DraftDocumentMemory& edit);
  // The edit changed what the document names.
  void forget_asset_ids();
  // The asset ids the draft's document names after the edit (as the manifest counts them),
  // collected by this request's check of the whole document.
  void note_edited_asset_ids(std::string_view draft_id, std::set<std::string> ids);
  // For a request that changes nothing the draft's document names: the asset ids known while the
  // files are `files` stay current once the request's commit stands.
  void keep_asset_ids(std::string_view draft_id, const Files& files);

 private:
  friend class DraftMemory;

  // `ids`, where known, as what the draft's document names once this request's commit stands;
  // else nothing is known of it.
  void hold_asset_ids(std::string_view draft_id, std::optional<std::set<std::string>> ids);

  struct CheckedDraft {
    std::string draft_id;
    Files files;
    // Set only by note_passed_references; made afresh with every other change of the check.
    std::optional<std::set<std::string>> passed_set_ids = std::nullopt;
  };
  // The tables the gate was last known to pass a document against (see passed_references).
  struct ReferenceTables {
    Json assets;
    Json avatar_sets;
  };
  struct DraftAssetIds {
    std::string draft_id;
    Files files;
    std::set<std::string> ids;
  };
  struct DraftTexts {
    std::string draft_id;
    Files files;
    support::JsonEntryTexts texts;
    // The draft's edit history (whose entries change only by being undone or redone) and its
    // operation log (whose entries never change).
    support::JsonStableTexts history{.stamp_members = {"id", "undone"}, .depth = 0, .kept = {}};
    support::JsonStableTexts operations;
    // The draft this request copied into `draft_id`: its document is the copy's, written from the
    // same texts.
    std::optional<std::string> same_document_draft;
    // Once the commit of such a copy stands: the source, with the files that commit wrote. While
    // the files are still those, neither document has changed since.
    struct CopyOf {
      std::string source;
      Files files;
    };
    std::optional<CopyOf> copy_of;
  };

  // What is known of a draft that is not the active one, held only from the request that set it
  // aside through the commit after it that keeps every draft's document (see note_new_active_draft).
  struct AsideDraft {
    std::string draft_id;
    Files files;
    bool checked = false;
    std::optional<std::set<std::string>> asset_ids;
    std::optional<DraftTexts> texts;
  };

  bool asset_ids_known(std::string_view draft_id, const Files& files) const;
  // What is known of `from`'s document while the files are `files` becomes known of `to`'s, the
  // same document: its check, its asset ids and its entry texts (without `from`'s history and
  // operation log, which `to` doesn't share). Whether entry texts were kept.
  bool hand_over(std::string_view from, std::string_view to, const Files& files);

  std::optional<CheckedDraft> checked_;
  // Those `checked_->passed_set_ids` were found against, whenever they are set.
  std::optional<ReferenceTables> reference_tables_;
  // Dropped also by an edit that changes what the document names.
  std::optional<DraftAssetIds> asset_ids_;
  std::optional<DraftTexts> texts_;
  std::optional<AsideDraft> aside_;
};

// The facts between requests, and the steps of the request cycle that hand them to a request
// and take them back (see above).
class DraftMemory {
 public:
  using Files = DraftFacts::Files;

  DraftMemory() = default;
  // After an open that put every draft's document through the whole check and wrote `files`:
  // the active draft passes unless it was found damaged. Nothing but the damaged drafts is held
  // when the files are unknown.
  static DraftMemory after_open(std::string_view active_draft_id, const Files& files, DamagedDrafts damaged);

  // The texts a commit writes a draft through (its document's collections, its history and its
  // operation log), made by the writer from the draft's values.
  struct WrittenDraftTexts {
    std::string draft_id;
    support::JsonEntryTexts texts;
    support::JsonStableTexts history{.stamp_members = {"id", "undone"}, .depth = 0, .kept = {}};
    support::JsonStableTexts operations;
  };
  // Those of `draft_id` in `drafts` (the state's table) as the state file's writer writes them;
  // nullopt when its document is no object. It only reads the table, so it may run beside other
  // readers.
  static std::optional<WrittenDraftTexts> texts_of_draft(const Json& drafts, std::string_view draft_id);
  // After a reload that read the state files as `files` and left the draft as read: `read`
  // (texts_of_draft of it) stands for its document, history and operation log as the files hold
  // them, as the texts of a commit do.
  void hold_read_texts(WrittenDraftTexts read, const Files& files);
  // After an open that wrote `files`: `ids` are the asset ids the draft's document names (as the
  // manifest counts them).
  void hold_asset_ids(std::string_view draft_id, std::set<std::string> ids, const Files& files);

  // The steps of one request (see above). What still holds while the files are `files` becomes
  // the request's; the memory holds nothing of it until the request ends.
  DraftFacts begin(const Files& files);
  // What the commit of a request with `facts` writes through: the asset ids of the active
  // draft's document as the request's draft command left them (null: the commit works them out),
  // and the texts of the active draft's document, history and operation log. Texts from before
  // the request are not used for the draft, since it may have changed the document by other
  // means; missing ones are filled by the commit. They point into `facts`.
  struct CommitTexts {
    const std::set<std::string>* asset_ids = nullptr;
    std::vector<support::JsonEntryTextsUse> uses;
  };
  static CommitTexts prepare_commit(DraftFacts& facts, const Json& drafts, std::string_view active_draft_id);
  // Once the commit through `prepare_commit(facts, …)` stands, having written `files`:
  // `worked_out_asset_ids`, where that commit worked them out, are what the active draft's
  // document (the document in use) names.
  void commit(DraftFacts facts, const Files& files, std::string_view active_draft_id,
              std::optional<std::set<std::string>> worked_out_asset_ids);
  void fail();
  void end_without_commit(DraftFacts facts);

  // What is held between requests (see DraftFacts).
  bool checked(std::string_view draft_id, const Files& files) const { return held_.checked(draft_id, files); }
  const support::JsonEntryTexts* texts(std::string_view draft_id, const Files& files) const {
    return held_.texts(draft_id, files);
  }
  const std::set<std::string>* asset_ids(std::string_view draft_id, const Files& files) const {
    return held_.asset_ids(draft_id, files);
  }
  const DamagedDrafts& damaged() const { return damaged_; }

 private:
  DraftFacts held_;
  DamagedDrafts damaged_;
};

}  // namespace vornakel::local_authoring
