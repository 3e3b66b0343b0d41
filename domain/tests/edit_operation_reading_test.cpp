// How the operations of an edit batch are read: which answer a missing, null or wrongly typed
// field gets, whether rights or the payload are judged first, and that what is stored keeps the
// bytes it was sent with.
#include <gtest/gtest.h>

#include <string>

#include "domain/editing/session_edit_commands.hpp"
#include "domain/editing/edit_batch.hpp"
#include "domain/editing/edit_operations.hpp"
#include "domain/admission/judged_command.hpp"
#include "domain/world/session_objects.hpp"
#include "domain/admission/operation_asset_use.hpp"
#include "domain/materials/asset_use.hpp"
#include "editing_fixture.hpp"

namespace vornakel::domain {
namespace {

using testing::batch;
using testing::compact;
using testing::create_op;
using testing::error_of;
using testing::parse;
using testing::run;
using testing::starter_draft;

struct Refusal {
  const char* operation;  // one operation of the batch
  const char* code;
  const char* message;
};

// The batch as a running session applies it for its author: no reader stands before the batch's
// own rules there (a draft command's reader refuses most of these payloads first).
DomainResult<Json> session_batch(Json& state, const Json& payload) {
  return testing::session_edit(state, draft_participant(testing::author), "edit.batch", payload, testing::t0);
}

// An edit.batch command as a host's gate reads it: the envelope's reader reads the payload, and
// the batch's rules judge `payload` (the personal data scrub's copy, where `sent` is given: the
// payload the reader read) from that reading. Null when the reader refuses the envelope. The
// command refers to `payload`.
std::optional<AdmittedCommand> gate_read_batch(const Json& payload, const Json* sent = nullptr) {
  const Json envelope{
      {"operation_id", "op"}, {"expected_epoch", 0}, {"type", "edit.batch"}, {"payload", sent != nullptr ? *sent : payload}};
  auto read = protocol::read_session_command_json(envelope);
  if (!read) return std::nullopt;
  return judged_admitted_command("edit.batch", payload, std::move(read->command), sent);
}

void expect_refusals(const Json& before, const Refusal* first, const Refusal* last) {
  for (const Refusal* c = first; c != last; ++c) {
    Json work = before;
    const auto result = session_batch(work, Json{{"operations", parse(std::string("[") + c->operation + "]")}});
    ASSERT_FALSE(result.has_value()) << c->operation << " gave " << compact(*result);
    EXPECT_EQ(result.error().code, c->code) << c->operation;
    EXPECT_EQ(result.error().message, c->message) << c->operation;
  }
}

TEST(EditOperationReading, MissingNullAndWrongKindsGetTheirOwnAnswers) {
  constexpr const char* bad = "invalid_command";
  const Refusal cases[] = {
      {R"({})", bad, "typeが必要です"},
      {R"({"type":null})", bad, "typeが必要です"},
      {R"({"type":5})", bad, "typeが必要です"},
      {R"({"type":"scene.rename"})", "unknown_command", "未対応制作種別です"},
      {R"({"type":"collection.rename","collection":"handouts"})", "unknown_command", "未対応制作種別です"},
      {R"({"type":"object.move"})", bad, "target_object_idが必要です"},
      {R"({"type":"object.rename","name":"x"})", bad, "target_object_idが必要です"},
      {R"({"type":"object.rename","target_object_id":null,"name":"x"})", bad, "target_object_idが必要です"},
      {R"({"type":"object.rename","target_object_id":5,"name":"x"})", bad, "target_object_idが必要です"},
      {R"({"type":"object.rename","target_object_id":"","name":"x"})", bad, "target_object_idが必要です"},
      // The object is looked up before the operation's own fields are judged.
      {R"({"type":"object.rename","target_object_id":"object.none","name":5})", "not_found", "物体が見つかりません"},
      {R"({"type":"object.rename","target_object_id":"object.floor"})", bad, "nameが必要です"},
      {R"({"type":"object.rename","target_object_id":"object.floor","name":null})", bad, "nameが必要です"},
      {R"({"type":"object.rename","target_object_id":"object.floor","name":5})", bad, "nameが必要です"},
      {R"({"type":"object.rename","target_object_id":"object.floor","name":""})", bad, "nameが必要です"},
      {R"({"type":"object.reparent","target_object_id":"object.floor"})", bad, "parent_idが必要です"},
      {R"({"type":"object.reparent","target_object_id":"object.floor","parent_id":null})", bad, "parent_idが必要です"},
      {R"({"type":"object.reparent","target_object_id":"object.floor","parent_id":["object.root"]})", bad,
       "parent_idが必要です"},
      {R"({"type":"object.reparent","target_object_id":"object.floor","parent_id":""})", bad, "parent_idが必要です"},
      {R"({"type":"object.set_component","target_object_id":"object.floor"})", bad, "componentが必要です"},
      {R"({"type":"object.set_component","target_object_id":"object.floor","component":null})", bad,
       "componentが必要です"},
      {R"({"type":"object.set_component","target_object_id":"object.floor","component":5})", bad, "componentが必要です"},
      {R"({"type":"object.set_component","target_object_id":"object.floor","component":""})", bad, "componentが必要です"},
      {R"({"type":"object.set_component","target_object_id":"object.floor","component":"Note"})", "invalid_component",
       "未対応componentです"},
      {R"({"type":"object.set_transform","target_object_id":"object.floor"})", "invalid_transform",
       "transform.positionが必要です"},
      {R"({"type":"object.set_transform","target_object_id":"object.floor","transform":null})", "invalid_transform",
       "transform.positionが必要です"},
      {R"({"type":"object.set_transform","target_object_id":"object.floor","transform":[0,0,0]})", "invalid_transform",
       "transform.positionが必要です"},
      {R"({"type":"object.create","object":"x"})", bad, "objectが必要です"},
      {R"({"type":"object.create","object":[]})", bad, "objectが必要です"},
      {R"({"type":"object.create","object":{"id":"object.floor"}})", "conflict", "Object IDが存在します"},
      {R"({"type":"document.set_model_lod","levels":[]})", bad, "base_asset_idが必要です"},
      {R"({"type":"document.set_model_lod","base_asset_id":null,"levels":[]})", bad, "base_asset_idが必要です"},
      {R"({"type":"document.set_model_lod","base_asset_id":3,"levels":[]})", bad, "base_asset_idが必要です"},
      {R"({"type":"document.set_model_lod","base_asset_id":"a","levels":null})", bad, "段階の配列が必要です"},
      {R"({"type":"document.set_model_lod","base_asset_id":"a","levels":{}})", bad, "段階の配列が必要です"},
      {R"({"type":"document.set_initial_scene"})", bad, "scene_idが必要です"},
      {R"({"type":"document.set_initial_scene","scene_id":null})", bad, "scene_idが必要です"},
      {R"({"type":"document.set_initial_scene","scene_id":1})", bad, "scene_idが必要です"},
      {R"({"type":"handout.upsert","handout_id":"h"})", "not_authorized", "valueはオブジェクトです"},
      {R"({"type":"handout.upsert","handout_id":"h","value":null})", "not_authorized", "valueはオブジェクトです"},
      {R"({"type":"handout.upsert","handout_id":"h","value":[]})", "not_authorized", "valueはオブジェクトです"},
      {R"({"type":"collection.upsert","entity":{}})", bad, "collectionが必要です"},
      {R"({"type":"collection.upsert","collection":null,"entity":{}})", bad, "collectionが必要です"},
      {R"({"type":"collection.delete","collection":4,"id":"h"})", bad, "collectionが必要です"},
      {R"({"type":"collection.delete","collection":"","id":"h"})", bad, "collectionが必要です"},
      {R"({"type":"collection.upsert","collection":"objects","entity":{}})", "invalid_collection",
       "このcollectionは編集できません"},
      {R"({"type":"collection.upsert","collection":"handouts"})", "not_authorized", "valueはオブジェクトです"},
      {R"({"type":"collection.upsert","collection":"handouts","entity":"x"})", "not_authorized",
       "valueはオブジェクトです"},
  };
  expect_refusals(starter_draft(), std::begin(cases), std::end(cases));
}

TEST(EditOperationReading, StoredValuesKeepTheBytesTheyWereSentWith) {
  struct Case {
    const char* operations;
    const char* path;    // in the draft afterwards
    const char* stored;  // compact
  };
  const Case cases[] = {
      {R"([{"type":"object.create","object":{"id":"object.new","kind":"group","name":"n","order":3,
          "extra":{"n":1,"f":2.5}}}])",
       "/document/objects/object.new",
       R"({"extra":{"f":2.5,"n":1},"id":"object.new","kind":"group","name":"n","order":3,"parent_id":"object.root",)"
       R"("transform":{"position":[0,0,0],"rotation":[0,0,0,1],"scale":[1,1,1]}})"},
      {R"([{"type":"object.create","object":{"id":"object.new","kind":"group","parent_id":null,
          "transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]}}}])",
       "/document/objects/object.new",
       R"({"id":"object.new","kind":"group","parent_id":"object.root",)"
       R"("transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]}})"},
      {R"([{"type":"object.set_transform","target_object_id":"object.light",
          "transform":{"position":[1,2,3],"rotation":[0,0,0,1],"scale":[2,2,2]}}])",
       "/document/objects/object.light/transform", R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[2,2,2]})"},
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.floor","order":3}])",
       "/document/objects/object.light/order", "3"},
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.floor","order":2.5}])",
       "/document/objects/object.light/order", "2.5"},
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.floor","order":null}])",
       "/document/objects/object.light/order", "0"},
      {R"([{"type":"object.set_component","target_object_id":"object.light","component":"note",
          "value":{"text":"a","size":3,"extra":[1]}}])",
       "/document/objects/object.light/components/note", R"({"extra":[1],"size":3,"text":"a"})"},
      {R"([{"type":"object.set_component","target_object_id":"object.light","component":"note"}])",
       "/document/objects/object.light/components/note", "null"},
      {R"([{"type":"object.rename","target_object_id":"object.light","name":"灯","force_release":"yes"}])",
       "/document/objects/object.light/name", "\"灯\""},
      {R"([{"type":"object.set_scene","target_object_id":"object.spawn","scene_id":"scene.start"}])",
       "/document/objects/object.spawn/scene_id", "\"scene.start\""},
      {R"([{"type":"object.set_scene","target_object_id":"object.light"}])",
       "/document/objects/object.light/scene_id", "null"},
      {R"([{"type":"collection.upsert","collection":"handouts","entity":{"id":"h1","title":"t","order":3,"k":{"n":1}}}])",
       "/document/handouts/h1", R"({"id":"h1","k":{"n":1},"order":3,"title":"t"})"},
      {R"([{"type":"collection.upsert","collection":"handouts","id":"h2","entity":{"id":"h1","title":"t"}}])",
       "/document/handouts/h2", R"({"id":"h2","title":"t"})"},
      {R"([{"type":"collection.upsert","collection":"handouts","id":5,"entity":{"id":"h5","title":"t"}}])",
       "/document/handouts/h5", R"({"id":"h5","title":"t"})"},
      {R"([{"type":"handout.upsert","handout_id":"h3","value":{"title":"t","order":2,"k":true}}])",
       "/document/handouts/h3", R"({"id":"h3","k":true,"order":2,"title":"t"})"},
      {R"([{"type":"handout.upsert","handout_id":5,"value":{"id":"h4","title":"t"}}])",
       "/document/handouts/h4", R"({"id":"h4","title":"t"})"},
      // The command is recorded as it was sent.
      {R"([{"type":"object.reparent","target_object_id":"object.light","parent_id":"object.floor","order":3}])",
       "/operations/local-author:op/command/payload/operations/0",
       R"({"order":3,"parent_id":"object.floor","target_object_id":"object.light","type":"object.reparent"})"},
  };
  // On a session's state always, as admission reads the payload and as a host's gate reads it
  // where its reader takes it; on a draft where its command's reader takes the operations.
  for (const Case& c : cases) {
    const Json::json_pointer path(c.path);
    const Json command = batch("op", c.operations);
    if (protocol::read_draft_command_json(command)) {
      auto [draft, ack] = run(starter_draft(), command);
      ASSERT_TRUE(ack.has_value()) << c.operations << ": " << ack.error().message;
      ASSERT_TRUE(draft.contains(path)) << c.path;
      EXPECT_EQ(compact(draft.at(path)), c.stored) << c.operations;
    }
    if (std::string_view(c.path).starts_with("/operations/")) continue;  // a draft's own log
    Json state = starter_draft();
    const auto result = session_batch(state, command["payload"]);
    ASSERT_TRUE(result.has_value()) << c.operations << ": " << result.error().message;
    ASSERT_TRUE(state.contains(path)) << c.path;
    EXPECT_EQ(compact(state.at(path)), c.stored) << c.operations;
    if (const auto gate = gate_read_batch(command["payload"])) {
      Json hosted = starter_draft();
      const auto applied = apply_session_edit_command(hosted, draft_participant(testing::author), *gate, testing::t0);
      ASSERT_TRUE(applied.has_value()) << c.operations << ": " << applied.error().message;
      ASSERT_TRUE(hosted.contains(path)) << c.path;
      EXPECT_EQ(compact(hosted.at(path)), c.stored) << c.operations;
    }
  }
}

// A batch applies its operations as the gate's reader read them, on a draft and on a session:
// here the reading's own copy of the operations (and the draft command as sent) is changed after
// the gate, and the batch still renames and reparents as read.
TEST(EditOperationReading, ABatchAppliesTheOperationsAsTheGateReadThem) {
  const std::string operations =
      R"([{"type":"object.rename","target_object_id":"object.floor","name":"read"},)"
      R"({"type":"object.reparent","target_object_id":"object.light","parent_id":"object.floor"}])";
  const auto change = [](Json& sent) {
    sent[0]["name"] = "changed";
    sent[1]["parent_id"] = "object.root";
  };
  const auto expect_as_read = [](const Json& state) {
    EXPECT_EQ(state["document"]["objects"]["object.floor"]["name"], "read");
    EXPECT_EQ(state["document"]["objects"]["object.light"]["parent_id"], "object.floor");
  };
  {
    const Json command = batch("op", operations);
    Json sent = command;
    auto read = read_draft_command(sent);
    ASSERT_TRUE(read) << read.error().to_string();
    change(std::get<PayloadReading<protocol::EditBatch>>(read->payload).record.operations.value);
    change(sent["payload"]["operations"]);
    Json draft = starter_draft();
    support::SeededRandomSource random(7);
    const auto applied = apply_draft_operation(draft, testing::author, command, *read, testing::t0, random);
    ASSERT_TRUE(applied) << applied.error().message;
    expect_as_read(draft);
  }
  {
    const Json payload{{"operations", parse(operations)}};
    auto gate = gate_read_batch(payload);
    ASSERT_TRUE(gate.has_value());
    change(std::any_cast<PayloadReading<protocol::EditBatch>&>(gate->reading).record.operations.value);
    Json state = starter_draft();
    const auto applied = apply_session_edit_command(state, draft_participant(testing::author), *gate, testing::t0);
    ASSERT_TRUE(applied) << applied.error().message;
    expect_as_read(state);
  }
}

// Where the personal data scrub changed the operations the gate's reader read, the batch takes
// them as the scrub left them (its records of the sent ones are dropped); where it changed
// another key only, the records stand.
TEST(EditOperationReading, OperationsTheScrubChangedAreTakenAsItLeftThem) {
  const Json sent = parse(R"({"operations":[{"type":"object.rename","target_object_id":"object.floor","name":"sent"}],
                              "note":"x"})");
  Json scrubbed = sent;
  scrubbed["operations"][0]["name"] = "scrubbed";
  Json other = sent;
  other.erase("note");
  const struct {
    const Json* judged;
    const char* name;
  } cases[] = {{&scrubbed, "scrubbed"}, {&other, "sent"}};
  for (const auto& c : cases) {
    auto gate = gate_read_batch(*c.judged, &sent);
    ASSERT_TRUE(gate.has_value()) << compact(*c.judged);
    const auto& batch = std::any_cast<const PayloadReading<protocol::EditBatch>&>(gate->reading).record;
    EXPECT_EQ(batch.operations.record.has_value(), std::string_view(c.name) == "sent") << compact(*c.judged);
    Json state = starter_draft();
    const auto applied = apply_session_edit_command(state, draft_participant(testing::author), *gate, testing::t0);
    ASSERT_TRUE(applied) << applied.error().message;
    EXPECT_EQ(state["document"]["objects"]["object.floor"]["name"], c.name) << compact(*c.judged);
  }
}

// Each operation judged from the record the gate's reader read (a draft command's and a host's)
// is the reading its rules make of the operation by themselves: its kind, target, id, parent and
// record, verdict and held keys.
TEST(EditOperationReading, AnOperationJudgedFromTheGatesRecordIsTheRulesOwn) {
  const std::string operations[] = {
      create_op("object.a", "object.floor"),
      R"({"type":"object.create","object":{"kind":"group","id":"object.b","note":{"x":1}},"force_release":true})",
      R"({"type":"object.create","object":{"kind":"group","id":null,"parent_id":null,"order":2}})",
      R"({"type":"object.create"})",
      R"({"type":"object.set_transform","target_object_id":"object.floor","force_release":false,)"
      R"("transform":{"position":[1,2,3.50],"rotation":[0,0,0,1],"scale":[1,1,1]}})",
      R"({"type":"object.set_component","target_object_id":"object.floor","component":"light","value":null})",
      R"({"type":"object.rename","target_object_id":"object.floor","name":"","force_release":null})",
      R"({"type":"object.reparent","target_object_id":"object.floor","parent_id":"object.root","order":2.50})",
      R"({"type":"object.set_scene","target_object_id":"object.floor","scene_id":null})",
      R"({"type":"object.delete","target_object_id":"object.floor","force_release":true})",
      R"({"type":"object.duplicate","target_object_id":"object.floor"})",
      R"({"type":"document.set_model_lod","base_asset_id":"a","levels":[]})",
      R"({"type":"document.set_initial_scene","scene_id":"s"})",
      R"({"type":"scene.upsert","scene_id":"s","value":{"id":"t","title":"T","order":1.0,"extra":[1]}})",
      R"({"type":"scene.upsert","value":{"id":"t","audience":["gm",false]}})",
      R"({"type":"handout.delete","handout_id":"h"})",
      R"({"type":"collection.upsert","collection":"handouts","id":"h","entity":{"title":"x"}})",
      R"({"type":"collection.delete","collection":"scene_presets","id":"s","entity":{"mode":1}})",
  };
  const auto same_record = [](const auto& judged, const auto& own, const std::string& sent) {
    EXPECT_EQ(protocol::codec::write_value(judged.record), protocol::codec::write_value(own.record)) << sent;
    EXPECT_EQ(judged.error, own.error) << sent;
    EXPECT_EQ(judged.given_keys, own.given_keys) << sent;
    EXPECT_EQ(judged.held_keys, own.held_keys) << sent;
    EXPECT_EQ(judged.unheld_values, own.unheld_values) << sent;
    EXPECT_EQ(judged.held_fields(), own.held_fields()) << sent;
  };
  const auto same_operation = [&](const EditOperationRead& gate, const Json& operation, const std::string& sent) {
    const EditOperationRead own = read_edit_operation(operation);
    EXPECT_EQ(gate.kind, own.kind) << sent;
    EXPECT_EQ(gate.type(), own.type()) << sent;
    EXPECT_EQ(protocol::codec::write_value(gate.target), protocol::codec::write_value(own.target)) << sent;
    EXPECT_EQ(gate.new_parent, own.new_parent) << sent;
    EXPECT_EQ(gate.new_id, own.new_id) << sent;
    ASSERT_EQ(gate.record.index(), own.record.index()) << sent;
    std::visit(
        [&](const auto& mine) {
          using Kind = std::decay_t<decltype(mine)>;
          const Kind& theirs = std::get<Kind>(own.record);
          if constexpr (std::is_same_v<Kind, EntryEdit>) {
            EXPECT_EQ(mine.kind, theirs.kind) << sent;
            EXPECT_EQ(mine.upsert, theirs.upsert) << sent;
            EXPECT_EQ(mine.value.dump(), theirs.value.dump()) << sent;
            EXPECT_EQ(mine.id, theirs.id) << sent;
          } else if constexpr (!std::is_same_v<Kind, std::monostate>) {
            same_record(mine, theirs, sent);
            EXPECT_EQ(protocol::codec::write_value(mine.record).dump(), protocol::codec::write_value(theirs.record).dump())
                << sent;
          }
        },
        gate.record);
  };
  for (const std::string& sent : operations) {
    const Json command = batch("op", "[" + sent + "]");
    const auto read = read_draft_command(command);
    if (!protocol::read_draft_command_json(command)) {
      // The reader's refusal stands before any rule; no operation is read.
      EXPECT_FALSE(read) << sent;
      EXPECT_FALSE(gate_read_batch(command["payload"]).has_value()) << sent;
      continue;
    }
    ASSERT_TRUE(read) << sent << ": " << read.error().to_string();
    ASSERT_EQ(read->operations.size(), 1u) << sent;
    same_operation(read->operations[0], command["payload"]["operations"][0], sent);
    const auto gate = gate_read_batch(command["payload"]);
    ASSERT_TRUE(gate.has_value()) << sent;
    const std::vector<EditOperationRead>& hosted = edit_batch_operations(*gate);
    ASSERT_EQ(hosted.size(), 1u) << sent;
    same_operation(hosted[0], command["payload"]["operations"][0], sent);
  }
}

// An object to create names no target, and whether it forces leases is read with the rest of its
// reading, on the draft road and the host's: only `true` forces, as for every object operation,
// and no reading of the operation as another record is made for it.
TEST(EditOperationReading, AnObjectToCreateReadsItsForceWithItsOwnRecord) {
  const struct {
    const char* force;  // the operation's `force_release`, as sent (none: not given)
    bool forces;
  } cases[] = {{"true", true}, {"false", false}, {"1", false}, {R"("true")", false}, {"null", false}, {nullptr, false}};
  std::string operations = "[";
  for (const auto& c : cases) {
    if (operations.size() > 1) operations += ",";
    operations += R"({"type":"object.create","object":{"kind":"group","parent_id":"object.floor"},)";
    operations += R"("target_object_id":"object.floor")";
    if (c.force != nullptr) operations += std::string(R"(,"force_release":)") + c.force;
    operations += "}";
  }
  operations += "]";
  const Json command = batch("op", operations);
  const PayloadReadingCount targets(rules_of<protocol::ObjectTarget>());
  const auto read = read_draft_command(command);
  ASSERT_TRUE(read) << read.error().to_string();
  const auto gate = gate_read_batch(command["payload"]);
  ASSERT_TRUE(gate.has_value());
  const std::vector<EditOperationRead>& hosted = edit_batch_operations(*gate);
  for (const std::vector<EditOperationRead>* road : {&read->operations, &hosted}) {
    ASSERT_EQ(road->size(), std::size(cases));
    for (std::size_t i = 0; i < road->size(); ++i) {
      const EditOperationRead& operation = (*road)[i];
      SCOPED_TRACE(cases[i].force != nullptr ? cases[i].force : "none");
      EXPECT_EQ(operation.kind, EditKind::object_create);
      EXPECT_EQ(object_edit_scope(operation).force_release, cases[i].forces);
      EXPECT_EQ(object_edit_scope(operation).new_parent, "object.floor");
      EXPECT_EQ(operation.target.target_object_id, "");
    }
  }
  EXPECT_EQ(targets.readings(), 0u);
}

// What the batch needs of its payload. (The draft command's envelope is judged by its reader:
// the draft command route's table.)
TEST(EditOperationReading, BatchPayloadFields) {
  for (const Json& payload : {Json(nullptr), Json("x"), Json::object(), parse(R"({"operations":null})"),
                              parse(R"({"operations":{"type":"object.rename"}})")}) {
    Json state = starter_draft();
    const auto result = session_batch(state, payload);
    ASSERT_FALSE(result.has_value()) << compact(payload);
    EXPECT_EQ(result.error(), (DomainError{"invalid_command", "operationsが必要です"})) << compact(payload);
  }
}

// The draft command's one reading: its envelope's reader reads the payload, whatever the keys'
// order (a payload sent before its type is read when the type comes), and the record's rules
// judge it from that reading. Where the envelope's plain reader refuses, the same refusal in the
// same words; else the payload's reading is the one the rules make by themselves.
TEST(EditOperationReading, TheDraftCommandIsReadOnce) {
  const char* commands[] = {
      R"({"operation_id":"op","type":"edit.batch","payload":{"operations":[{"type":"object.rename","name":"n"}]}})",
      R"({"payload":{"operations":[],"lease_token":"t"},"type":"edit.batch","operation_id":"op"})",
      R"({"payload":{"operations":"x"},"operation_id":5,"type":"edit.batch"})",
      R"({"operation_id":5,"payload":{"operations":"x"},"type":"edit.batch"})",
      R"({"type":"edit.batch","payload":{"operations":[],"lease_generation":-1},"operation_id":"op"})",
      R"({"type":"edit.batch","payload":{"operations":[],"lease_token":null,"lease_generation":null},"operation_id":"op"})",
      R"({"type":"edit.batch","payload":["x"],"operation_id":"op"})",
      R"({"type":"edit.batch","payload":null,"operation_id":"op"})",
      R"({"type":"edit.batch","operation_id":"op"})",
      R"({"payload":{},"operation_id":"op"})",
      R"({"type":"lease.acquire","payload":{"mode":"exclusive","object_ids":["a"]},"operation_id":"op"})",
      R"({"type":"lease.acquire","payload":{"mode":"none","object_ids":[]},"operation_id":"op"})",
      R"({"payload":{"mode":null,"resource_ids":[{"collection":"x","id":"1"}]},"type":"lease.acquire","operation_id":"op"})",
      R"({"type":"lease.renew","payload":{"token":"","generation":2},"operation_id":"op"})",
      R"({"type":"lease.release","payload":{"token":"t","generation":"2"},"operation_id":"op"})",
      R"({"type":"lease.release","payload":{"generation":2},"operation_id":"op"})",
      R"({"type":"edit.undo","payload":{},"operation_id":"op","preconditions":[]})",
      R"({"type":"edit.redo","payload":[1],"operation_id":"op"})",
  };
  const auto same_reading = [](const auto& judged, const auto& own, const std::string& sent) {
    EXPECT_EQ(protocol::codec::write_value(judged.record), protocol::codec::write_value(own.record)) << sent;
    EXPECT_EQ(judged.error.has_value(), own.error.has_value()) << sent;
    if (judged.error && own.error) {
      EXPECT_EQ(*judged.error, *own.error) << sent;
    }
    EXPECT_EQ(judged.held_keys, own.held_keys) << sent;
    EXPECT_EQ(judged.given_keys, own.given_keys) << sent;
  };
  for (const char* sent : commands) {
    const Json command = parse(sent);
    const auto plain = protocol::read_draft_command_json(command);
    const auto read = read_draft_command(command);
    if (!plain) {
      ASSERT_FALSE(read) << sent;
      EXPECT_EQ(read.error().to_string(), plain.error().to_string()) << sent;
      continue;
    }
    ASSERT_TRUE(read) << sent << ": " << read.error().to_string();
    EXPECT_EQ(read->envelope.operation_id, plain->operation_id) << sent;
    EXPECT_EQ(read->envelope.operation.type, plain->operation.type) << sent;
    const Json& payload = command["payload"];
    if (const auto* batch = std::get_if<PayloadReading<protocol::EditBatch>>(&read->payload))
      same_reading(*batch, read_payload<protocol::EditBatch>(payload), sent);
    else if (const auto* acquire = std::get_if<PayloadReading<protocol::LeaseAcquire>>(&read->payload))
      same_reading(*acquire, read_payload<protocol::LeaseAcquire>(payload), sent);
    else if (const auto* token = std::get_if<PayloadReading<protocol::LeaseToken>>(&read->payload))
      same_reading(*token, read_payload<protocol::LeaseToken>(payload), sent);
    else
      EXPECT_TRUE(std::holds_alternative<std::monostate>(read->payload)) << sent;
  }
}

TEST(EditOperationReading, RightsAndPayloadAreJudgedInTheirOrder) {
  // A session editor without the source right: some operations judge their payload first,
  // others the right.
  support::SeededRandomSource random(5);
  Json state = testing::preview_state(random);
  const std::string id = testing::participant_id_of(state, "local-author");
  state["participants"][id]["capabilities"] = Json::array({"session_editor"});
  const Json participant = state["participants"][id];
  struct Case {
    const char* operation;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {R"({"type":"document.set_initial_scene"})", "not_authorized", "初期シーンの変更には制作ソースの編集権限が必要です"},
      {R"({"type":"document.set_model_lod","levels":5})", "invalid_command", "base_asset_idが必要です"},
      {R"({"type":"document.set_model_lod","base_asset_id":"a","levels":5})", "not_authorized",
       "距離別モデルの変更には制作ソースの編集権限が必要です"},
      {R"({"type":"handout.upsert","value":"x"})", "not_authorized", "機構ソースの編集権限が必要です"},
      {R"({"type":"collection.upsert","entity":"x"})", "invalid_command", "collectionが必要です"},
      {R"({"type":"collection.upsert","collection":"handouts","entity":"x"})", "not_authorized",
       "機構ソースの編集権限が必要です"},
  };
  for (const Case& c : cases) {
    Json work = state;
    const Json payload{{"operations", Json::array({parse(c.operation)})}};
    const auto result = testing::session_edit(work, participant, "edit.batch", payload, testing::t0);
    ASSERT_FALSE(result.has_value()) << c.operation;
    EXPECT_EQ(result.error().code, c.code) << c.operation;
    EXPECT_EQ(result.error().message, c.message) << c.operation;
  }
}

TEST(EditOperationReading, AssetUseReadsTheOperationsAsTheyAreApplied) {
  const Json state = parse(R"({"id":"ses_1","participants":{},
      "_asset_use_sources":{"mine":{"kind":"image","owner_identity_id":"me"}},
      "document":{"root_object_id":"root","objects":{"root":{"id":"root"},
        "box":{"id":"box","parent_id":"root","components":{"note":{"asset_id":"gone"}}}}}})");
  const DomainError not_known{"server_required", "初めて使う素材はサーバーで確認してください"};
  struct Case {
    const char* payload;
    std::optional<DomainError> error;
  };
  const Case cases[] = {
      // The component as stored is the old value: an id already in use is not checked again.
      {R"({"operations":[{"type":"object.set_component","target_object_id":"box","component":"note",
           "value":{"asset_id":"gone"}}]})", std::nullopt},
      {R"({"operations":[{"type":"object.set_component","target_object_id":"box","component":5,
           "value":{"asset_id":"gone"}}]})", not_known},
      {R"({"operations":[{"type":"object.set_component","target_object_id":"box","component":"note",
           "value":{"asset_id":"gone2"}}]})", not_known},
      // A new object under a kept parent; its components count as new.
      {R"({"operations":[{"type":"object.create","object":{"id":"n","parent_id":7,"components":{"a":{"asset_id":"mine"}}}},
           {"type":"object.duplicate","target_object_id":"n"}]})", std::nullopt},
      {R"({"operations":[{"type":"object.reparent","target_object_id":"box","parent_id":5},
           {"type":"object.duplicate","target_object_id":"root"}]})", not_known},
      // Operations that are not a list, or a type that is no text: the whole operation is walked.
      {R"({"operations":{"type":"object.create","asset_id":"gone"}})", std::nullopt},
      {R"({"operations":[{"type":5,"value":{"asset_id":"gone"}}]})", not_known},
      {R"({"operations":[{"type":"collection.upsert","collection":5,"entity":{"asset_id":"gone"}}]})", not_known},
      {R"({"operations":[{"type":"document.set_model_lod","base_asset_id":"","levels":[]}]})",
       DomainError{"invalid_command", "base_asset_idが必要です"}},
  };
  // As admission reads the payload, and as a host's gate reads it where its reader takes it.
  for (const Case& c : cases) {
    const Json payload = parse(c.payload);
    std::vector<AdmittedCommand> readings{read_admitted_command("edit.batch", payload)};
    if (auto gate = gate_read_batch(payload)) readings.push_back(std::move(*gate));
    for (const AdmittedCommand& command : readings) {
      const auto result = check_operation_asset_use(state, "me", command);
      if (c.error) {
        ASSERT_FALSE(result.has_value()) << c.payload;
        EXPECT_EQ(result.error(), *c.error) << c.payload;
      } else {
        EXPECT_TRUE(result.has_value()) << c.payload << ": " << result.error().message;
      }
    }
  }
}

}  // namespace
}  // namespace vornakel::domain
