// Drives a local preview of a fresh project through the local API and prints the author's view
// answered at each step: {"steps": [name, ...], "session-projection": [view, ...]}. The
// end-to-end schema test validates the views. argv[1] is an empty folder to create the project in.
#include <cstdio>
#include <string>
#include <string_view>

#include "local_authoring/api/local_api_request.hpp"
#include "local_authoring/project/project_summary.hpp"
#include "local_authoring/project/project_folder.hpp"
#include "support/clock.hpp"
#include "support/json_text.hpp"

namespace {

using vornakel::Json;
namespace la = vornakel::local_authoring;

// Holds the session together with what the steps have answered. The first error stays in failure,
// and from then on request, send and keep do nothing, so main can list its steps in a row and look
// at failure near the end.
struct Run {
  la::ProjectSession session;
  Json steps = Json::array();
  Json views = Json::array();
  std::string failure;

  Json request(std::string_view method, const std::string& path, const Json& body = nullptr) {
    if (!failure.empty()) return nullptr;
    // The default body, nullptr, becomes a JSON null, which is what the GET calls pass.
    auto reply = la::local_api_request(session, method, path, body, std::nullopt);
    if (!reply) failure = std::string(method) + " " + path + ": " + reply.error().to_string();
    return reply ? *reply : Json();
  }
  // Keeps the view the step answered, when it answered one.
  void keep(std::string_view step, const Json& view) {
    // A step without an object view is dropped from both lists, so steps[i] stays the name of
    // views[i].
    if (!failure.empty() || !view.is_object()) return;
    steps.push_back(step);
    views.push_back(view);
  }
  // Dereferences the session's preview, so it may be called only once the preview-session request
  // has succeeded.
  const Json& hosted() const { return session.preview->read_state(); }
  // Reads the epoch at the moment the command is built, so a command has to be built right before
  // it is sent and not kept for later.
  Json command(std::string_view id, std::string_view type, Json payload) const {
    return Json{{"operation_id", id}, {"type", type}, {"payload", std::move(payload)},
                {"expected_epoch", hosted()["state_epoch"]}};
  }
  Json send(std::string_view id, std::string_view type, Json payload) {
    // This check is needed although request has its own: command() is evaluated before request is
    // entered, and it reads hosted(), which has no preview to read if the start failed.
    if (!failure.empty()) return nullptr;
    return request("POST", "/api/local-preview/commands", command(id, type, std::move(payload)))["state"];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: preview_views EMPTY_FOLDER\n", stderr);
    return 2;
  }
  auto created = la::create_project_session(std::string(argv[1]) + "/project", "試遊");
  if (!created) {
    std::fprintf(stderr, "preview_views: %s\n", created.error().to_string().c_str());
    return 1;
  }
  Run run{.session = std::move(*created), .steps = Json::array(), .views = Json::array(), .failure = {}};
  // A copy, because the requests below change the session this id is read from.
  const std::string draft = run.session.state.active_draft_id;
  const std::string drafts = "/api/worlds/" + la::open_project_world_id(run.session).value_or("") + "/drafts/" + draft;

  // A manual gimmick that sets a session variable.
  Json document = run.session.state.drafts[draft]["document"];
  // A reference into the local copy of the document. Nothing reaches the project until the save
  // request sends the whole document back.
  Json& declared = document["feature_declarations"];
  if (!declared.is_array()) declared = Json::array();
  // The state.set action needs the state.session capability, and a document that does not declare
  // it is refused. A repeated declaration does no harm, as the check gathers the names in a set.
  declared.push_back("state.session");
  const Json action{{"type", "state.set"}, {"scope", "session"}, {"key", "door_open"}, {"value", true}};
  // Shaped to pass the automation rules: a manual trigger may hold no key but its type, scene_id
  // must name an existing scene preset (the first one is taken), and the capabilities must list
  // the action type itself.
  document["automations"]["gimmick.flag"] =
      Json{{"id", "gimmick.flag"}, {"title", "合図"}, {"trigger", Json{{"type", "manual.triggered"}}},
           {"scene_id", document["scene_presets"].begin().key()}, {"actions", Json::array({action})},
           {"capabilities", Json{{"actions", Json::array({"state.set"})}}}};
  run.request("POST", drafts + "/save",
              Json{{"operation_id", "save-gimmick"}, {"mode", "update"},
                   {"expected_draft_revision", run.session.state.drafts[draft]["draft_revision"]},
                   {"document", document}});

  // The revision is read from the session again here, after the save, and not reused from the save
  // request, which was built with the revision before it.
  const Json started = run.request("POST", drafts + "/preview-session",
                                   Json{{"draft_revision", run.session.state.drafts[draft]["draft_revision"]}});
  run.keep("start", started["projection"]);
  // This route answers the view itself, while the commands and the tick wrap it in "state" and the
  // start in "projection".
  run.keep("view", run.request("GET", "/api/local-preview"));
  run.keep("tick", run.request("POST", "/api/local-preview/tick")["state"]);
  run.keep("join", run.send("op-ready", "participant.ready", Json::object()));
  // A chat operation id carries the time it was sent.
  const std::string chat_id = "chat.t." + std::to_string(vornakel::support::SystemClock::instance().now_unix_millis());
  run.keep("chat", run.send(chat_id, "chat.send", Json{{"text", "こんにちは"}}));
  run.keep("gimmick", run.send("op-gimmick", "automation.run", Json{{"automation_id", "gimmick.flag"}}));
  // The steps inside read hosted() while building their arguments, before request could skip them,
  // so they must not be reached after a failure.
  if (run.failure.empty()) {
    // The first participant is taken as the author, who is in the session since the join step. The
    // pose must carry that participant's presence_generation.
    const Json author = run.hosted()["participants"].begin().value();
    const Json pose{{"body", Json{{"position", {1, 0, 2}}, {"rotation", {0, 0, 0, 1}}}},
                    {"head", Json{{"position", {1, 1.6, 2}}, {"rotation", {0, 0, 0, 1}}}},
                    {"presence_generation", author["presence_generation"]},
                    {"state_epoch", run.hosted()["state_epoch"]}};
    // The answer to the pose is not kept; the GET that follows fetches the view for the step.
    run.request("POST", "/api/local-preview/presence", pose);
    const Json view = run.request("GET", "/api/local-preview");
    run.keep("presence", view);
    // Falls back to an empty object when the GET failed or the view has no physics, so the two
    // lookups below give null instead of reading from a value that is not an object.
    const Json physics = view.is_object() ? view.value("physics", Json::object()) : Json::object();
    run.keep("physics-ready", run.request("POST", "/api/local-preview/physics-ready",
                                          Json{{"ready", true}, {"scene_id", physics.value("scene_id", Json())},
                                               {"state_epoch", run.hosted()["state_epoch"]},
                                               {"revision", physics.value("revision", Json())}})["state"]);
  }
  run.keep("leave", run.send("op-leave", "participant.leave", Json::object()));
  // Checked before anything is printed, so standard output gets the complete JSON of a full run or
  // nothing.
  if (!run.failure.empty()) {
    std::fprintf(stderr, "preview_views: %s\n", run.failure.c_str());
    return 1;
  }
  const std::string text = vornakel::support::to_compact_json(Json{{"steps", run.steps}, {"session-projection", run.views}});
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
