// The local trial in the real authoring window: started from the editor, walked with the
// keyboard, chatted and rolled in, a manual gimmick run, and ended, each step real pointer and
// key input answered by the real native commands on a real project folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "desktop/app_identity.hpp"
#include "desktop/desktop_app.hpp"
#include "desktop/tests/helpers.hpp"
#include "domain/world/starter_world.hpp"
#include "local_authoring/project/commit_journal.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/json_text.hpp"
#include "tests/e2e/window/window_driver.hpp"

namespace vornakel::desktop {
namespace {

namespace fs = std::filesystem;
using namespace window_testing;

constexpr std::string_view page_helpers = R"JS(
const T = window.vornakelTrial;
const own = () => T.session.own();
const lines = (selector, panel = "") => [...document.querySelectorAll(`#${panel}chat-lines ${selector}`)].map((li) => li.textContent);
const G = T?.guest;
const guestLines = (selector) => lines(selector, "guest-");
const handoutIds = (panel = "") => [...document.querySelectorAll(`#${panel}handouts .handout`)].map((li) => li.dataset.handoutId).sort();
// Both views were read after the last change of the session.
const settled = () => T.session.view?.state_revision === G.session.view?.state_revision;
)JS";

// The starter world with a red crate, a ball that falls under physics, a second scene, a game master's note beside a handout for all, and a
// manual gimmick that moves the crate.
Json trial_world(Json document) {
  domain::add_starter_object(document, "object.crate", "木箱", "mesh", {2.0, 0.5, -2.0}, {1.0, 1.0, 1.0}, "#d02818");
  document["objects"]["object.crate"]["scene_id"] = "scene.start";
  domain::add_starter_object(document, "object.ball", "球", "mesh", {-2.0, 3.0, 0.0}, {0.6, 0.6, 0.6}, "#e0c020");
  document["objects"]["object.ball"]["scene_id"] = "scene.start";
  document["objects"]["object.ball"]["components"]["geometry"]["primitive"] = "sphere";
  document["objects"]["object.ball"]["components"]["collision"]["shape"] = "sphere";
  document["objects"]["object.ball"]["components"]["physics"]["body_type"] = "dynamic";
  Json cellar = document["scene_presets"]["scene.start"];
  cellar["id"] = "scene.cellar";
  cellar["title"] = "地下室";
  cellar.erase("spawn_object_id");
  cellar["order"] = cellar.value("order", 0) + 1;
  document["scene_presets"]["scene.cellar"] = cellar;
  document["handouts"] = support::parse_json_text(R"({
    "handout.gm": {"id": "handout.gm", "title": "GMの覚え書き", "body": "扉の先に罠", "audience": {"scope": "gm"}},
    "handout.all": {"id": "handout.all", "title": "城の地図", "body": "北に塔", "audience": {"scope": "all"}}})").value();
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  for (const char* feature : {"object.transform"}) declared.push_back(feature);
  document["automations"]["gimmick.lift"] = support::parse_json_text(R"({
    "id": "gimmick.lift", "title": "木箱を持ち上げる", "trigger": {"type": "manual.triggered"}, "scene_id": "scene.start",
    "actions": [{"type": "object.set_transform", "target_object_id": "object.crate",
                 "transform": {"position": [2, 2.5, -2], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}],
    "capabilities": {"actions": ["object.set_transform"], "objects": ["object.crate"]}})").value();
  return document;
}

// A gate ahead of the spawn point that lifts the crate when someone walks into it, and a gem
// beside the spawn point that may be picked up.
void add_gate_and_gem(Json& document) {
  domain::add_starter_object(document, "object.gate", "門", "mesh", {0.0, 0.5, -1.0}, {1.6, 1.0, 1.6}, "#30a040");
  Json& gate = document["objects"]["object.gate"];
  gate["scene_id"] = "scene.start";
  gate["components"]["collision"] = Json{{"enabled", true}, {"is_trigger", true}, {"shape", "box"}};
  domain::add_starter_object(document, "object.gem", "宝石", "mesh", {1.0, 0.2, 2.0}, {0.3, 0.3, 0.3}, "#3060f0");
  document["objects"]["object.gem"]["scene_id"] = "scene.start";
  document["objects"]["object.gem"]["components"]["interaction"] = Json{{"storable", true}};
  document["automations"]["gimmick.gate"] = support::parse_json_text(R"({
    "id": "gimmick.gate", "title": "門で木箱を上げる", "trigger": {"type": "area.entered", "object_id": "object.gate"},
    "scene_id": "scene.start",
    "actions": [{"type": "object.set_transform", "target_object_id": "object.crate",
                 "transform": {"position": [2, 4, -2], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}}],
    "capabilities": {"actions": ["object.set_transform"], "objects": ["object.crate"]}})").value();
}

struct TrialWindow {
  testing::TempUserFolders folders;
  fs::path workspace = folders.root() / "ws";
  fs::path project = workspace / "castle";
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  SharedActivityLock lock;
  std::unique_ptr<DesktopApplication> app;
  WebKitWebView* view = nullptr;

  bool open(const std::function<void(Json&)>& edit = nullptr) {
    ::setenv("XDG_CONFIG_HOME", (folders.root() / "config").c_str(), 1);
    fs::create_directories(workspace);
    auto session = local_authoring::create_project_session(project, "石の城");
    if (!session) return false;
    Json& document = session->state.drafts[session->state.active_draft_id]["document"];
    document = trial_world(document);
    if (edit) edit(document);
    if (!local_authoring::commit_project_transaction(session->root, session->state)) return false;
    auto acquired = acquire_activity_lock();
    if (!acquired) return false;
    lock = std::move(*acquired);
    const std::vector<std::string> args = {"--project", project.string()};
    auto made = DesktopApplication::create(lock, args, folders.data_home() / std::string(application_identifier), dialogs);
    if (!made) return false;
    app = std::move(*made);
    view = view_of_window("ヴォルナケル — ワールド制作");
    return view != nullptr && wait_for_script(view, "return document.body.dataset.editorReady === 'true';");
  }
  Json run(std::string_view body) {
    auto out = run_script(view, std::string(page_helpers) + std::string(body));
    if (!out) {
      ADD_FAILURE() << out.error();
      return nullptr;
    }
    auto parsed = support::parse_json_text(*out);
    return parsed ? *parsed : Json(*out);
  }
  bool wait(std::string_view body) { return wait_for_script(view, std::string(page_helpers) + std::string(body)); }
  // The picture after two frames; the README's pictures also go to VORNAKEL_SCREENSHOT_DIR.
  Picture shot(std::string_view name, bool readme = false) {
    run("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return true;");
    auto picture = take_snapshot(view);
    if (!picture) {
      ADD_FAILURE() << picture.error();
      return {};
    }
    const std::string file = "preview-" + std::string(name) + ".png";
    write_png(fs::path(VORNAKEL_BINARY_DIR) / file, *picture);
    if (const char* docs = std::getenv("VORNAKEL_SCREENSHOT_DIR"); docs != nullptr && readme) write_png(fs::path(docs) / file, *picture);
    return std::move(*picture);
  }
};

// The centre of the element `selector` shows, clicked with the pointer; the click also gives
// the window the keyboard. Its panel is scrolled only when the element is out of sight, and then
// drawn before the click: a panel scrolled just before made the click miss now and then.
// The middle of the element, scrolled into sight first; null when the page has none.
Json point_of(TrialWindow& w, std::string_view selector) {
  return w.run("const el = document.querySelector(" + support::to_compact_json(Json(std::string(selector))) + R"JS();
if (!el) return null;
const before = el.getBoundingClientRect();
el.scrollIntoView({ block: "nearest", inline: "nearest" });
let r = el.getBoundingClientRect();
if (r.top !== before.top || r.left !== before.left) {
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  r = el.getBoundingClientRect();
}
return { x: r.left + r.width / 2, y: r.top + r.height / 2 };)JS");
}

void click_element(TrialWindow& w, std::string_view selector) {
  const Json at = point_of(w, selector);
  ASSERT_TRUE(at.is_object()) << "nothing to click at " << selector;
  ASSERT_TRUE(click_at(w.view, at["x"].get<double>(), at["y"].get<double>()));
}

// Text typed into a field over what it held, the way a person replaces it.
void fill_in(TrialWindow& w, std::string_view selector, std::string_view text) {
  const auto filled = fill(w.view, std::string(selector), text);
  ASSERT_TRUE(filled) << filled.error();
}

// The entry shown as `label` chosen from the drop-down list.
void choose_in(TrialWindow& w, std::string_view selector, const std::string& label) {
  const auto chosen = choose(w.view, std::string(selector), label);
  ASSERT_TRUE(chosen) << chosen.error();
}

// The command typed into the dice box over what it held, and Enter.
void roll_by_typing(TrialWindow& w, std::string_view command) {
  click_element(w, "#dice-command");
  // The keys go out once the box has the keyboard: they may overtake the click otherwise.
  ASSERT_TRUE(wait_for_script(w.view, "return document.activeElement?.id === 'dice-command';"));
  ASSERT_TRUE(press_key("a", true));
  ASSERT_TRUE(type_text(command));
  ASSERT_TRUE(press_key("Return"));
}

// The author's own 3D view and the first player's.
constexpr std::string_view author_view = ".trial-viewport:not(.trial-guest *)";
constexpr std::string_view guest_view = "[data-testid=guest-panel] .trial-viewport";

template <class Test>
int count_around(const Picture& picture, const Json& at, int radius, Test test) {
  int count = 0;
  const int x = static_cast<int>(at["x"].get<double>()), y = static_cast<int>(at["y"].get<double>());
  for (int dy = -radius; dy <= radius; ++dy)
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = x + dx, py = y + dy;
      if (px >= 0 && py >= 0 && px < picture.width && py < picture.height && test(picture.at(px, py))) ++count;
    }
  return count;
}
bool bluish(std::array<int, 3> p) { return p[2] > 110 && p[2] > p[0] + 50; }
bool reddish(std::array<int, 3> p) { return p[0] > 90 && p[0] > 2 * p[1] && p[0] > 2 * p[2]; }

TEST(LocalTrial, AnAuthorTriesTheDraftInTheWindow) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  TrialWindow w;
  ASSERT_TRUE(w.open());
  const std::string world_before = file_text(w.project / "world.json");
  const std::string project_before = file_text(w.project / ".vornakel" / "project.json");

  // The editor's 試遊 button starts the trial: the author stands at the spawn point (0, 0, 2).
  click_element(w, "#trial-button");
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && Number(T.view.element.dataset.frames) > 2;"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  Json start = w.run("return { at: T.view.own.position.toArray(), role: T.session.view.role, body: own()?.body_position ?? null, scene: T.session.view.active_scene_id };");
  EXPECT_EQ(start["role"], "gm");
  EXPECT_EQ(start["scene"], "scene.start");
  EXPECT_NEAR(start["at"][0].get<double>(), 0.0, 1e-6) << start;
  EXPECT_NEAR(start["at"][2].get<double>(), 2.0, 1e-6) << start;
  // The author is drawn as the standard avatar, standing idle.
  ASSERT_TRUE(w.wait("const a = T.view.avatarState(); return a.vrm && a.motion === 'idle';")) << w.run("return T.view.avatarState();");
  Picture picture = w.shot("start");
  Json avatar_at = w.run("const p = T.view.own.position; return T.view.clientPointOf([p.x, p.y + 1.3, p.z]);");
  EXPECT_GT(count_around(picture, avatar_at, 60, bluish), 30) << "no avatar drawn at " << avatar_at;

  // The page is the scene's physics authority: the ball falls onto the floor (its top at y = 0)
  // and its reported pose reaches the session.
  ASSERT_TRUE(w.wait("const p = T.session.view.objects['object.ball']?.transform?.position; return !!p && p[1] < 0.45 && p[1] > 0.15;"))
      << w.run("return { physics: T.session.view.physics, ball: T.session.view.objects['object.ball']?.transform };");
  // It stays the authority while the trial runs, past the six seconds that one readiness report
  // is kept for.
  const auto past_a_report = std::chrono::steady_clock::now() + std::chrono::seconds(7);
  pump_until([&] { return std::chrono::steady_clock::now() > past_a_report; });
  EXPECT_TRUE(w.wait("return T.session.view.physics?.authority_participant_id === T.session.view.participant_id;"))
      << w.run("return T.session.view.physics;");

  // Held W walks the avatar forward (towards -z); its presence moves the author's body in the session.
  // While W is held the avatar walks; the motions seen every 50 ms end in the walk. The view
  // takes the keys once clicked.
  click_element(w, author_view);
  ASSERT_TRUE(w.wait("return document.activeElement === T.view.element;"));
  ASSERT_TRUE(hold_key("w", true));
  Json walking = w.run(R"JS(
const seen = [];
for (let i = 0; i < 14; ++i) { await new Promise((done) => setTimeout(done, 50)); seen.push(T.view.avatarState().motion); }
return seen;)JS");
  ASSERT_TRUE(hold_key("w", false));
  ASSERT_TRUE(walking.is_array() && !walking.empty()) << walking;
  EXPECT_EQ(walking.back(), "walk") << walking;
  ASSERT_TRUE(w.wait("const b = own()?.body_position; return Array.isArray(b) && b[2] < 1.2;"))
      << w.run("return { own: own(), at: T.view.own.position.toArray() };");
  Json walked = w.run("return { body: own().body_position, at: T.view.own.position.toArray() };");
  EXPECT_NEAR(walked["body"][0].get<double>(), walked["at"][0].get<double>(), 1e-6);
  ASSERT_TRUE(w.wait("return T.view.avatarState().motion === 'idle';")) << w.run("return T.view.avatarState();");

  // With Shift held it runs (backwards here, back towards the spawn point); released, it stands idle again.
  ASSERT_TRUE(hold_key("Shift_L", true));
  ASSERT_TRUE(hold_key("s", true));
  Json running = w.run("await new Promise((done) => setTimeout(done, 400)); return T.view.avatarState().motion;");
  ASSERT_TRUE(hold_key("s", false));
  ASSERT_TRUE(hold_key("Shift_L", false));
  EXPECT_EQ(running, "run");
  ASSERT_TRUE(w.wait("return T.view.avatarState().motion === 'idle';")) << w.run("return T.view.avatarState();");

  // A chat line and a 2d6 roll reach the chat panel; a rolled result shows its total.
  fill_in(w, "#chat-text", "こんにちは、試遊です");
  click_element(w, "#chat-send");
  ASSERT_TRUE(w.wait("return lines('.chat-line.text').some((t) => t.includes('こんにちは、試遊です'));"));
  fill_in(w, "#dice-command", "2d6");
  click_element(w, "#dice-roll");
  ASSERT_TRUE(w.wait("return lines('.chat-line.dice:not(.pending)').some((t) => t.includes('(2D6) ＞ '));"));

  // The game master's panel lists the note for game masters and the handout for all.
  Json handouts = w.run("return [...document.querySelectorAll('#handouts .handout')].map((li) => li.dataset.handoutId).sort();");
  EXPECT_EQ(support::to_compact_json(handouts), R"(["handout.all","handout.gm"])");

  // The manual gimmick's button lifts the crate in the session and in the view.
  click_element(w, "#manual-gimmicks [data-automation-id=\"gimmick.lift\"]");
  ASSERT_TRUE(w.wait("return T.session.view.objects['object.crate']?.transform?.position?.[1] === 2.5;"));
  picture = w.shot("playing", true);
  Json crate_at = w.run("return T.view.clientPointOf([2, 2.5, -2]);");
  EXPECT_GT(count_around(picture, crate_at, 4, reddish), 30) << "the lifted crate is not drawn at " << crate_at;

  // A sealed post shows as sealed until the game master reveals it.
  fill_in(w, "#chat-text", "扉は三つ目");
  click_element(w, "#chat-sealed");
  ASSERT_TRUE(w.wait("return document.getElementById('chat-sealed').checked;"));
  click_element(w, "#chat-send");
  ASSERT_TRUE(w.wait("return lines('.chat-line.sealed').some((t) => t.includes('扉は三つ目'));"));
  // The reveal is pressed as the author stops walking and let go once the view read after the
  // walk has come: the line is not drawn again under the pointer, so letting go still clicks it.
  click_element(w, author_view);
  ASSERT_TRUE(w.wait("return document.activeElement === T.view.element;"));
  const Json reveal = point_of(w, "#chat-lines .chat-line.sealed button");
  ASSERT_TRUE(reveal.is_object()) << "no reveal button on the sealed line";
  ASSERT_TRUE(hold_key("s", true));
  w.run("await new Promise((done) => setTimeout(done, 300)); return true;");
  w.run("window.heldOver = T.session.view; return true;");
  ASSERT_TRUE(hold_button_at(w.view, reveal["x"].get<double>(), reveal["y"].get<double>(), true));
  ASSERT_TRUE(hold_key("s", false));
  EXPECT_TRUE(w.wait("return T.session.view !== window.heldOver;")) << "no view came while the reveal was held";
  ASSERT_TRUE(hold_button_at(w.view, reveal["x"].get<double>(), reveal["y"].get<double>(), false));
  ASSERT_TRUE(w.wait("return lines('.chat-line.sealed').length === 0 && lines('.chat-line.text').some((t) => t.includes('扉は三つ目'));"));

  // A character made in the panel carries its statuses; its HP counts down by one.
  fill_in(w, "#character-name", "見張り");
  click_element(w, "#character-create");
  ASSERT_TRUE(w.wait("return !!document.querySelector('#characters .character [data-status-id=hp]');"));
  click_element(w, "#characters [data-status-id=hp] button");
  ASSERT_TRUE(w.wait("return document.querySelector('#characters [data-status-id=hp] .value')?.textContent === '9 / 10';"))
      << w.run("return document.getElementById('characters').textContent;");

  // A timer started by the game master is listed with the time left.
  fill_in(w, "#timer-seconds", "90");
  click_element(w, "#timer-start");
  ASSERT_TRUE(w.wait("return /残り (89|90) 秒/.test(document.getElementById('timers').textContent);"))
      << w.run("return JSON.stringify(T.session.view.timers);");
  w.shot("gm-panels");

  // The game master switches the scene; the view follows it.
  choose_in(w, "#trial-scene", "地下室");
  ASSERT_TRUE(w.wait("return T.session.view.active_scene_id === 'scene.cellar';"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");

  // Ending the trial returns to the editor; the project's files are as they were.
  click_element(w, "#trial-stop");
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
  Json closed = w.run(R"JS(
try { await window.__vornakel.invoke("desktop_request", { method: "GET", path: "/api/local-preview" }); return "running"; }
catch (failure) { return failure.code ?? String(failure); })JS");
  EXPECT_NE(closed.dump().find("preview_closed"), std::string::npos) << closed;
  EXPECT_EQ(file_text(w.project / "world.json"), world_before);
  EXPECT_EQ(file_text(w.project / ".vornakel" / "project.json"), project_before);
}

// A player joined beside the author: each panel shows what its own audience may see, the player
// walks in its own view, and the player's jump plays on its avatar in the author's view.
TEST(LocalTrial, APlayerBesideTheAuthorSeesWhatItsAudienceMay) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  TrialWindow w;
  ASSERT_TRUE(w.open(add_gate_and_gem));
  click_element(w, "#trial-button");
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running' && T.view.avatarState().vrm;"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");

  choose_in(w, "#guest-role", "プレイヤー");
  fill_in(w, "#guest-name", "旅人");
  click_element(w, "#guest-join");
  ASSERT_TRUE(w.wait("return !document.querySelector('[data-testid=guest-panel]').hidden && G.session.own()?.ready === true;"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  Json joined = w.run("return { role: G.session.view.role, title: document.getElementById('guest-title').textContent, id: G.session.view.participant_id };");
  EXPECT_EQ(joined["role"], "pl");
  EXPECT_EQ(joined["title"], "旅人（プレイヤー）の画面");
  const std::string guest = joined["id"].get<std::string>();

  // The player has a 3D view of its own scene, with the author in it. Clicked, the view takes the
  // keys: held S walks the player back from the spawn point (away from the gate), its pose in
  // the session moves, and the author stays where it stood.
  ASSERT_TRUE(w.wait("return Number(G.view?.element.dataset.frames) > 2 && G.view.view?.active_scene_id === 'scene.start' && "
                     "G.view.avatars.get(T.session.view.participant_id)?.parent === G.view.built.scene;"))
      << w.run("return G.view?.view?.participants ?? null;");
  const Json stood = w.run("return { guest: G.session.own().body_position, author: T.view.own.position.toArray(), author_body: own().body_position };");
  click_element(w, guest_view);
  ASSERT_TRUE(w.wait("return document.activeElement === G.view.element;"));
  const std::string start_z = std::to_string(stood["guest"][2].get<double>());
  ASSERT_TRUE(hold_key("s", true));
  const bool walked = w.wait("return G.view.own.position.z > " + start_z + " + 1.2;");
  ASSERT_TRUE(hold_key("s", false));
  ASSERT_TRUE(walked) << w.run("return G.view.own.position.toArray();");
  ASSERT_TRUE(w.wait("const b = G.session.own()?.body_position; return Array.isArray(b) && b[2] > " + start_z + " + 1;"))
      << w.run("return { own: G.session.own(), at: G.view.own.position.toArray() };");
  // The author sees the player's avatar where it walked to.
  ASSERT_TRUE(w.wait("const a = T.view.avatars.get('" + guest + "'); return !!a && a.position.z > " + start_z + " + 1;"))
      << w.run("return T.view.avatars.get('" + guest + "')?.position.toArray() ?? null;");
  EXPECT_EQ(w.run("return T.view.own.position.toArray();"), stood["author"]);
  EXPECT_EQ(w.run("return own().body_position;"), stood["author_body"]);

  // Handouts enter the session unshared: the player sees none until the game master hands out
  // the map; the game master's note stays in the author's panel only.
  EXPECT_EQ(support::to_compact_json(w.run("return handoutIds('guest-');")), "[]");
  click_element(w, "#handouts [data-handout-id=\"handout.all\"] button");
  ASSERT_TRUE(w.wait("return settled() && handoutIds('guest-').length > 0;"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  EXPECT_EQ(support::to_compact_json(w.run("return handoutIds();")), R"(["handout.all","handout.gm"])");
  EXPECT_EQ(support::to_compact_json(w.run("return handoutIds('guest-');")), R"(["handout.all"])");

  // The player's line reaches both panels; its sealed post stays in its own until revealed.
  fill_in(w, "#guest-chat-text", "宝箱を開けます");
  click_element(w, "#guest-chat-send");
  ASSERT_TRUE(w.wait("return [lines('.chat-line.text'), guestLines('.chat-line.text')].every((l) => l.some((t) => t.includes('宝箱を開けます') && t.includes('旅人')));"))
      << w.run("return { author: lines('.chat-line'), guest: guestLines('.chat-line') };");
  fill_in(w, "#guest-chat-text", "鍵は井戸の底");
  click_element(w, "#guest-chat-sealed");
  ASSERT_TRUE(w.wait("return document.getElementById('guest-chat-sealed').checked;"));
  click_element(w, "#guest-chat-send");
  ASSERT_TRUE(w.wait("return guestLines('.chat-line.sealed').some((t) => t.includes('鍵は井戸の底')) && settled();"))
      << w.run("return { guest: guestLines('.chat-line') };");
  EXPECT_FALSE(w.run("return lines('.chat-line').some((t) => t.includes('鍵は井戸の底'));").get<bool>());

  // The game master's secret roll is the author's alone.
  fill_in(w, "#dice-command", "s:1d100");
  click_element(w, "#dice-roll");
  ASSERT_TRUE(w.wait("return T.session.view.messages.some((m) => m.kind === 'dice') && settled();"))
      << w.run("return T.session.view.messages;");
  Json roll = w.run("const m = T.session.view.messages.filter((m) => m.kind === 'dice').pop(); return { id: m.id, guest: G.session.view.messages.filter((g) => g.id === m.id) };");
  EXPECT_EQ(roll["guest"], Json::array()) << roll;

  // The player jumps: its avatar in the author's view rises, falls and lands; then it crouches.
  ASSERT_TRUE(w.wait("return T.view.avatarState('" + guest + "').vrm;")) << w.run("return T.session.view.participants;");
  // The motions are watched from before the click on.
  w.run(R"JS(
const seen = window.__motions = [];
(async () => {
  for (let i = 0; i < 50; ++i) {
    await new Promise((done) => setTimeout(done, 40));
    const m = T.view.avatarState(G.session.view.participant_id).motion;
    if (seen[seen.length - 1] !== m) seen.push(m);
  }
  seen.done = true;
})();
return true;)JS");
  click_element(w, "#guest-jump");
  ASSERT_TRUE(w.wait("return window.__motions.done === true;"));
  Json motions = w.run("return window.__motions;");
  const std::string seen = support::to_compact_json(motions);
  const auto jump = seen.find("\"jump\""), fall = seen.find("\"fall\""), land = seen.find("\"land\"");
  ASSERT_NE(jump, std::string::npos) << seen;
  ASSERT_NE(fall, std::string::npos) << seen;
  ASSERT_NE(land, std::string::npos) << seen;
  EXPECT_LT(jump, fall) << seen;
  EXPECT_LT(fall, land) << seen;
  click_element(w, "#guest-crouch");
  ASSERT_TRUE(w.wait("return T.view.avatarState('" + guest + "').motion === 'crouch_idle';"))
      << w.run("return T.view.avatarState('" + guest + "');");

  // The player picks the gem up beside the spawn point; it is the player's alone, and put down it
  // is in the world again.
  click_element(w, "#guest-storable-objects [data-object-id=\"object.gem\"] button");
  ASSERT_TRUE(w.wait("return !!document.querySelector('#guest-items [data-item-id=\"object.gem\"]');"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  ASSERT_TRUE(w.wait("return settled() && !!document.querySelector('#items [data-item-id=\"object.gem\"] button');"))
      << w.run("return T.session.view.items;");
  click_element(w, "#guest-items [data-item-id=\"object.gem\"] button");
  ASSERT_TRUE(w.wait("return !G.session.view.items?.['object.gem'] && !!document.querySelector('#guest-storable-objects [data-object-id=\"object.gem\"]');"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");

  // The author walks into the gate: the session's tick sees the body enter and the gimmick lifts the crate.
  click_element(w, author_view);
  ASSERT_TRUE(w.wait("return document.activeElement === T.view.element;"));
  ASSERT_TRUE(hold_key("w", true));
  const bool inside = w.wait("return T.view.own.position.z < -0.7;");
  ASSERT_TRUE(hold_key("w", false));
  ASSERT_TRUE(inside) << w.run("return T.view.own.position.toArray();");
  ASSERT_TRUE(w.wait("return T.session.view.objects['object.crate']?.transform?.position?.[1] === 4;"))
      << w.run("return { at: own()?.body_position, crate: T.session.view.objects['object.crate']?.transform };");
  w.shot("panels", true);

  // The player leaves; one joined again goes with the trial when it ends.
  click_element(w, "#guest-leave");
  ASSERT_TRUE(w.wait("return document.querySelector('[data-testid=guest-panel]').hidden && T.session.view.participants['" + guest +
                     "']?.connected === false;"))
      << w.run("return T.session.view.participants;");
  click_element(w, "#guest-join");
  ASSERT_TRUE(w.wait("return G.session.own()?.connected === true;"));
  click_element(w, "#trial-stop");
  ASSERT_TRUE(w.wait("return document.body.dataset.editorReady === 'true' && !document.body.dataset.trial;"));
  Json closed = w.run(R"JS(
try { await window.__vornakel.invoke("desktop_preview_guest_state", {}); return "running"; }
catch (failure) { return failure.code ?? String(failure); })JS");
  EXPECT_NE(closed.dump().find("preview_closed"), std::string::npos) << closed;
}

// The dice-bot's answers for these commands rolled with these faces (tests/dice_oracle).
Json dice_bot_answers(const Json& rows) {
  const fs::path input = fs::path(VORNAKEL_BINARY_DIR) / "preview-dice-rows.json";
  const fs::path output = fs::path(VORNAKEL_BINARY_DIR) / "preview-dice-answers.json";
  std::ofstream(input, std::ios::binary) << support::to_compact_json(rows);
  const std::string command = "'" + std::string(VORNAKEL_NODE) + "' '" + std::string(VORNAKEL_SOURCE_DIR) +
                              "/tests/dice_oracle/oracle.mjs' roll < '" + input.string() + "' > '" + output.string() + "'";
  std::optional<int> ran;
  std::thread([&] { ran = std::system(command.c_str()); }).detach();
  if (!pump_until([&] { return ran.has_value(); }) || *ran != 0) return nullptr;
  auto parsed = support::parse_json_text(file_text(output));
  return parsed ? *parsed : Json();
}

// Rolls typed into the dice box with the keyboard show, for the dice they show, the texts the
// dice-bot gives for the same dice; a secret roll is the game master's alone, and one that cannot
// be rolled says why where its roll waited.
TEST(LocalTrial, RollsTypedIntoTheDiceBoxShowTheDiceBotsTexts) {
  if (!platform::display_available()) GTEST_SKIP() << "no display server could be started";
  TrialWindow w;
  ASSERT_TRUE(w.open());
  click_element(w, "#trial-button");
  ASSERT_TRUE(w.wait("return document.body.dataset.trial === 'running';"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  click_element(w, "#guest-join");
  ASSERT_TRUE(w.wait("return !document.querySelector('[data-testid=guest-panel]').hidden && G.session.own()?.ready === true;"))
      << w.run("return document.querySelector('.error')?.textContent ?? '';");
  EXPECT_NE(w.run("return document.getElementById('dice-hint').textContent;").get<std::string>().find("3B6>=4"), std::string::npos);

  // The last result in the author's view: its message, the faces it drew and the line shown.
  const std::string last_result = R"JS(
const m = T.session.view.messages.filter((m) => m.kind === 'dice').pop();
const line = document.querySelector(`#chat-lines [data-message-id="${m.id}"]`);
return { id: m.id, text: m.text, secret: m.secret, result: m.dice_result, shown: line?.querySelector('.text')?.textContent,
         badges: [...(line?.querySelectorAll('.badge') ?? [])].map((b) => b.textContent),
         guest: G.session.view.messages.some((g) => g.id === m.id) };)JS";
  const std::string settled_roll = "return settled() && T.session.view.messages.filter((m) => m.kind === 'dice').length === ";

  roll_by_typing(w, "x2 2d6+1>=7");
  ASSERT_TRUE(w.wait(settled_roll + "1 && !document.querySelector('#chat-lines .pending');"))
      << w.run("return lines('.chat-line');");
  const Json repeated = w.run(last_result);
  Json faces = Json::array();
  for (const Json& roll : repeated["result"]["rolls"])
    for (const Json& face : roll["dice"]) faces.push_back(face);
  ASSERT_EQ(faces.size(), 4u) << repeated;

  click_element(w, "#dice-secret");
  roll_by_typing(w, "3B6>=4");
  ASSERT_TRUE(w.wait(settled_roll + "2 && !document.querySelector('#chat-lines .pending');"))
      << w.run("return lines('.chat-line');");
  const Json secret = w.run(last_result);
  EXPECT_FALSE(w.run("return document.getElementById('dice-secret').checked;").get<bool>());

  const Json answers = dice_bot_answers(Json::array(
      {Json{{"command", "x2 2d6+1>=7"}, {"dice", faces}}, Json{{"command", "S3B6>=4"}, {"dice", secret["result"]["dice"]}}}));
  ASSERT_TRUE(answers.is_array() && answers.size() == 2) << answers;
  EXPECT_EQ(repeated["text"], answers[0]["text"]) << repeated;
  EXPECT_EQ(repeated["shown"], answers[0]["text"]) << repeated;
  EXPECT_EQ(repeated["secret"], false);
  EXPECT_EQ(repeated["guest"], true);
  EXPECT_EQ(secret["text"], answers[1]["text"]) << secret;
  EXPECT_EQ(secret["shown"], answers[1]["text"]) << secret;
  EXPECT_EQ(answers[1]["secret"], true);
  EXPECT_EQ(secret["secret"], true);
  EXPECT_EQ(secret["guest"], false) << "a secret roll reached the player";
  EXPECT_EQ(support::to_compact_json(secret["badges"]), R"(["秘密"])");

  // A command that cannot be rolled: the line that waited for it gives way to the reason.
  roll_by_typing(w, "2d6+");
  ASSERT_TRUE(w.wait("return lines('.chat-line.dice_failure').some((t) => t.includes('2d6+') && t.includes('ダイスコマンドとして読めない書式です'))"
                     " && !document.querySelector('#chat-lines .pending');"))
      << w.run("return lines('.chat-line');");
  EXPECT_TRUE(w.wait("return settled() && !guestLines('.chat-line').some((t) => t.includes('2d6+'));"));
  w.shot("dice");
}

}  // namespace
}  // namespace vornakel::desktop
