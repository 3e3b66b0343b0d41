/*
 * Finds a GTK window by title and drives the web view in it as a person would, then reads back
 * what the page holds or shows. Input takes one of two routes: the helpers that open an X display
 * send XTest events through the X server, while the others build GdkEvents and hand them straight
 * to GTK. WebKit's answers come asynchronously, so scripts and snapshots park their result in a
 * local struct while the main loop is pumped. Higher steps such as filling a field or choosing an
 * entry are built from the GdkEvent helpers and check the page by script between stages. State
 * that outlives a call hangs on the view as named GObject data, mainly to connect each signal
 * handler only once.
 */
#include "tests/e2e/window/window_driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <spng.h>

#include "asset_validation/tests/gltf_builder.hpp"
#include "support/json_text.hpp"

// Last: Xlib's macros (None, Status, True ...) would change the meaning of what follows them.
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace vornakel::desktop::window_testing {

namespace fs = std::filesystem;

// The view of the window with this title, as the program built it.
WebKitWebView* view_of_window(const char* title) {
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  // The first match ends the loop, so of two windows with the same title only one is ever
  // returned. Windows without a title, without a child or with some other child are passed over.
  for (GList* item = windows; item != nullptr && view == nullptr; item = item->next) {
    const char* shown = gtk_window_get_title(GTK_WINDOW(item->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (shown != nullptr && std::string_view(shown) == title && child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
      view = WEBKIT_WEB_VIEW(child);
    }
  }
  // Only the list cells are freed here; the windows in it still belong to GTK.
  g_list_free(windows);
  // A page whose web process ends answers no script again; the failure then says why.
  if (view != nullptr && g_object_get_data(G_OBJECT(view), "vornakel-watched") == nullptr) {
    // The mark makes later lookups of the same view skip the connection, so one ended process is
    // reported once however often the view was looked up.
    g_object_set_data(G_OBJECT(view), "vornakel-watched", view);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                       std::fprintf(stderr, "the page's web process ended: %s\n",
                                    reason == WEBKIT_WEB_PROCESS_CRASHED                ? "it crashed"
                                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it went past its memory limit"
                                                                                          : "it was ended");
                     }),
                     nullptr);
  }
  return view;
}

namespace {
// Takes over the error and frees it, so the caller must not touch it afterwards. A null error
// gives the text "failed".
std::string take_error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "failed";
  if (error != nullptr) g_error_free(error);
  return text;
}
}  // namespace

// The result of a script run in the page (awaited when it is a promise), as JSON text.
Result<std::string, std::string> run_script(WebKitWebView* view, const std::string& script) {
  // Filled by the callback while pump_until below runs the main loop; an empty optional means no
  // answer yet, which is distinct from an answer that is an error.
  struct Call {
    std::optional<Result<std::string, std::string>> result;
  } call;
  // WebKit runs the text as the body of an async function, so a script must use return to give a
  // value: "return 1 + 1;" comes back as the text 2, and a returned string comes back with its
  // JSON quotes.
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (value == nullptr) {
          call->result = std::unexpected(take_error_text(error));
          return;
        }
        // A value with no JSON form, such as the undefined of a script that returns nothing, gives
        // a null pointer here and is reported as the text null. g_free accepts that null too.
        char* json = jsc_value_to_json(value, 0);
        call->result = std::string(json != nullptr ? json : "null");
        g_free(json);
        g_object_unref(value);
      },
      &call);
  if (!pump_until([&] { return call.result.has_value(); })) return std::unexpected(std::string("the script did not finish"));
  return std::move(*call.result);
}

namespace {
// Null when GDK runs on another backend such as Wayland; the XTest helpers turn that into false.
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// Hands the events to the server and lets the window take them.
void settle(Display* display) {
  // XSync returns once the server has processed the requests, but the resulting events still have
  // to be read and dispatched by GTK, which the 30 ms of main loop turns below allow for.
  XSync(display, False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Types one key symbol through the X server and returns false, with nothing sent, when no key
// carries it. For 'A' on a usual layout the key's first level is 'a' and its second is 'A', so
// Shift is added; for 'a' the first level already matches and it is not.
bool press(Display* display, KeySym symbol, bool control, bool alt = false) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  // A symbol on the second level of its key is typed with Shift.
  const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L), control_code = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode alt_code = XKeysymToKeycode(display, XK_Alt_L);
  // Modifiers go down before the key and come up after it in reverse order, so the key is seen
  // with all of them held and none stays pressed for the next call.
  if (control) XTestFakeKeyEvent(display, control_code, True, CurrentTime);
  if (alt) XTestFakeKeyEvent(display, alt_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  if (alt) XTestFakeKeyEvent(display, alt_code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, control_code, False, CurrentTime);
  settle(display);
  return true;
}

// The pointer moved over a point of the page; false without an X display.
bool point_at(Display* display, WebKitWebView* view, double x, double y) {
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int wx = 0, wy = 0, ox = 0, oy = 0;
  // The display is tested first, so nothing is asked of GTK without X. The translation gives the
  // view's offset inside its window, and it fails while the widgets are not realized.
  if (display == nullptr || !gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &wx, &wy)) return false;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &ox, &oy);
  // Screen position is window origin plus view offset plus point, with fractions cut off: a window
  // at (100, 50), a view at (0, 40) in it and the point (10.7, 5) give (110, 95).
  XTestFakeMotionEvent(display, DefaultScreen(display), ox + wx + static_cast<int>(x), oy + wy + static_cast<int>(y), CurrentTime);
  settle(display);
  return true;
}

void push_button(Display* display, unsigned button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  settle(display);
}

// The pointer over the point and the window given the input focus, as a window manager gives it
// on a press.
bool take_focus_at(Display* display, WebKitWebView* view, double x, double y) {
  if (!point_at(display, view, x, y)) return false;
  // The server sends XTest keys to whichever window holds the input focus, so the X-side typing
  // that follows a click depends on this call.
  XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)))), RevertToParent, CurrentTime);
  return true;
}
}  // namespace

// True means the events were sent, not that the page reacted to them; a test has to look at the
// page for that. The same holds for the other X helpers.
bool click_at(WebKitWebView* view, double x, double y) {
  Display* display = x_display();
  if (!take_focus_at(display, view, x, y)) return false;
  push_button(display, 1);
  return true;
}

bool double_click_at(WebKitWebView* view, double x, double y) {
  Display* display = x_display();
  if (!take_focus_at(display, view, x, y)) return false;
  // Both clicks within the toolkit's double-click time.
  for (int click = 0; click < 2; ++click) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    // Only a sync here: a full settle after each click would spend another 30 ms of the
    // double-click time.
    XSync(display, False);
  }
  settle(display);
  return true;
}

bool right_click_at(WebKitWebView* view, double x, double y) {
  Display* display = x_display();
  if (!take_focus_at(display, view, x, y)) return false;
  push_button(display, 3);
  return true;
}

// Moves in equal steps with the button held, so the page sees a path and not a jump. From x 0 to
// 100 in 4 steps the pointer stops at 25, 50, 75 and 100, the last stop being exactly the end
// point. With steps at zero or below, the button is released where it was pressed.
bool drag_between(WebKitWebView* view, double x0, double y0, double x1, double y1, int steps) {
  Display* display = x_display();
  if (!take_focus_at(display, view, x0, y0)) return false;
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  settle(display);
  for (int step = 1; step <= steps; ++step)
    point_at(display, view, x0 + (x1 - x0) * step / steps, y0 + (y1 - y0) * step / steps);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  settle(display);
  return true;
}

// Press and release are separate calls, so a test can move the pointer or press keys in between.
// On release x and y are ignored and the pointer stays where it is; only the press moves it and
// takes the focus.
bool hold_button_at(WebKitWebView* view, double x, double y, bool down) {
  Display* display = x_display();
  if (down ? !take_focus_at(display, view, x, y) : display == nullptr) return false;
  XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
  settle(display);
  return true;
}

// Negative steps scroll up and positive ones down, one button press per notch: -3 presses button 4
// three times. Zero only moves the pointer. The input focus is left alone.
bool scroll_at(WebKitWebView* view, double x, double y, int steps) {
  Display* display = x_display();
  if (!point_at(display, view, x, y)) return false;
  // X gives the wheel as buttons 4 (up) and 5 (down).
  for (int step = 0; step < (steps < 0 ? -steps : steps); ++step) push_button(display, steps < 0 ? 4 : 5);
  return true;
}

// Stops at the first character it cannot type and returns false, with the ones before it already
// typed. Line breaks, tabs and every byte of a non-ASCII character fall outside the range and are
// refused.
bool type_text(std::string_view text) {
  Display* display = x_display();
  if (display == nullptr) return false;
  for (const char c : text) {
    // The keysyms of printable ASCII are the characters' own codes.
    if (c < 0x20 || c > 0x7e || !press(display, static_cast<KeySym>(c), false)) return false;
  }
  return true;
}

// The name is one XStringToKeysym knows, that is, the X constant without its XK_ prefix, such as
// "Return" or "a". An unknown name gives NoSymbol and false.
bool press_key(std::string_view name, bool control, bool alt) {
  Display* display = x_display();
  const KeySym symbol = XStringToKeysym(std::string(name).c_str());
  return display != nullptr && symbol != NoSymbol && press(display, symbol, control, alt);
}

// The key stays down in the server until a second call with down false, so each press needs its
// release. No Shift is added here: "A" and "a" act on the same key.
bool hold_key(std::string_view name, bool down) {
  Display* display = x_display();
  const KeySym symbol = XStringToKeysym(std::string(name).c_str());
  const KeyCode code = display != nullptr && symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
  if (code == 0) return false;
  XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  settle(display);
  return true;
}

// What the view shows, as RGBA rows.
Result<Picture, std::string> take_snapshot(WebKitWebView* view) {
  struct Call {
    std::optional<Result<Picture, std::string>> result;
  } call;
  // Captures only the part of the page that is scrolled into view, not the whole document.
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, &error);
        if (surface == nullptr) {
          call->result = std::unexpected(take_error_text(error));
          return;
        }
        // Cairo may hold back drawing, so the surface is flushed before its memory is read
        // directly.
        cairo_surface_flush(surface);
        Picture picture;
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        picture.rgba.resize(static_cast<std::size_t>(picture.width) * picture.height * 4);
        for (int y = 0; y < picture.height; ++y) {
          for (int x = 0; x < picture.width; ++x) {
            std::uint32_t pixel;
            // Rows are stepped by the stride, which may exceed width times 4. Cairo keeps a pixel
            // as one 32-bit word in the machine's byte order with alpha on top, so it is read
            // whole and taken apart by shifts: 0xFF336699 becomes the bytes 33, 66, 99, FF.
            std::memcpy(&pixel, pixels + y * stride + x * 4, 4);
            std::uint8_t* out = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            out[0] = static_cast<std::uint8_t>(pixel >> 16);
            out[1] = static_cast<std::uint8_t>(pixel >> 8);
            out[2] = static_cast<std::uint8_t>(pixel);
            out[3] = static_cast<std::uint8_t>(pixel >> 24);
          }
        }
        cairo_surface_destroy(surface);
        call->result = std::move(picture);
      },
      &call);
  if (!pump_until([&] { return call.result.has_value(); })) return std::unexpected(std::string("no snapshot"));
  return std::move(*call.result);
}

// Encodes into memory first and opens the file only once a complete PNG exists, so a failed
// encoding leaves an earlier file of that name as it was. The caller gets no word of a failure.
void write_png(const fs::path& file, const Picture& picture) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  // SPNG_FMT_PNG says the pixels are already laid out as the header describes, 8-bit RGBA, so the
  // buffer must hold exactly width * height * 4 bytes. FINALIZE writes the closing chunk.
  if (spng_encode_image(ctx, picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &size, &error);
    if (png != nullptr) {
      std::ofstream(file, std::ios::binary).write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
      // The buffer passed to the caller with spng_get_png_buffer and was allocated with malloc,
      // hence free; freeing the context does not release it.
      std::free(png);
    }
  }
  spng_ctx_free(ctx);
}

// Repeats the script until it returns the boolean true or the limit passes. The JSON text is
// compared, so a merely truthy 1 or "true" in quotes does not count, and a script that throws
// counts as not yet.
bool wait_for_script(WebKitWebView* view, const std::string& script, std::chrono::seconds limit) {
  return pump_until(
      [&] {
        auto state = run_script(view, script);
        if (state && *state == "true") return true;
        // The pause keeps the page from being flooded with scripts, while the main loop keeps
        // turning so that it can make progress.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
        return false;
      },
      limit);
}

namespace {

// Event times rise with every event, so that two clicks far apart in the test are not one
// double click.
guint32 next_event_time() {
  // One counter serves all built events; the first gets 1400. A move, press and release take 400
  // each, so the presses of two successive clicks lie 1200 apart.
  static guint32 time = 1000;
  time += 400;
  return time;
}

GdkDevice* pointer_device(GtkWidget* widget) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}
GdkDevice* keyboard_device(GtkWidget* widget) {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

// Takes ownership of the event; freeing it also drops the window reference its builder took. Then
// up to 20 main loop turns run without blocking, stopping early when nothing is pending.
void deliver(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
  for (int i = 0; i < 20 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

void root_point(GdkWindow* window, double x, double y, double& root_x, double& root_y) {
  // GDK converts whole pixels only, so the fraction is put back afterwards: x 10.5 in a window at
  // 100 gives 110 and then 110.5.
  int rx = 0, ry = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &rx, &ry);
  root_x = rx + (x - static_cast<int>(x));
  root_y = ry + (y - static_cast<int>(y));
}

unsigned button_mask(unsigned button) { return button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK; }

}  // namespace

// The buttons argument is the mask of buttons held during the move, such as GDK_BUTTON1_MASK;
// without it the page sees a hover and not a drag.
void pointer_move(WebKitWebView* view, double x, double y, unsigned buttons) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  // The event owns a reference to its window and gdk_event_free releases it, so one must be added
  // here. The other event builders do the same.
  event->motion.window = GDK_WINDOW(g_object_ref(window));
  event->motion.send_event = TRUE;
  event->motion.time = next_event_time();
  event->motion.x = x;
  event->motion.y = y;
  root_point(window, x, y, event->motion.x_root, event->motion.y_root);
  event->motion.state = buttons;
  gdk_event_set_device(event, pointer_device(widget));
  deliver(event);
}

void pointer_button(WebKitWebView* view, double x, double y, bool down, unsigned button) {
  GtkWidget* widget = GTK_WIDGET(view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkEvent* event = gdk_event_new(down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = next_event_time();
  event->button.x = x;
  event->button.y = y;
  root_point(window, x, y, event->button.x_root, event->button.y_root);
  event->button.button = button;
  // GDK's state describes the moment before the event: at a press the button is not yet held, at
  // its release it still is.
  event->button.state = down ? 0 : button_mask(button);
  gdk_event_set_device(event, pointer_device(widget));
  deliver(event);
}


void focus_view(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  gtk_window_present(GTK_WINDOW(top));
  // GTK counts a widget as focused only when its window has the focus as well. This built focus
  // event tells the window so without waiting for a window manager, and the grab below then picks
  // the view inside it.
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = TRUE;
  gdk_event_set_device(event, keyboard_device(widget));
  deliver(event);
  gtk_widget_grab_focus(widget);
}

// Modifiers travel only in the state field; no key event for Shift or Control itself is sent. The
// focus is fetched first if the view lacks it.
void key_event(WebKitWebView* view, unsigned keyval, bool down, unsigned modifiers) {
  GtkWidget* widget = GTK_WIDGET(view);
  if (!gtk_widget_has_focus(widget)) focus_view(view);
  GdkEvent* event = gdk_event_new(down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  // Key events go to the toplevel, which passes them on to its focused widget, as with real keys.
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
  event->key.send_event = TRUE;
  event->key.time = next_event_time();
  event->key.keyval = keyval;
  event->key.state = modifiers;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The first key that yields the symbol supplies the hardware code. A symbol missing from the
  // layout keeps code 0 and is carried by keyval alone.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(widget)), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, keyboard_device(widget));
  deliver(event);
}

void tap_key(WebKitWebView* view, unsigned keyval, unsigned modifiers) {
  key_event(view, keyval, true, modifiers);
  key_event(view, keyval, false, modifiers);
}

// Unlike the X version this takes any valid UTF-8, and a newline becomes Return. Only ASCII
// capitals carry the Shift mask; other characters are named by the keyval alone.
void type_text(WebKitWebView* view, std::string_view text) {
  const gchar* at = text.data();
  const gchar* end = text.data() + text.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    // These two values mean an invalid and a cut-off sequence; typing ends there, with the text
    // before it already sent.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) break;
    const unsigned keyval = c == '\n' ? GDK_KEY_Return : gdk_unicode_to_keyval(c);
    const bool upper = g_unichar_isupper(c) && c < 0x80;
    tap_key(view, keyval, upper ? GDK_SHIFT_MASK : 0);
    at = g_utf8_next_char(at);
  }
}

Result<std::array<double, 2>, std::string> centre_of(WebKitWebView* view, const std::string& selector) {
  // Dumping the selector as JSON makes it a quoted JavaScript literal, so quotes inside it, as in
  // [name="x"], cannot end the string. The element is scrolled into view before it is measured,
  // since the coordinates are relative to the visible area.
  const std::string script = "const el = document.querySelector(" + Json(selector).dump() +
                             "); if (!el) return null; el.scrollIntoView({ block: 'center', inline: 'nearest' });"
                             "const r = el.getBoundingClientRect(); if (r.width <= 0 || r.height <= 0) return null;"
                             "return [r.left + r.width / 2, r.top + r.height / 2];";
  // A person waits for what they look for to show; a page still drawing (on a busy machine) gets a
  // minute.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    auto out = run_script(view, script);
    // A script that fails, for instance on a malformed selector, ends the wait at once; only a
    // missing or zero-sized element, reported as null, is tried again.
    if (!out) return std::unexpected(out.error());
    auto parsed = support::parse_json_text(*out);
    if (parsed && parsed->is_array() && parsed->size() == 2) return std::array<double, 2>{(*parsed)[0].get<double>(), (*parsed)[1].get<double>()};
    if (std::chrono::steady_clock::now() > end) return std::unexpected("nothing to click at " + selector);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  }
}

// Success means an element was found and the events were delivered at its centre. Whatever lies on
// top at that point receives them, and the page may handle them later.
Result<void, std::string> click(WebKitWebView* view, const std::string& selector) {
  auto at = TRY(centre_of(view, selector));
  pointer_move(view, at[0], at[1]);
  pointer_button(view, at[0], at[1], true);
  pointer_button(view, at[0], at[1], false);
  return {};
}

Result<void, std::string> fill(WebKitWebView* view, const std::string& selector, std::string_view text) {
  const std::string field = "document.querySelector(" + Json(selector).dump() + ")";
  // The view hands key and pointer events to the page in queues of their own, so each stage
  // waits until the page shows it done before the next keys or clicks go out.
  const auto shows = [&](const std::string& test, const char* what) -> Result<void, std::string> {
    if (!wait_for_script(view, "return " + test + ";")) return std::unexpected(std::string(what) + " at " + selector);
    return {};
  };
  TRY(click(view, selector));
  TRY(shows("document.activeElement === " + field, "the field did not take the keyboard"));
  // The old text goes character by character from its end, as the keyboard takes it away.
  auto length = run_script(view, "return [...(" + field + "?.value ?? '')].length;");
  // A failed script counts as no old text; the check for an empty value below then catches a field
  // that still holds some.
  const int count = length ? std::atoi(length->c_str()) : 0;
  tap_key(view, GDK_KEY_End);
  for (int i = 0; i < count; ++i) tap_key(view, GDK_KEY_BackSpace);
  TRY(shows(field + "?.value === ''", "the old text stayed"));
  type_text(view, text);
  TRY(shows(field + "?.value === " + Json(std::string(text)).dump(), "the typed text did not arrive"));
  // Leaving the field makes the browser fire its change event, so pages that act only on that
  // event see the new text.
  tap_key(view, GDK_KEY_Tab);
  TRY(shows("document.activeElement !== " + field, "the field kept the keyboard"));
  return {};
}

namespace {

// Carries one request from choose to the signal handler and the outcome back. handled tells that a
// list opened, found that it held the label; offered gathers the labels seen for the error text.
struct OptionChoice {
  std::string wanted;
  bool handled = false;
  bool found = false;
  std::string offered;
};

gboolean on_option_menu(WebKitWebView* view, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer) {
  auto* choice = static_cast<OptionChoice*>(g_object_get_data(G_OBJECT(view), "vornakel-option-choice"));
  // Without a waiting choice the signal is left to WebKit's own menu; returning TRUE further down
  // claims it, so no popup appears.
  if (choice == nullptr) return FALSE;
  // The idle callback runs after this handler has returned, so it needs a reference of its own,
  // which it drops after closing.
  g_object_ref(menu);
  for (guint i = 0; i < webkit_option_menu_get_n_items(menu); ++i) {
    const gchar* label = webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu, i));
    if (label != nullptr) choice->offered += std::string(i ? ", " : "") + label;
    if (label != nullptr && choice->wanted == label) {
      webkit_option_menu_select_item(menu, i);
      choice->found = true;
      break;
    }
  }
  // The list is closed once the signal has returned, as a person's click would close it.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
    auto* held = static_cast<WebKitOptionMenu*>(data);
    webkit_option_menu_close(held);
    g_object_unref(held);
    return G_SOURCE_REMOVE;
  }, menu, nullptr);
  choice->handled = true;
  return TRUE;
}

}  // namespace

Result<void, std::string> choose(WebKitWebView* view, const std::string& selector, const std::string& label) {
  if (g_object_get_data(G_OBJECT(view), "vornakel-option-handler") == nullptr) {
    g_signal_connect(view, "show-option-menu", G_CALLBACK(on_option_menu), nullptr);
    g_object_set_data(G_OBJECT(view), "vornakel-option-handler", GINT_TO_POINTER(1));
  }
  // A page that redraws the list between finding it and the click gets a second look.
  std::string problem;
  for (int attempt = 0; attempt < 3; ++attempt) {
    OptionChoice choice;
    choice.wanted = label;
    // The handler reaches this local through the view, so the pointer is taken off again below
    // before any return can end its lifetime.
    g_object_set_data(G_OBJECT(view), "vornakel-option-choice", &choice);
    auto clicked = click(view, selector);
    const bool shown = clicked && pump_until([&] { return choice.handled; });
    // Gives the idle callback that closes the list its turn, also when the label was not found.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    g_object_set_data(G_OBJECT(view), "vornakel-option-choice", nullptr);
    // A failed click or a list that never opened ends the call; only a list without the wanted
    // label leads to another of the three attempts.
    if (!clicked) return std::unexpected(clicked.error());
    if (!shown) return std::unexpected("no list opened at " + selector);
    if (choice.found) {
      // The list closes from the main loop; the next click comes after it.
      const auto closed = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
      while (std::chrono::steady_clock::now() < closed) g_main_context_iteration(nullptr, FALSE);
      return {};
    }
    problem = "the list at " + selector + " has no entry " + label + " (it offers " + choice.offered + ")";
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  }
  return std::unexpected(problem);
}

namespace {

struct FileAnswer {
  std::vector<std::string> files;
  bool asked = false;
};

// The view asks for files as the toolkit's file chooser would; the test's answer picks them.
gboolean on_file_chooser(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  auto* answer = static_cast<FileAnswer*>(g_object_get_data(G_OBJECT(view), "vornakel-file-answer"));
  if (answer == nullptr) return FALSE;
  // The pointers borrow from the strings in the answer, which outlive the call, and WebKit expects
  // the array to end with a null.
  std::vector<const gchar*> names;
  for (const std::string& file : answer->files) names.push_back(file.c_str());
  names.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, names.data());
  answer->asked = true;
  return TRUE;
}

}  // namespace

// Returns once the view has been handed the paths, so the page may still be reading the files; a
// test that needs their effect has to wait for it.
Result<void, std::string> choose_files(WebKitWebView* view, const std::string& selector, const std::vector<std::filesystem::path>& files) {
  if (g_object_get_data(G_OBJECT(view), "vornakel-file-handler") == nullptr) {
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
    g_object_set_data(G_OBJECT(view), "vornakel-file-handler", GINT_TO_POINTER(1));
  }
  FileAnswer answer;
  for (const auto& file : files) answer.files.push_back(file.string());
  g_object_set_data(G_OBJECT(view), "vornakel-file-answer", &answer);
  auto clicked = click(view, selector);
  const bool asked = clicked && pump_until([&] { return answer.asked; });
  g_object_set_data(G_OBJECT(view), "vornakel-file-answer", nullptr);
  if (!clicked) return std::unexpected(clicked.error());
  if (!asked) return std::unexpected("no file chooser opened at " + selector);
  return {};
}

// A square of side 2 in the plane z = 0, made of two triangles that share the corners 0 and 2. It
// is not metallic and shows from both sides, so its colour is seen from behind too.
std::string square_glb(double red, double green, double blue) {
  auto model = asset_validation::testing::GltfBuilder();
  const auto positions = model.add_positions({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  const auto indices = model.add_indices({0, 1, 2, 0, 2, 3});
  model.add_mesh_node(positions, indices);
  model.doc["materials"] = Json::array({Json{{"pbrMetallicRoughness", Json{{"baseColorFactor", Json::array({red, green, blue, 1.0})},
                                                                           {"metallicFactor", 0.0}}},
                                             {"doubleSided", true}}});
  // A material takes effect only when a primitive names its index; the fresh builder's one mesh is
  // at index 0.
  model.doc["meshes"][0]["primitives"][0]["material"] = 0u;
  return model.glb();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the "document" part of the project's world.json as it is on disk now, or JSON null when
// the text does not parse.
Json project_document(const fs::path& project) {
  auto parsed = support::parse_json_text(file_text(project / "world.json"));
  return parsed ? (*parsed)["document"] : Json(nullptr);
}

}  // namespace vornakel::desktop::window_testing
