#pragma once
// A scene activation request written as JSON text, kept beside its reading for as long as a call
// uses it: `transition_scene(state, gm, SceneRequest(R"({"scene_id":"s"})"), t0, random)`.
#include "domain/scenes/activation.hpp"
#include "support/json_text.hpp"

namespace vornakel::domain::testing {

class SceneRequest {
 public:
  explicit SceneRequest(const char* payload, bool run_skips_audio = false)
      : payload_(support::parse_json_text(payload).value_or(Json())),
        reading_(read_payload<protocol::SceneActivate>(payload_)),
        request_{reading_, run_skips_audio} {}
  SceneRequest(const SceneRequest&) = delete;
  SceneRequest& operator=(const SceneRequest&) = delete;

  operator const SceneActivationRequest&() const { return request_; }

 private:
  Json payload_;
  PayloadReading<protocol::SceneActivate> reading_;
  SceneActivationRequest request_;
};

}  // namespace vornakel::domain::testing
