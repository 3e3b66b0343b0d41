#pragma once
// Drives the real authoring window in tests: runs the GTK loop, finds the program's web view,
// gives it real pointer and key input, runs page scripts and takes the pictures the view shows.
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

#include "support/json.hpp"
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

// Real input, as a person's pointer and keyboard give it: events put into the display server
// (XTest), which reach the window the way a device's do. Points are in the page's CSS pixels.
// Each fails when the display can't take the event (no X display, a key it has no key for).
// A click also gives the window the input focus, as a window manager does on a click.
bool click_at(WebKitWebView* view, double x, double y);
// Two clicks in a row at a point, as a double-click; the secondary button's click (a context menu).
bool double_click_at(WebKitWebView* view, double x, double y);
bool right_click_at(WebKitWebView* view, double x, double y);
// The primary button pressed at one point, carried to the other in `steps` moves and let go there.
bool drag_between(WebKitWebView* view, double x0, double y0, double x1, double y1, int steps = 12);
// The primary button pressed down at a point and held (`down`), or let go where the pointer is.
bool hold_button_at(WebKitWebView* view, double x, double y, bool down);
// The wheel turned by `steps` notches at a point (positive: down the page).
bool scroll_at(WebKitWebView* view, double x, double y, int steps);
// Printable ASCII, typed key by key (with Shift where a character needs it).
bool type_text(std::string_view text);
// One key by its X name ("Return", "Escape", "Left", "a"), with Control (and Alt) held when asked.
bool press_key(std::string_view name, bool control = false, bool alt = false);
// One key by its X name pressed down and held (`down`), or let go.
bool hold_key(std::string_view name, bool down);

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<int, 3> at(int x, int y) const {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// What the view shows, as RGBA rows.
Result<Picture, std::string> take_snapshot(WebKitWebView* view);

void write_png(const std::filesystem::path& file, const Picture& picture);

// Input as a person gives it: pointer and key events handed to the view through GTK, as the
// display server's own would arrive. Points are the page's client coordinates.
void pointer_move(WebKitWebView* view, double x, double y, unsigned buttons = 0);
void pointer_button(WebKitWebView* view, double x, double y, bool down, unsigned button = 1);
// The key of `keyval` (a GDK key value) pressed or released, with GDK modifier bits.
void key_event(WebKitWebView* view, unsigned keyval, bool down, unsigned modifiers = 0);
void tap_key(WebKitWebView* view, unsigned keyval, unsigned modifiers = 0);
// Each character of a UTF-8 text typed as its own key.
void type_text(WebKitWebView* view, std::string_view text);
// The window comes to the front and the view takes the keyboard, as a click on it would do.
void focus_view(WebKitWebView* view);

// The middle of the element that `selector` finds, scrolled into sight first; none when the
// page has no such element or it takes no room.
Result<std::array<double, 2>, std::string> centre_of(WebKitWebView* view, const std::string& selector);
// A click in the middle of the element.
Result<void, std::string> click(WebKitWebView* view, const std::string& selector);
// A click into a text field, its text selected and replaced by typing `text`, then Enter (Tab
// for a text area): the field commits as when a person leaves it.
Result<void, std::string> fill(WebKitWebView* view, const std::string& selector, std::string_view text);
// A click on a drop-down list, and the entry shown as `label` chosen from the list it opens.
Result<void, std::string> choose(WebKitWebView* view, const std::string& selector, const std::string& label);

// A click on the element that opens the page's file chooser, answered with `files` as a
// person picks them in the chooser.
Result<void, std::string> choose_files(WebKitWebView* view, const std::string& selector, const std::vector<std::filesystem::path>& files);

// A square of 2 × 2 m facing +z in one colour (red, green, blue from 0 to 1), as a GLB.
std::string square_glb(double red, double green, double blue);

// A file's bytes, empty when it cannot be read.
std::string file_text(const std::filesystem::path& file);
// The world document a project's world.json holds; null when it does not read.
Json project_document(const std::filesystem::path& project);

}  // namespace vornakel::desktop::window_testing
