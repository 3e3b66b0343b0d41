/*
 * Hosts the program's pages in WebKitGTK windows and carries their command calls and scheme
 * requests to the program's handlers. A call arrives as a script message in `on_window_message` or
 * as a POST in `on_scheme_request`; both build a CommandInvocation for `Impl::deliver`, which
 * checks permission before the handler sees it. Answers may be given on another thread, so the
 * WebKit work goes through `post_to_main`. An atomic flag lets the first answer win, and dropping
 * the last copy of a reply unanswered sends a failure. Windows must be open before `run`, whose
 * loop ends with the last of them.
 */
#include "platform/webview_app.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "support/percent_encoding.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace vornakel::platform {

namespace {

// Heap box that carries a C++ callable through GLib's untyped data pointer.
struct MainJob {
  std::function<void()> job;
};

gboolean run_main_job(gpointer data) {
  auto* job = static_cast<MainJob*>(data);
  job->job();
  // Makes the source fire once. The box is not deleted here, because GLib calls `free_main_job`
  // when it drops the source.
  return G_SOURCE_REMOVE;
}

void free_main_job(gpointer data) { delete static_cast<MainJob*>(data); }

// The script every page of the app origin gets before its own: the one door to native
// commands. JSON payloads travel through the message handler; raw bytes are posted to the
// private path of the app scheme, which only this origin can reach.
constexpr std::string_view bridge_script = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vornakel;
  const failure = (text) => { try { return JSON.parse(text); } catch (_) { return text; } };
  const invoke = async (name, args) => {
    if (!handler) throw "native commands are not available";
    let text;
    try {
      text = await handler.postMessage(JSON.stringify({ cmd: String(name), payload: args === undefined ? {} : args }));
    } catch (error) {
      throw failure(error && error.message !== undefined ? error.message : String(error));
    }
    return JSON.parse(text);
  };
  const invokeRaw = async (name, bytes, headers) => {
    const response = await fetch("/.vornakel-ipc/" + encodeURIComponent(String(name)), {
      method: "POST", body: bytes, headers: headers || {}, cache: "no-store",
    });
    const text = await response.text();
    if (response.status !== 200) throw failure(text);
    return JSON.parse(text);
  };
  // A channel is passed to a command as an argument; the program's messages on it reach
  // `onMessage` as parsed JSON values, in the order sent.
  const channels = new Map();
  let lastChannel = 0;
  const channel = (onMessage) => {
    lastChannel += 1;
    channels.set(lastChannel, onMessage);
    return { __vornakelChannel: lastChannel };
  };
  const deliver = (id, text) => {
    const onMessage = channels.get(id);
    if (onMessage) { try { onMessage(JSON.parse(text)); } catch (_) {} }
  };
  Object.defineProperty(window, "__vornakel",
    { value: Object.freeze({ invoke, invokeRaw, channel, deliver }), enumerable: false });
})();)JS";

// Must stay equal to the path that `invokeRaw` fetches in the script above, or raw calls would
// reach the app handler as ordinary requests.
constexpr std::string_view ipc_path_prefix = "/.vornakel-ipc/";

}  // namespace

// Compares names without regard to ASCII case and returns the first match. The pointer leads into
// `headers` and is valid only while that list is alive and unchanged.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (support::ascii_iequal(key, name)) return &value;
  }
  return nullptr;
}

// Queues the job even when called on the main thread; it runs in a later turn of the main loop.
// The default priority is above GLib's idle priority, so jobs do not wait for the loop to have
// nothing else to do. Sources of equal priority run in the order they were added, which keeps
// channel messages in sequence.
void WebviewApp::post_to_main(std::function<void()> job) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_job, new MainJob{std::move(job)}, free_main_job);
}

// ---- scheme requests

struct SchemeResponder::State {
  WebKitURISchemeRequest* request = nullptr;  // referenced; released on the main thread
  // Claimed with an exchange by `finish` or the destructor, whichever comes first, so that WebKit
  // gets exactly one answer per request.
  std::atomic<bool> answered{false};
  ~State();
  void finish(SchemeResponse response);
};

namespace {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // Read before the body is moved away on the next line.
  const gsize length = response.body.size();
  // The stream reads these bytes after this function has returned, so the vector moves to the heap
  // and is deleted by the GBytes when its last reference goes. No bytes are copied.
  auto* bytes = new std::vector<std::uint8_t>(std::move(response.body));
  GBytes* gbytes = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                              bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  // The stream holds its own reference to the bytes, as the response does to the stream below.
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes ownership of `headers`, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

}  // namespace

void SchemeResponder::State::finish(SchemeResponse response) {
  // A second answer is dropped silently.
  if (answered.exchange(true)) return;
  WebKitURISchemeRequest* held = request;
  // A reference for the posted job alone. The State may be destroyed before the job runs, and its
  // destructor gives up the State's own reference separately.
  g_object_ref(held);
  WebviewApp::post_to_main([held, response = std::move(response)]() mutable {
    finish_scheme_request(held, std::move(response));
    g_object_unref(held);
  });
}

// Runs when the last copy of the responder goes, on whichever thread that happens. A request
// nobody answered gets an empty 500, so the page's fetch does not hang.
SchemeResponder::State::~State() {
  if (!answered.exchange(true)) {
    // The State's own reference passes to the job, which releases it after answering, so no extra
    // one is taken.
    WebKitURISchemeRequest* held = request;
    WebviewApp::post_to_main([held] {
      SchemeResponse failed;
      failed.status = 500;
      finish_scheme_request(held, std::move(failed));
      g_object_unref(held);
    });
  } else {
    // Already answered: only the State's reference is left, and it too is released on the main
    // thread.
    WebKitURISchemeRequest* held = request;
    WebviewApp::post_to_main([held] { g_object_unref(held); });
  }
}

void SchemeResponder::respond(SchemeResponse response) const {
  // A responder without state ignores the answer.
  if (state_) state_->finish(std::move(response));
}

// ---- command replies

struct CommandReply::State {
  Sink sink;
  std::atomic<bool> answered{false};
  void answer(bool ok, std::string text) {
    // The flag is claimed before the sink is called, so of two threads answering at once only one
    // gets through.
    if (!answered.exchange(true)) sink(ok, std::move(text));
  }
  // Dropping the last copy unanswered rejects the call, so the page's promise always settles. The
  // text carries its own quotes because failures travel as JSON.
  ~State() { answer(false, "\"ネイティブコマンドが応答しませんでした。\""); }
};

CommandReply::CommandReply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void CommandReply::resolve(std::string json_text) const {
  if (state_) state_->answer(true, std::move(json_text));
}
void CommandReply::reject(std::string failure_json) const {
  if (state_) state_->answer(false, std::move(failure_json));
}

namespace {

// The reply of a call made through the message handler: its promise is settled on the main
// thread, where the handler's objects live.
struct MessageReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Takes a reference to both objects, since WebKit's handler returns before a slow command has
  // answered.
  MessageReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  MessageReply(const MessageReply&) = delete;
  ~MessageReply() {
    // The last holder may be a worker's closure, so the plain pointers go into a job and the
    // references are dropped on the main thread.
    WebKitScriptMessageReply* held = reply;
    JSCContext* ctx = context;
    WebviewApp::post_to_main([held, ctx] {
      webkit_script_message_reply_unref(held);
      g_object_unref(ctx);
    });
  }
};

CommandReply::Sink message_reply_sink(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto held = std::make_shared<MessageReply>(reply, context);
  return [held](bool ok, std::string text) {
    // The job holds `held` as well, so the reply and its context outlive the sink until the
    // promise is settled.
    WebviewApp::post_to_main([held, ok, text = std::move(text)] {
      if (ok) {
        // The JSON text is passed as a plain string; `invoke` in the page script parses it.
        JSCValue* value = jsc_value_new_string(held->context, text.c_str());
        webkit_script_message_reply_return_value(held->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(held->reply, text.c_str());
      }
    });
  };
}

// The reply of a raw call: the answer of its scheme request.
CommandReply::Sink raw_reply_sink(SchemeResponder responder) {
  return [responder = std::move(responder)](bool ok, std::string text) {
    SchemeResponse response;
    // `invokeRaw` takes 200 as the result and any other status as a failure, and parses the body
    // as JSON either way.
    response.status = ok ? 200 : 400;
    response.content_type = "application/json";
    response.headers = {{"Cache-Control", "no-store"}};
    response.body.assign(text.begin(), text.end());
    responder.respond(std::move(response));
  };
}

}  // namespace

// ---- the application

struct WebviewApp::Impl {
  WebviewAppOptions options;
  WebKitWebContext* context = nullptr;
  // Plain pointers without references: GTK owns the window, the window holds the view and the view
  // holds the content manager. `on_window_destroyed` removes the entry when the widget goes.
  struct Window {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
  };
  std::map<std::string, Window, std::less<>> windows;
  // The user data of one registered scheme. `app` marks the program's own scheme, the only one on
  // which raw command calls are accepted.
  struct SchemeEntry {
    Impl* impl;
    SchemeHandler handler;
    bool app;
  };
  // Held by pointer so that the entry addresses given to WebKit stay the same when the vector
  // grows.
  std::vector<std::unique_ptr<SchemeEntry>> schemes;
  // True only while `run` is inside gtk_main; tells `on_window_destroyed` whether there is a loop
  // to quit.
  bool running = false;

  std::string origin() const { return options.app_scheme + "://" + options.app_host; }

  std::string label_of(WebKitWebView* view) const {
    for (const auto& [label, window] : windows) {
      if (window.view == view) return label;
    }
    // An empty label means that the view belongs to none of the open windows.
    return {};
  }

  // Commands come only from pages of the app origin, never from anything else a view shows.
  bool view_shows_app_page(WebKitWebView* view) const {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    const std::string prefix = origin() + "/";
    return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
  }

  // Turns plain text into a JSON string first, because the page script parses failures as JSON.
  void reject_now(const CommandReply& reply, std::string_view text) {
    std::string json;
    support::append_json_string(json, text);
    reply.reject(std::move(json));
  }

  // Messages to the channels of the window `label`, on the main thread; a window that has
  // gone drops them.
  ChannelSender channel_sender(std::string label) {
    return [this, label = std::move(label)](std::uint64_t channel, std::string json_text) {
      std::string script = "window.__vornakel && window.__vornakel.deliver(" + std::to_string(channel) + ", ";
      // The JSON text is quoted once more, as a string literal that `deliver` in the page parses.
      // Channel 3 with the text [1] gives `deliver(3, "[1]")` behind the check that the bridge
      // exists.
      support::append_json_string(script, json_text);
      script += ");";
      WebviewApp::post_to_main([this, label, script = std::move(script)] {
        // Looked up when the job runs, not when the message is sent, since the window may have
        // closed or left the app page in between.
        auto found = windows.find(label);
        if (found == windows.end() || found->second.view == nullptr || !view_shows_app_page(found->second.view)) return;
        webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
      });
      // Means that the message was queued, not that the page received it.
      return true;
    };
  }

  // The common gate for both kinds of call. Each way out that does not reach the handler rejects
  // the reply with a text that names the command.
  void deliver(CommandInvocation invocation) {
    // Without a permission callback every command counts as unknown, so nothing runs by default.
    const CommandAccess access = options.command_permission
                                     ? options.command_permission(invocation.name, invocation.window_label)
                                     : CommandAccess::unknown;
    if (access == CommandAccess::unknown) {
      reject_now(invocation.reply, "ネイティブコマンドが見つかりません: " + invocation.name);
      return;
    }
    if (access == CommandAccess::refused) {
      reject_now(invocation.reply, "このウィンドウから呼び出せないコマンドです: " + invocation.name);
      return;
    }
    // Copies taken before the call, so that the rejection below does not depend on what the
    // handler does with the invocation.
    CommandReply reply = invocation.reply;
    const std::string name = invocation.name;
    // False means that the handler does not know the command. Had it answered all the same, the
    // rejection below would have no effect, as the first answer stands.
    if (!options.command_handler || !options.command_handler(invocation)) {
      reject_now(reply, "ネイティブコマンドが見つかりません: " + name);
    }
  }
};

namespace {

using Impl = WebviewApp::Impl;

HeaderList request_headers(WebKitURISchemeRequest* request) {
  HeaderList headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (soup == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

// At most `limit` bytes of the request's body.
std::vector<std::uint8_t> request_body(WebKitURISchemeRequest* request, std::size_t limit) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t buffer[65536];
  while (body.size() < limit) {
    // Asks for no more than what is left of the limit, so the last read cannot overshoot it. Zero
    // is the end of the body and a negative count a read error; both end the loop with the bytes
    // read so far.
    const gssize got = g_input_stream_read(stream, buffer, std::min(sizeof buffer, limit - body.size()), nullptr, nullptr);
    if (got <= 0) break;
    body.insert(body.end(), buffer, buffer + got);
  }
  // WebKit hands the stream over with a reference that the caller must release.
  g_object_unref(stream);
  return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // The same callback serves every scheme; the entry tells which one this request came through.
  auto* entry = static_cast<Impl::SchemeEntry*>(data);
  Impl* impl = entry->impl;
  SchemeRequest incoming;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  incoming.uri = uri != nullptr ? uri : "";
  // The path as the URI holds it: decoding is the handler's matter.
  {
    std::string_view rest = incoming.uri;
    const std::size_t scheme_end = rest.find("://");
    if (scheme_end != std::string_view::npos) {
      rest.remove_prefix(scheme_end + 3);
      const std::size_t slash = rest.find('/');
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
      rest.remove_prefix(colon + 1);
    }
    // Without a query or fragment `cut` is npos, and substr then takes the whole rest.
    const std::size_t cut = rest.find_first_of("?#");
    incoming.path = std::string(rest.substr(0, cut));
  }
  incoming.headers = request_headers(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view != nullptr) incoming.window_label = impl->label_of(view);

  auto state = std::make_shared<SchemeResponder::State>();
  // This reference belongs to the State, whose destructor gives it up; the handler may answer long
  // after this callback has returned.
  state->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  SchemeResponder responder(state);

  if (entry->app && incoming.path.starts_with(ipc_path_prefix)) {
    // A raw call: only POST, only from a view that shows the app's own page.
    if (incoming.method != "POST" || view == nullptr || !impl->view_shows_app_page(view)) {
      // Answered like a path that does not exist, without reaching the app handler.
      SchemeResponse refused;
      refused.status = 404;
      responder.respond(std::move(refused));
      return;
    }
    CommandInvocation invocation;
    // Undoes the page script's encodeURIComponent, so "a%3Ab" names the command "a:b".
    invocation.name = support::percent_decode_lenient(std::string_view(incoming.path).substr(ipc_path_prefix.size()));
    // One byte past the limit, so that a body that is too long can be told from one that just
    // fits: with a limit of 10, a body of 50 bytes arrives as 11 and one of 10 as 10.
    invocation.payload = request_body(request, impl->options.raw_payload_limit + 1);
    invocation.headers = std::move(incoming.headers);
    invocation.window_label = std::move(incoming.window_label);
    invocation.reply = CommandReply(raw_reply_sink(responder));
    impl->deliver(std::move(invocation));
    return;
  }
  if (incoming.method == "POST" || incoming.method == "PUT" || incoming.method == "PATCH") {
    // Bodies are read for these methods only and are capped like raw calls; with other methods the
    // body stays empty.
    incoming.body = request_body(request, impl->options.raw_payload_limit + 1);
  }
  // If the handler drops the responder without answering, the State's destructor sends the 500
  // once this function has let go of its own copy.
  entry->handler(std::move(incoming), std::move(responder));
}

// Tells the message callback which window it serves. Each window has its own content manager and
// its own MessageSource, deleted with the signal connection.
struct MessageSource {
  Impl* impl;
  std::string label;
};

gboolean on_window_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* source = static_cast<MessageSource*>(data);
  Impl* impl = source->impl;
  // Made before any check, so that each early return below has a reply to reject.
  CommandReply handle(message_reply_sink(reply, jsc_value_get_context(value)));

  auto found = impl->windows.find(source->label);
  if (found == impl->windows.end() || !impl->view_shows_app_page(found->second.view)) {
    impl->reject_now(handle, "このページからはネイティブコマンドを呼び出せません。");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  auto parsed = support::parse_json_text(message);
  // Points into `parsed`, so it is copied into the invocation while that is still alive. Text that
  // is not JSON and a missing "cmd" both end in the same rejection.
  const std::string* name = parsed ? support::json_string_member(*parsed, "cmd") : nullptr;
  if (name == nullptr) {
    impl->reject_now(handle, "ネイティブコマンドの呼び出しが不正です。");
    return TRUE;
  }
  CommandInvocation invocation;
  invocation.name = *name;
  const Json* payload = support::json_member(*parsed, "payload");
  // A call without a payload gets an empty object, as the page script also sends for undefined
  // arguments.
  invocation.payload = payload != nullptr ? *payload : Json::object();
  invocation.window_label = source->label;
  invocation.reply = std::move(handle);
  invocation.channels = impl->channel_sender(source->label);
  impl->deliver(std::move(invocation));
  // TRUE tells WebKit that the message is handled and that the reply will be settled through the
  // reference kept.
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Must come before the cast below, as a response decision is not a navigation decision. FALSE
  // leaves it to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string prefix = impl->origin() + "/";
  // The views show the program's own pages and nothing else; new windows are never opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
      std::strncmp(uri, prefix.c_str(), prefix.size()) == 0) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_window_destroyed(GtkWidget* widget, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  for (auto it = impl->windows.begin(); it != impl->windows.end(); ++it) {
    if (it->second.window == widget) {
      impl->windows.erase(it);
      // The iterator is invalid after the erase, so the loop has to stop here.
      break;
    }
  }
  // gtk_main_quit needs a running loop, so a window destroyed outside `run` only leaves the map.
  if (impl->windows.empty() && impl->running) gtk_main_quit();
}

}  // namespace

// Asks the loaded library, so the numbers are those of the WebKitGTK in use at run time, not of
// the headers it was built with.
std::string webview_runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

bool display_available() {
  // GTK is initialised at the first call and the result kept for the life of the process, so a
  // display that appears later goes unnoticed.
  static const bool available = [] {
    int argc = 0;
    return gtk_init_check(&argc, nullptr) == TRUE;
  }();
  return available;
}

void show_warning_dialog(const std::string& title, const std::string& text) {
  if (!display_available()) return;
  // The text goes in through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Runs a nested main loop until the box is closed, so it also works before `run`.
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The box leaves the screen only when the pending events are handled, which the loop below does
  // in case no main loop follows.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

WebviewApp::WebviewApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebviewApp::~WebviewApp() {
  for (auto& [label, window] : impl_->windows) {
    // Without this, destroying the window would call `on_window_destroyed`, which erases from the
    // map this loop is walking.
    g_signal_handlers_disconnect_by_data(window.window, impl_.get());
    gtk_widget_destroy(window.window);
  }
  impl_->windows.clear();
  if (impl_->context != nullptr) g_object_unref(impl_->context);
}

Result<std::unique_ptr<WebviewApp>, std::string> WebviewApp::create(WebviewAppOptions options) {
  if (!display_available()) return std::unexpected(std::string("画面を開けません（ディスプレイがありません）。"));
  // Lives on the heap from the start: the scheme entries keep its address, which stays valid when
  // the pointer moves into the WebviewApp.
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context);

  auto add_scheme = [&](const std::string& name, SchemeHandler handler, bool secure, bool cors, bool app) {
    auto entry = std::make_unique<Impl::SchemeEntry>(Impl::SchemeEntry{impl.get(), std::move(handler), app});
    // WebKit gets the bare entry and no destroy function; `schemes` owns it.
    webkit_web_context_register_uri_scheme(impl->context, name.c_str(), on_scheme_request, entry.get(), nullptr);
    if (secure) webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    if (cors) webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    impl->schemes.push_back(std::move(entry));
  };
  // The app scheme alone is registered with `app` set, which opens the path for raw calls; the
  // program's further schemes only reach their own handlers.
  add_scheme(impl->options.app_scheme, impl->options.app_handler, true, true, true);
  for (auto& scheme : impl->options.schemes) {
    add_scheme(scheme.name, scheme.handler, scheme.secure, scheme.cors_enabled, false);
  }
  return std::unique_ptr<WebviewApp>(new WebviewApp(std::move(impl)));
}

Result<void, std::string> WebviewApp::open_window(const WindowSpec& spec) {
  // Labels are the keys for permissions and channels, so a second window with the same one is
  // refused before anything is built.
  if (impl_->windows.contains(spec.label)) return std::unexpected("ウィンドウは既にあります: " + spec.label);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(std::string(bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  auto* source = new MessageSource{impl_.get(), spec.label};
  // Connected before the handler is registered, so that no message can arrive with nobody
  // listening. The detail after "::" must equal the registered name, which the page script uses
  // too.
  g_signal_connect_data(content, "script-message-with-reply-received::vornakel", G_CALLBACK(on_window_message), source,
                        [](gpointer data, GClosure*) { delete static_cast<MessageSource*>(data); },
                        static_cast<GConnectFlags>(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "vornakel", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (g_getenv("VORNAKEL_WEBVIEW_CONSOLE") != nullptr) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  // The context and the content manager can only be given at construction, hence g_object_new. The
  // new view has a floating reference, which the window takes over in gtk_container_add.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);  // the view holds it
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), impl_.get());
  // Without a drop target the view does not receive dragged files.
  if (!spec.file_drop) gtk_drag_dest_unset(GTK_WIDGET(view));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(spec.min_size->first);
    hints.min_height = static_cast<int>(spec.min_size->second);
    // The flag makes GTK read only the two minimum fields; the zeros in the rest are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable ? TRUE : FALSE);
  gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focus ? TRUE : FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), impl_.get());

  // Recorded before the page loads, because requests and messages from the view are matched to
  // their window through this map.
  impl_->windows.emplace(spec.label, Impl::Window{window, view, content});
  webkit_web_view_load_uri(view, spec.url.c_str());
  // A window that is not visible still loads its page and counts as open for `run`.
  if (spec.visible) gtk_widget_show_all(window);
  return {};
}

void WebviewApp::run() {
  // With no window there is no destroy signal to end the loop, so it must not start.
  if (impl_->windows.empty()) return;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
}

}  // namespace vornakel::platform
