#include "tests/e2e/window/window_driver.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <spng.h>

#include "asset_validation/tests/gltf_builder.hpp"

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
  for (GList* item = windows; item != nullptr && view == nullptr; item = item->next) {
    const char* shown = gtk_window_get_title(GTK_WINDOW(item->data));
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (shown != nullptr && std::string_view(shown) == title && child != nullptr && WEBKIT_IS_WEB_VIEW(child)) {
      view = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(windows);
  return view;
}

namespace {
std::string take_error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "failed";
  if (error != nullptr) g_error_free(error);
  return text;
}
}  // namespace

// The result of a script run in the page (awaited when it is a promise), as JSON text.
Result<std::string, std::string> run_script(WebKitWebView* view, const std::string& script) {
  struct Call {
    std::optional<Result<std::string, std::string>> result;
  } call;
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
Display* x_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// Hands the events to the server and lets the window take them.
void settle(Display* display) {
  XSync(display, False);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < until)
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool press(Display* display, KeySym symbol, bool control, bool alt = false) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return false;
  // A symbol on the second level of its key is typed with Shift.
  const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L), control_code = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode alt_code = XKeysymToKeycode(display, XK_Alt_L);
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
  if (display == nullptr || !gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &wx, &wy)) return false;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &ox, &oy);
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
  XSetInputFocus(display, gdk_x11_window_get_xid(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(view)))), RevertToParent, CurrentTime);
  return true;
}
}  // namespace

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

bool scroll_at(WebKitWebView* view, double x, double y, int steps) {
  Display* display = x_display();
  if (!point_at(display, view, x, y)) return false;
  // X gives the wheel as buttons 4 (up) and 5 (down).
  for (int step = 0; step < (steps < 0 ? -steps : steps); ++step) push_button(display, steps < 0 ? 4 : 5);
  return true;
}

bool type_text(std::string_view text) {
  Display* display = x_display();
  if (display == nullptr) return false;
  for (const char c : text) {
    // The keysyms of printable ASCII are the characters' own codes.
    if (c < 0x20 || c > 0x7e || !press(display, static_cast<KeySym>(c), false)) return false;
  }
  return true;
}

bool press_key(std::string_view name, bool control, bool alt) {
  Display* display = x_display();
  const KeySym symbol = XStringToKeysym(std::string(name).c_str());
  return display != nullptr && symbol != NoSymbol && press(display, symbol, control, alt);
}

// What the view shows, as RGBA rows.
Result<Picture, std::string> take_snapshot(WebKitWebView* view) {
  struct Call {
    std::optional<Result<Picture, std::string>> result;
  } call;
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

void write_png(const fs::path& file, const Picture& picture) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  if (spng_encode_image(ctx, picture.rgba.data(), picture.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    std::size_t size = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &size, &error);
    if (png != nullptr) {
      std::ofstream(file, std::ios::binary).write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
      std::free(png);
    }
  }
  spng_ctx_free(ctx);
}

bool wait_for_script(WebKitWebView* view, const std::string& script, std::chrono::seconds limit) {
  return pump_until(
      [&] {
        auto state = run_script(view, script);
        if (state && *state == "true") return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
        return false;
      },
      limit);
}

std::string square_glb(double red, double green, double blue) {
  auto model = asset_validation::testing::GltfBuilder();
  const auto positions = model.add_positions({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
  const auto indices = model.add_indices({0, 1, 2, 0, 2, 3});
  model.add_mesh_node(positions, indices);
  model.doc["materials"] = Json::array({Json{{"pbrMetallicRoughness", Json{{"baseColorFactor", Json::array({red, green, blue, 1.0})},
                                                                           {"metallicFactor", 0.0}}},
                                             {"doubleSided", true}}});
  model.doc["meshes"][0]["primitives"][0]["material"] = 0u;
  return model.glb();
}

}  // namespace vornakel::desktop::window_testing
