// The host remembers between commands whether its document passed the whole document check, so
// that an edit on it checks only what the edit wrote. Whatever wrote the document since (a write
// outside the steps, a watched step whose work may write it, another state put in) makes the next
// edit check the whole document again, and an edit's verdict is the one the whole check gives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "domain/browser_host/host_write_watch.hpp"
#include "domain/hosting/hosted_session.hpp"
#include "domain/participants/joining.hpp"
#include "domain/session/session_state.hpp"
#include "domain/session/state_rollback.hpp"
#include "domain/world/starter_world.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

Json hosted_world() {
  Json document = build_starter_world_document();
  const std::string scene = document["scene_presets"].begin().key();
  const std::string root = *support::json_string_member(document, "root_object_id");
  for (const char* id : {"object.crate", "object.shelf"})
    document["objects"][id] = Json{{"id", id}, {"name", id}, {"kind", "group"}, {"parent_id", root},
                                   {"scene_id", scene},
                                   {"transform", parse(R"({"position":[0,1,0],"rotation":[0,0,0,1],"scale":[1,1,1]})")}};
  return document;
}

BrowserHost open_host(support::RandomSource& random) {
  Json state = session_state_from_draft("local_preview_check", "world_check", "", "local-author", "試遊",
                                        hosted_world(), random);
  EXPECT_TRUE(join_session_participant(state, "local-author", "ゲームマスター", "gm", random).has_value());
  auto opened = open_browser_host(std::move(state), true);
  EXPECT_TRUE(opened.has_value()) << opened.error().message;
  return std::move(*opened);
}

struct HostedDocumentCheck : ::testing::Test {
  support::SeededRandomSource random{31};
  BrowserHost host = open_host(random);
  std::int64_t now = t0;

  DomainResult<Json> rename(const std::string& id, Json name) {
    now += 1000;
    const Json operation = envelope("check-" + std::to_string(now), "edit.batch",
                                    Json{{"operations", Json::array({Json{{"type", "object.rename"},
                                                                          {"target_object_id", id},
                                                                          {"name", std::move(name)}}})}},
                                    host.read_state());
    return submit_browser_host_operation(host, "local-author", operation, now, false, random);
  }
};

std::string shown(const DomainResult<Json>& answer) {
  return answer ? std::string("answered") : answer.error().code + " " + answer.error().message;
}

TEST_F(HostedDocumentCheck, EditsAfterAnEditCheckedKnowTheDocumentPasses) {
  EXPECT_FALSE(host.document_known_valid);
  ASSERT_TRUE(rename("object.shelf", "棚").has_value());
  EXPECT_TRUE(host.document_known_valid);
  ASSERT_TRUE(rename("object.shelf", "棚2").has_value());
  EXPECT_TRUE(host.document_known_valid);
  EXPECT_EQ(host.read_state()["document"]["objects"]["object.shelf"]["name"], "棚2");
}

// A batch is answered as the whole check answers it (on a host that does not know the document
// to pass yet), also where the host knew the document to pass before.
TEST_F(HostedDocumentCheck, EditsAreAnsweredAsTheWholeCheckAnswersThem) {
  const char* batches[] = {
      R"([{"type":"object.create","object":{"id":"object.lost","kind":"group","name":"l","parent_id":"object.none",
          "order":0}}])",
      R"([{"type":"object.rename","target_object_id":"object.shelf","name":"s"},
          {"type":"object.create","object":{"id":"object.lost","kind":"group","name":"l","parent_id":"object.none",
          "order":0}}])",
      R"([{"type":"object.create","object":{"id":"object.away","kind":"group","name":"a","scene_id":"scene.none",
          "order":0}}])",
      R"([{"type":"object.reparent","target_object_id":"object.shelf","parent_id":"object.crate"}])",
  };
  for (const char* batch : batches) {
    const auto send = [&](BrowserHost& on, std::int64_t at) {
      const Json operation =
          envelope("check-" + std::to_string(at), "edit.batch", Json{{"operations", parse(batch)}}, on.read_state());
      return shown(submit_browser_host_operation(on, "local-author", operation, at, false, random));
    };
    support::SeededRandomSource fresh_random{31};
    BrowserHost fresh = open_host(fresh_random);
    ASSERT_FALSE(fresh.document_known_valid);
    const std::string whole = send(fresh, now + 1);

    host = open_host(random);
    ASSERT_TRUE(rename("object.shelf", "棚").has_value());
    ASSERT_TRUE(host.document_known_valid);
    EXPECT_EQ(send(host, now + 1), whole) << batch;
  }
}

// The crate's kind broken by each way of writing the document but an edit: the next rename, of
// the shelf, still sees it.
TEST_F(HostedDocumentCheck, AWriteThatMayReachTheDocumentMakesTheNextEditCheckItWhole) {
  const auto break_crate = [](Json& state) { state["document"]["objects"]["object.crate"]["kind"] = "bogus"; };
  Json broken = host.read_state();
  break_crate(broken);
  const DomainResult<void> whole = validate_document_with_lua_declaring_features(broken["document"]);
  ASSERT_FALSE(whole.has_value());
  const std::string expected = whole.error().code + " " + whole.error().message;

  struct Case {
    const char* name;
    std::function<void(BrowserHost&)> write;
  };
  const Case cases[] = {
      {"written outside the steps", [&](BrowserHost& h) { break_crate(h.writable_state()); }},
      {"written by a watched step whose work may write the document",
       [&](BrowserHost& h) {
         const HostWriteWatch watch(h);
         Json& state = h.writable_state();
         StateRollback work(state, false, true);
         document_entry_for_write(state["document"], "objects", "object.crate");
         break_crate(state);
         work.settle();
       }},
  };
  for (const Case& c : cases) {
    support::SeededRandomSource case_random{31};
    host = open_host(case_random);
    ASSERT_TRUE(rename("object.shelf", "棚").has_value()) << c.name;
    ASSERT_TRUE(host.document_known_valid) << c.name;
    c.write(host);
    EXPECT_EQ(shown(rename("object.shelf", "棚2")), expected) << c.name;
  }

  support::SeededRandomSource last_random{31};
  host = open_host(last_random);
  ASSERT_TRUE(rename("object.crate", "箱").has_value());
  ASSERT_TRUE(host.document_known_valid);
  Json replaced = host.read_state();
  ASSERT_TRUE(replace_browser_host_state(host, std::move(replaced)).has_value());
  EXPECT_FALSE(host.document_known_valid) << "another state put in";
}

}  // namespace
}  // namespace vornakel::domain::testing
