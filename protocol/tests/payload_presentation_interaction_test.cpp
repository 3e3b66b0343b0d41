// Presentation and performance payloads; object interaction and item payloads.
#include <gtest/gtest.h>

#include "protocol/payloads/interaction_payloads.hpp"
#include "protocol/payloads/presentation_payloads.hpp"
#include "protocol/tests/payload_cases.hpp"

namespace vornakel::protocol {
namespace {

using payload_cases::Case;
using payload_cases::reader;
using payload_cases::too_long;

// The strings transform and transform_written also exist in payload_edit_lease_test.cpp, with a
// scale of 2. Both pairs sit in an unnamed namespace, so they stay apart as long as the files are
// compiled separately; joined into one translation unit they would be defined twice.
const std::string transform = R"({"position":[1,2,3],"rotation":[0,0,0,1],"scale":[1,1,1]})";
// The numbers must match the input above, each with a decimal part. The = mark is left to the
// rows, which place this text inside a larger record.
const std::string transform_written =
    R"({"position":[1.0,2.0,3.0],"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0]})";

// Presentation and Performance require nothing, so {} and [] pass and a refusal comes from a bad
// value or too many elements. IdRef is the opposite case, with one required member.
TEST(PayloadPresentation, EveryRecordInBothFormsAndItsRefusals) {
  // The full row sets each of the 18 positions once, so two swapped members would show up in the
  // written text. It also tells number types apart: volume 1 is written as 1.0, while duration_ms
  // 0 stays an integer.
  const auto presentation = reader<Presentation>();
  // scale is a single number here and is separate from the three-part scale inside transform, so
  // [1,1,1] is refused. An empty parameters map is kept and written, while a null transform is
  // dropped. Of the 17 positions, transform is the eighth.
  const auto performance = reader<Performance>();
  const auto id = reader<IdRef>();
  payload_cases::run({
      {presentation, R"({})", "={}"},
      {presentation, R"([])", "={}"},
      {presentation, R"(["p","c","t"])", R"(={"cutin_id":"c","id":"p","text":"t"})"},
      {presentation,
       R"(["p","c","t","T","B","S","img","aud","a",1,true,false,0,0.5,10,20,"s",{"scope":"all"}])",
       R"(={"asset_id":"a","audience":{"scope":"all"},"audio_asset_id":"aud","body":"B","cutin_id":"c","duration_ms":0,"fade_in_ms":10,"fade_out_ms":20,"id":"p","image_asset_id":"img","one_shot":false,"opacity":0.5,"persistent":true,"scene_id":"s","subtitle":"S","text":"t","title":"T","volume":1.0})"},
      {presentation, R"({"persistent":null,"audience":null,"speed":[1]})", "={}"},
      {presentation, R"({"persistent":null,"persistent":true})", R"(={"persistent":true})", "",
       "duplicate field `persistent`"},
      {presentation, R"({"duration_ms":-1})", "invalid value: integer `-1`, expected u64"},
      {presentation, R"({"duration_ms":1.5})", "invalid type: floating point `1.5`, expected u64"},
      too_long(presentation,
               R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
               19, 18),

      {performance, R"({})", "={}"},
      {performance, R"([])", "={}"},
      {performance,
       R"(["e","obj","a","clip","pre","spatial",{"k":[1]},)" + transform +
           R"(,100,true,"s","scene",0.5,1,2,3,{"scope":"owner"}])",
       R"(={"asset_id":"a","audience":{"scope":"owner"},"clip":"clip","duration_ms":100,"fade_in_ms":1,"fade_out_ms":2,"id":"e","kind":"spatial","loop":true,"opacity":0.5,"parameters":{"k":[1]},"preset":"pre","scale":3.0,"scene_id":"s","scope":"scene","target_object_id":"obj","transform":)" +
           transform_written + "}"},
      {performance, R"({"parameters":{},"transform":null})", R"(={"parameters":{}})"},
      {performance, R"({"parameters":[]})", "invalid type: sequence, expected a map"},
      {performance, R"({"scale":[1,1,1]})", "invalid type: sequence, expected f64"},
      {performance, R"({"scope":"world"})", "unknown variant `world`, expected `session` or `scene`"},
      {performance, R"({"transform":[[0,0,0],[0,0,0,1]]})",
       "invalid length 2, expected struct Transform with 3 elements"},
      too_long(performance,
               R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
               18, 17),

      {id, R"({"id":"x","other":1})", R"(={"id":"x"})"},
      {id, R"(["x"])", R"(={"id":"x"})"},
      {id, R"({})", "missing field `id`"},
      {id, R"({"id":null})", "invalid type: null, expected a string"},
      {id, R"([])", "invalid length 0, expected struct IdRef with 1 element"},
      too_long(id, R"(["x","y"])", 2, 1),
  });
}

// InteractionUse and ItemStore have the same single member, but their errors carry the record's
// own name, so rows can't be copied from one to the other unchanged.
TEST(PayloadInteraction, EveryRecordInBothFormsAndItsRefusals) {
  // Its four members are all required, and the first absent one in their order is named: with just
  // object_id sent, that is token. A fault inside transform is reported ahead of the missing outer
  // members. The rotation needs four numbers, so three give a length error.
  const auto grab = reader<ObjectGrabMove>();
  const auto use = reader<InteractionUse>();
  // velocity and socket_id are the optional last two of five. A velocity with four numbers is the
  // one case here with three different messages, because each way of reading notices the surplus
  // in its own manner; read as text, the reader has its three numbers and finds more characters
  // where the array should end.
  const auto place = reader<InteractionPlace>();
  const auto store = reader<ItemStore>();
  // position is required, and it is all this payload takes for placement: transform is an unknown
  // key here, so its value 5 is skipped without a type error.
  const auto retrieve = reader<ItemRetrieve>();
  // Shared by the object row and the array row, whose transform is itself an array of arrays, so
  // both forms must end in the same text. The generation of 0 is written and not treated as
  // absent.
  const std::string grab_written = R"(={"generation":0,"object_id":"o","token":"t","transform":)" +
                                   transform_written + "}";
  payload_cases::run({
      {grab, R"({"object_id":"o","token":"t","generation":0,"transform":)" + transform + "}",
       grab_written},
      {grab, R"(["o","t",0,[[1,2,3],[0,0,0,1],[1,1,1]]])", grab_written},
      {grab, R"(["o","t",0])", "invalid length 3, expected struct ObjectGrabMove with 4 elements"},
      {grab, R"({"object_id":"o","token":"t","generation":0})", "missing field `transform`"},
      {grab, R"({"object_id":"o"})", "missing field `token`"},
      {grab, R"({"object_id":"o","token":"t","generation":0,"transform":null})",
       "invalid type: null, expected struct Transform"},
      {grab, R"({"generation":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {grab, R"({"generation":-1})", "invalid value: integer `-1`, expected u64"},
      {grab, R"({"transform":{"position":[0,0,0],"rotation":[0,0,0,1]}})", "missing field `scale`"},
      {grab, R"({"transform":{"position":[0,0,0],"rotation":[0,0,1],"scale":[1,1,1]}})",
       "invalid length 3, expected an array of length 4"},

      {use, R"({"object_id":"o","x":1})", R"(={"object_id":"o"})"},
      {use, R"([])", "invalid length 0, expected struct InteractionUse with 1 element"},

      {place, R"(["o","t",3])", R"(={"generation":3,"object_id":"o","token":"t"})"},
      {place, R"(["o","t",3,[0,-1,0]])", R"(={"generation":3,"object_id":"o","token":"t","velocity":[0.0,-1.0,0.0]})"},
      {place, R"({"object_id":"o","token":"t","generation":3,"velocity":null,"socket_id":"s"})",
       R"(={"generation":3,"object_id":"o","socket_id":"s","token":"t"})"},
      {place, R"(["o","t"])", "invalid length 2, expected struct InteractionPlace with 5 elements"},
      too_long(place, R"(["o","t",3,null,null,1])", 6, 5),
      {place, R"({"velocity":[0,0,0,0]})", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected fewer elements in array", "trailing characters"},

      {store, R"(["o"])", R"(={"object_id":"o"})"},
      {store, R"({})", "missing field `object_id`"},
      {store, R"([])", "invalid length 0, expected struct ItemStore with 1 element"},
      too_long(store, R"(["o","p"])", 2, 1),

      {retrieve, R"({"object_id":"o","position":[1,2,3],"transform":5})",
       R"(={"object_id":"o","position":[1.0,2.0,3.0]})"},
      {retrieve, R"(["o",[0.5,0,0]])", R"(={"object_id":"o","position":[0.5,0.0,0.0]})"},
      {retrieve, R"({"object_id":"o"})", "missing field `position`"},
      {retrieve, R"(["o"])", "invalid length 1, expected struct ItemRetrieve with 2 elements"},
  });
}

}  // namespace
}  // namespace vornakel::protocol
