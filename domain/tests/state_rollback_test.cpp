// A refused work puts the state back as it found it, the chat history left in place included:
// what was appended goes, and a history edited in place comes back from the copy its first edit
// took, also where works on the same state nest.
#include <gtest/gtest.h>

#include <functional>

#include "domain/session/state_rollback.hpp"
#include "session_fixture.hpp"

namespace vornakel::domain::testing {
namespace {

Json chat_state() {
  return parse(R"({"messages": [{"id": "m1", "text": "a"}, {"id": "m2", "text": "b"}],
                   "participants": {"p1": {"id": "p1"}}, "document": {"objects": {}}, "operations": {}})");
}

void append(Json& state, const char* id) { state["messages"].push_back(Json{{"id", id}, {"text", "new"}}); }
void edit(Json& state) { (*messages_for_edit(state))[0]["text"] = "edited"; }

TEST(StateRollback, PutsBackTheChatHistoryItFound) {
  struct Case {
    const char* name;
    std::function<void(Json&)> work;
  };
  const Case cases[] = {
      {"append", [](Json& s) { append(s, "m3"); }},
      {"edit in place", edit},
      {"append, then edit", [](Json& s) { append(s, "m3"); edit(s); }},
      {"edit, then append", [](Json& s) { edit(s); append(s, "m3"); }},
      {"remove a message", [](Json& s) { messages_for_edit(s)->erase(0); }},
      {"replace the list", [](Json& s) { *messages_for_edit(s) = Json::array(); }},
      {"drop the list", [](Json& s) { messages_for_edit(s); s.erase("messages"); }},
      {"another member too", [](Json& s) { append(s, "m3"); s["participants"]["p1"]["name"] = "x"; }},
      {"an inner work settled", [](Json& s) {
         StateRollback inner(s, true, true);
         append(s, "m3");
         edit(s);
         inner.settle();
       }},
      {"an inner work refused, the outer edits after it", [](Json& s) {
         append(s, "m3");
         {
           StateRollback inner(s, true, true);
           edit(s);
           append(s, "m4");
         }
         EXPECT_EQ(compact(s["messages"]), R"([{"id":"m1","text":"a"},{"id":"m2","text":"b"},{"id":"m3","text":"new"}])");
         edit(s);
       }},
  };
  for (const Case& c : cases) {
    Json state = chat_state();
    const std::string before = compact(state);
    {
      StateRollback work(state, true, true);
      c.work(state);
    }
    EXPECT_EQ(compact(state), before) << c.name;
    // Settled, the work stands.
    Json kept = chat_state();
    Json expected = chat_state();
    c.work(expected);
    {
      StateRollback work(kept, true, true);
      c.work(kept);
      work.settle();
    }
    EXPECT_EQ(compact(kept), compact(expected)) << c.name;
  }
}

// An edit of another state's history leaves this work's copy untaken.
TEST(StateRollback, AnEditOfAnotherStateIsNotThisWorks) {
  Json state = chat_state();
  Json other = chat_state();
  {
    StateRollback work(state, true, true);
    edit(other);
    append(state, "m3");
  }
  EXPECT_EQ(compact(state), compact(chat_state()));
  EXPECT_EQ(other["messages"][0]["text"], "edited");
}

}  // namespace
}  // namespace vornakel::domain::testing
