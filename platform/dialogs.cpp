/*
 * Shows the GTK file chooser and the warning box, and lets a worker thread wait for the user's
 * choice. `choose` makes a promise, posts `show_file_chooser` to the main thread and blocks on the
 * future, which the dialog's callbacks fill there. The promise travels in a shared pointer, and
 * emptying that pointer marks it as answered, so the response handler and the cleanup of the
 * signal connection set it once between them.
 */
#include "platform/dialogs.hpp"

#include <future>

#include <gtk/gtk.h>

#include "platform/webview_app.hpp"

namespace vornakel::platform {

namespace {

using ChoicePromise = std::shared_ptr<std::promise<DialogChoice>>;

GtkFileChooserAction action_of(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::open_file:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
    case FileDialogKind::save_file:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FileDialogKind::select_folder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  // Reached only by a value that is none of the enumerators; it is then treated as an open dialog.
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Main thread: builds the dialog and answers the promise once, when it is closed.
void show_file_chooser(const FileDialogRequest& request, ChoicePromise chosen) {
  const char* accept = request.kind == FileDialogKind::save_file ? "保存" : "開く";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), nullptr, action_of(request.kind), "キャンセル",
                                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Keeps the selection to local files, as the answer is a filesystem path.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  for (const FileFilter& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // "png" becomes the pattern "*.png".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    // The chooser takes over the filter's floating reference, so nothing is released here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (request.kind == FileDialogKind::save_file) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  }
  // Both callbacks below share this heap holder. The connection's cleanup deletes it, so the
  // response handler may only empty it.
  auto* pending = new ChoicePromise(std::move(chosen));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto& promise = *static_cast<ChoicePromise*>(data);
        if (promise) {
          if (response != GTK_RESPONSE_ACCEPT) {
            promise->set_value(std::optional<std::filesystem::path>());
          } else if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self)); file != nullptr) {
            promise->set_value(std::optional<std::filesystem::path>(std::filesystem::path(file)));
            g_free(file);
          } else {
            // Accepted, but GTK has no local path for the entry: an error, unlike a cancelled
            // dialog, which gives an empty choice.
            promise->set_value(std::unexpected(std::string("選んだ項目はこのコンピューターのファイルのパスではありません。")));
          }
          // Must come before the destroy: that drops the connection and runs the cleanup below,
          // which would set a still held promise a second time and throw.
          promise.reset();
        }
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      pending,
      [](gpointer data, GClosure*) {
        auto* held = static_cast<ChoicePromise*>(data);
        // A dialog that went away without an answer counts as closed.
        if (*held) (*held)->set_value(std::optional<std::filesystem::path>());
        delete held;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

class GtkDialogs final : public Dialogs {
 public:
  DialogChoice choose(const FileDialogRequest& request) override {
    if (!display_available()) return std::unexpected(std::string("画面を開けません（ディスプレイがありません）。"));
    auto chosen = std::make_shared<std::promise<DialogChoice>>();
    auto answer = chosen->get_future();
    WebviewApp::post_to_main([request, chosen]() mutable { show_file_chooser(request, std::move(chosen)); });
    // The job runs only when the main loop gets to it, so waiting here on the main thread would
    // never end.
    return answer.get();
  }
  void show_warning(const std::string& title, const std::string& text) override { show_warning_dialog(title, text); }
};

}  // namespace

SharedDialogs gtk_dialogs() {
  static const SharedDialogs dialogs = std::make_shared<GtkDialogs>();
  return dialogs;
}

}  // namespace vornakel::platform
