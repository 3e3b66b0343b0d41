#pragma once
// Drives the real authoring window in tests: runs the GTK loop, finds the program's web view,
// runs page scripts and takes the pictures the view shows.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "support/result.hpp"

namespace vornakel::desktop::window_testing {

// Runs the event loop until `done` holds or the time is up.
template <class Done>
bool pump_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The view of the window with this title, as the program built it.
WebKitWebView* view_of_window(const char* title);

// The result of a script run in the page (awaited when it is a promise), as JSON text.
Result<std::string, std::string> run_script(WebKitWebView* view, const std::string& script);

// Runs `script` (a function body) every 100 ms until it returns true.
bool wait_for_script(WebKitWebView* view, const std::string& script, std::chrono::seconds limit = std::chrono::seconds(60));

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// Input as a person gives it, through the toolkit's own event path into the view: a click of the
// first button at a point of the view (CSS pixels from its top left), and keys typed while the
// window has the keyboard.
void click_at(WebKitWebView* view, double x, double y);
// Each character of `text` (ASCII) as a press and release of its key, with Shift where it needs it.
void type_text(WebKitWebView* view, std::string_view text);
// One key, e.g. GDK_KEY_Return, or GDK_KEY_a with GDK_CONTROL_MASK.
void press_key(WebKitWebView* view, guint keyval, GdkModifierType modifiers = GdkModifierType(0));

// What the view shows, as RGBA rows.
Result<Picture, std::string> take_snapshot(WebKitWebView* view);

void write_png(const std::filesystem::path& file, const Picture& picture);

// A square of 2 × 2 m facing +z in one colour (red, green, blue from 0 to 1), as a GLB.
std::string square_glb(double red, double green, double blue);

}  // namespace vornakel::desktop::window_testing
