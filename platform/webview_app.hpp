#pragma once
// The webview shell of the desktop program on this system: GTK 3 windows that each hold one
// WebKitGTK view, custom URI schemes answered by the program, and the bridge through which the
// pages call native commands. GTK is touched on the main thread only; everything here that
// may be called from another thread says so.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace vornakel::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The value of the first header of that name, names compared without regard to ASCII case.
const std::string* find_header(const HeaderList& headers, std::string_view name);

struct SchemeRequest {
  std::string method;
  std::string uri;
  std::string path;   // percent-encoded, as the URI holds it, without the query
  HeaderList headers;
  std::vector<std::uint8_t> body;
  std::string window_label;  // the window whose view asked; empty when unknown
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;  // also sent as the Content-Type header when not empty
  HeaderList headers;        // in this order
  std::vector<std::uint8_t> body;
};

// Answers one scheme request exactly once, from any thread: the answer is handed to the main
// thread, where the view receives it. A responder dropped unanswered answers 500.
class SchemeResponder {
 public:
  struct State;
  explicit SchemeResponder(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void respond(SchemeResponse response) const;

 private:
  std::shared_ptr<State> state_;
};

// Called on the main thread; must not block: hand the work to a pool and respond from there.
using SchemeHandler = std::function<void(SchemeRequest request, SchemeResponder responder)>;

struct SchemeRegistration {
  std::string name;
  SchemeHandler handler;
  bool secure = false;        // treated like https
  bool cors_enabled = false;  // pages of other origins may fetch it under CORS
};

// Resolves the front end's pending call once, from any thread. A reply dropped unanswered
// rejects the call, so no call is left hanging.
class CommandReply {
 public:
  // Receives the one answer: whether it resolves, and the JSON text (the result's, or the
  // failure value's).
  using Sink = std::function<void(bool resolved, std::string json_text)>;
  struct State;
  CommandReply() = default;
  explicit CommandReply(Sink sink);
  // `json_text`: the compact JSON text of the result.
  void resolve(std::string json_text) const;
  // `failure_json`: the JSON text of the failure value (a string or an object).
  void reject(std::string failure_json) const;

 private:
  std::shared_ptr<State> state_;
};

// Sends one message (JSON text) to a channel the calling page made with
// `window.__vornakel.channel(onMessage)`; false when it cannot be sent. From any thread.
using ChannelSender = std::function<bool(std::uint64_t channel, std::string json_text)>;

struct CommandInvocation {
  std::string name;
  // A JSON value (normally an object of named arguments) or the raw bytes of an upload.
  std::variant<Json, std::vector<std::uint8_t>> payload;
  HeaderList headers;
  std::string window_label;
  CommandReply reply;
  // To the calling window's channels; empty for a call that came without a page.
  ChannelSender channels;
};

// Called on the main thread for each admitted call; true when it took the invocation (and
// answers it now or later), false for a name it does not know.
using CommandHandler = std::function<bool(CommandInvocation& invocation)>;
// Whether the window with this label may call the command; `unknown` when no window may.
enum class CommandAccess { allowed, refused, unknown };
using CommandPermission = std::function<CommandAccess(std::string_view command, std::string_view window_label)>;

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // the page to load
  double width = 800, height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool file_drop = false;  // the view's own handling of files dragged onto it
};

struct WebviewAppOptions {
  // The scheme that serves the program's own pages; its origin is the one that may call
  // native commands, and the views navigate nowhere else.
  std::string app_scheme;
  std::string app_host = "localhost";
  SchemeHandler app_handler;
  std::vector<SchemeRegistration> schemes;
  CommandHandler command_handler;
  CommandPermission command_permission;
  // The most a raw call's body is read to: one byte more than this tells the command that
  // the payload is too large, without holding all of it.
  std::size_t raw_payload_limit = 100663296;
};

class WebviewApp {
 public:
  // Fails when no display can be opened.
  static Result<std::unique_ptr<WebviewApp>, std::string> create(WebviewAppOptions options);
  ~WebviewApp();
  WebviewApp(const WebviewApp&) = delete;
  WebviewApp& operator=(const WebviewApp&) = delete;

  // Main thread only.
  Result<void, std::string> open_window(const WindowSpec& spec);
  // Runs the event loop until the last window closes.
  void run();
  // Runs `job` on the main thread soon; from any thread.
  static void post_to_main(std::function<void()> job);

  struct Impl;

 private:
  explicit WebviewApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The version the installed WebKitGTK reports, "major.minor.micro".
std::string webview_runtime_version();

// Whether this process can open a window at all (a display is there).
bool display_available();

// A modal message box with the warning icon, a title, a text and one OK button, owned by no
// window; blocks until it is closed. Does nothing when no display can be opened.
void show_warning_dialog(const std::string& title, const std::string& text);

}  // namespace vornakel::platform
