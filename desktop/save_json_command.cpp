// desktop_save_json: a JSON value the front end built, saved as an indented file the user
// chooses. The file is replaced only by a complete new one.
#include "desktop/native_commands.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vornakel::desktop {

namespace {

namespace fs = std::filesystem;

// 272 MiB (272 * 1024 * 1024), compared with the byte length of the indented text.
constexpr std::size_t save_text_limit = 285212672;

// Lengths are in bytes, from 5, which is ".json" by itself, to 240.
bool valid_save_name(std::string_view name) {
  if (name.size() > 240 || name.size() < 5 || !name.ends_with(".json")) return false;
  // The explicit length 3 keeps the leading NUL in the set; without it the literal would end there
  // and no character would be refused.
  return name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

}  // namespace

// The arguments are read now and moved into the returned closure, which owns them and can run
// after the call is gone.
Result<PreparedCommand, CommandFailure> prepare_desktop_save_json(const CommandCall& call) {
  platform::SharedDialogs dialogs = TRY(dialogs_argument(call));
  std::string file_name = TRY(text_argument(call, "fileName"));
  Json value = TRY(value_argument(call, "value"));
  return PreparedCommand{[dialogs, file_name = std::move(file_name), value = std::move(value)]() -> CommandResult {
                           if (!valid_save_name(file_name)) return std::unexpected(text_failure("保存するファイル名が不正です。"));
                           auto chosen = TRY(ask_for_path(*dialogs, {platform::FileDialogKind::save_file, "部品を書き出す",
                                                                     {{"JSON", {"json"}}}, file_name}));
                           // No path chosen is not a failure: the front end gets null.
                           if (!chosen) return Json(nullptr);
                           // Built only after a path is chosen, so a dismissed dialog costs no
                           // formatting.
                           const std::string text = support::to_pretty_json(value);
                           if (text.size() > save_text_limit) return std::unexpected(text_failure("書き出すデータが大きすぎます。"));
                           // A bare "a.json" has no parent folder and "/" has no file name; both
                           // are refused.
                           if (!chosen->has_filename() || chosen->parent_path().empty()) {
                             return std::unexpected(text_failure("保存先が不正です。"));
                           }
                           if (auto written = support::atomic_replace_file(*chosen, text); !written) {
                             return std::unexpected(text_failure(written.error().to_string()));
                           }
                           Json reply = Json::object();
                           reply["path"] = chosen->string();
                           reply["bytes"] = static_cast<std::uint64_t>(text.size());
                           return reply;
                         },
                         nullptr};
}

}  // namespace vornakel::desktop
