// desktop_import_zip and desktop_export_zip: whole worlds in and out as world archives.
// Neither holds the desktop data's lock while a dialog is open; the export holds it from its
// second check until the archive is written, so the project checked is the one written.
#include "desktop/native_commands.hpp"
#include "desktop/registered/recent_projects_registry.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/archive/world_archive_entry.hpp"
#include "support/utf8.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view no_project_message = "制作フォルダを開いてください。";
// Used for the check made before the save dialog opens, so the text asks for the export to be
// started again; the shorter one below belongs to the check after the dialog.
constexpr std::string_view switched_before_message = "ワールドが切り替わりました。書き出しをやり直してください。";
constexpr std::string_view switched_after_message = "ワールドが切り替わりました。";

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid for both commands' dialogs.
const std::vector<platform::FileFilter>& archive_filters() {
  static const std::vector<platform::FileFilter> filters = {{"ワールドZIP", {"zip"}}};
  return filters;
}

// The archive's file name without its last extension; "world" when there is none to use.
std::string archive_stem(const fs::path& archive) {
  const std::string name = archive.filename().string();
  // A path that ends in a separator has an empty file name.
  if (name.empty()) return "world";
  const std::size_t dot = name.rfind('.');
  // Only the last dot cuts: "forest.v2.zip" gives "forest.v2". A dot at position 0 is kept as part
  // of the name, so ".zip" stays ".zip" instead of becoming an empty stem.
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  if (!support::is_valid_utf8(stem)) return "world";
  return stem;
}

// The open project's world summary, when it is the world `world_id`.
Result<Json, CommandFailure> open_world_summary(const DesktopData& data, const std::string& world_id,
                                                std::string_view switched_message) {
  // Must come first: the summary below dereferences open_project.
  if (!data.open_project) return std::unexpected(text_failure(no_project_message));
  Json summary = local_authoring::open_project_world_summary(*data.open_project);
  const std::string* id = support::json_string_member(summary, "id");
  // A summary without a text id counts as a switched world, so a world that can't be identified is
  // never taken for the requested one.
  if (id == nullptr || *id != world_id) return std::unexpected(text_failure(switched_message));
  return summary;
}

// The lock is a local and ends with the return, before the caller opens its dialog. The result is
// a string of its own, since `name` points into the local summary.
Result<std::string, CommandFailure> default_archive_name(DesktopState& state, const std::string& world_id) {
  auto locked = state.lock();
  if (!locked) return std::unexpected(text_failure(locked.error()));
  const Json summary = TRY(open_world_summary(**locked, world_id, switched_before_message));
  const std::string* name = support::json_string_member(summary, "name");
  // A world named "Mist" gives "Mist.zip"; a summary without a name gives "world.zip".
  return (name != nullptr ? *name : std::string("world")) + ".zip";
}

}  // namespace

Result<PreparedCommand, CommandFailure> prepare_desktop_import_zip(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  // The closure keeps its own copies of both shared handles, because it runs after this function
  // has returned.
  return PreparedCommand{[state, dialogs]() -> CommandResult {
                           auto archive = TRY(ask_for_path(
                               *dialogs, {platform::FileDialogKind::open_file, "ワールドZIPを取り込む", archive_filters(), {}}));
                           // A cancelled dialog is a success with a null result, not a failure;
                           // nothing has been written yet.
                           if (!archive) return Json(nullptr);
                           auto parent = TRY(ask_for_path(
                               *dialogs, {platform::FileDialogKind::select_folder, "取り込むワールドの保存先を選択", {}, {}}));
                           if (!parent) return Json(nullptr);
                           const fs::path target = new_project_folder(*parent, archive_stem(*archive));
                           // The import is an argument, so it has finished before activate_project
                           // starts, and this closure holds no lock while it runs.
                           return activate_project(*state,
                                                   local_authoring::import_world_archive_into_new_folder(*archive, target));
                         },
                         nullptr};
}

Result<PreparedCommand, CommandFailure> prepare_desktop_export_zip(const CommandCall& call) {
  SharedDesktopState state = TRY(desktop_state_argument(call, "state"));
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  std::string world_id = TRY(text_argument(call, "worldId"));
  local_authoring::ExportSelection selection;
  selection.version_id = TRY(optional_text_argument(call, "versionId"));
  selection.draft_id = TRY(optional_text_argument(call, "draftId"));
  return PreparedCommand{
      [state, dialogs, world_id = std::move(world_id), selection = std::move(selection)]() -> CommandResult {
        // Refuses a missing or different world before the user is asked for a path.
        const std::string default_name = TRY(default_archive_name(*state, world_id));
        auto output = TRY(ask_for_path(*dialogs, {platform::FileDialogKind::save_file, "素材込みZIPを書き出す",
                                                  archive_filters(), default_name}));
        if (!output) return Json(nullptr);
        // Another world may have been opened while the dialog was up, so the state is locked and
        // checked afresh. `locked` lives until the closure returns.
        auto locked = state->lock();
        if (!locked) return std::unexpected(text_failure(locked.error()));
        // The summary is dropped; the call matters for its refusals, which also guarantee that
        // open_project holds a value for the dereference below.
        TRY(open_world_summary(**locked, world_id, switched_after_message));
        auto exported = local_authoring::export_world_archive(*(*locked)->open_project, *output, selection);
        if (!exported) return std::unexpected(text_failure(exported.error().to_string()));
        return std::move(*exported);
      },
      nullptr};
}

}  // namespace vornakel::desktop
