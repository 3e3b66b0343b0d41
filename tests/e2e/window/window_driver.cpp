#include "tests/e2e/window/window_driver.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <spng.h>

#include "asset_validation/tests/gltf_builder.hpp"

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

GdkSeat* seat_of(WebKitWebView* view) { return gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view))); }

// Events go to the view's own window, as the display server would send them.
void deliver(GdkEvent* event) {
  gtk_main_do_event(event);
  gdk_event_free(event);
  pump_until([] { return !gtk_events_pending(); }, std::chrono::seconds(5));
}

void send_key(WebKitWebView* view, guint keyval, GdkModifierType modifiers, bool press) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  guint state = modifiers;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    if (keys[0].level == 1) state |= GDK_SHIFT_MASK;
  }
  g_free(keys);
  event->key.state = state;
  const gunichar character = gdk_keyval_to_unicode(keyval);
  char utf8[8] = {};
  if (character != 0 && (modifiers & GDK_CONTROL_MASK) == 0) g_unichar_to_utf8(character, utf8);
  event->key.string = g_strdup(utf8);
  event->key.length = static_cast<gint>(std::strlen(utf8));
  gdk_event_set_device(event, gdk_seat_get_keyboard(seat_of(view)));
  deliver(event);
}

void send_button(WebKitWebView* view, double x, double y, GdkEventType type) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkEvent* event = gdk_event_new(type);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = x;
  event->button.y = y;
  gint origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  event->button.x_root = origin_x + x;
  event->button.y_root = origin_y + y;
  event->button.button = 1;
  event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
  gdk_event_set_device(event, gdk_seat_get_pointer(seat_of(view)));
  deliver(event);
}

}  // namespace

void click_at(WebKitWebView* view, double x, double y) {
  // The view takes the keyboard as the window manager would give it to a clicked window.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  send_button(view, x, y, GDK_BUTTON_PRESS);
  send_button(view, x, y, GDK_BUTTON_RELEASE);
}

void type_text(WebKitWebView* view, std::string_view text) {
  for (const char c : text) {
    const guint keyval = c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
    send_key(view, keyval, GdkModifierType(0), true);
    send_key(view, keyval, GdkModifierType(0), false);
  }
}

void press_key(WebKitWebView* view, guint keyval, GdkModifierType modifiers) {
  send_key(view, keyval, modifiers, true);
  send_key(view, keyval, modifiers, false);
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
