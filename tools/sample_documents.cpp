// Prints documents that the program itself builds, keyed by the name of the schema each must
// satisfy: {"<schema name>": [document, ...]}. The end-to-end schema test validates them.
#include <cstdio>
#include <string>

#include "domain/world/starter_world.hpp"
#include "domain/projection/session_view.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace {

// The views of a game master with source editing, a game master, a player and a spectator.
bool add_session_views(vornakel::Json& samples) {
  auto text = vornakel::support::read_file_no_follow(VORNAKEL_PROJECTION_SESSION);
  if (!text) return false;
  auto state = vornakel::support::parse_json_text(*text);
  if (!state) return false;
  vornakel::Json views = vornakel::Json::array();
  for (const char* identity : {"local-author", "gm-2", "player-1", "watcher-1"}) {
    auto view = vornakel::domain::project_session_for_participant(*state, identity);
    if (!view) return false;
    views.push_back(std::move(*view));
  }
  samples["session-projection"] = std::move(views);
  return true;
}

}  // namespace

int main() {
  vornakel::Json samples = vornakel::Json::object();
  samples["world-document"] = vornakel::Json::array({vornakel::domain::build_starter_world_document()});
  if (!add_session_views(samples)) {
    std::fputs("sample_documents: the projection session could not be viewed\n", stderr);
    return 1;
  }
  const std::string text = vornakel::support::to_compact_json(samples);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
