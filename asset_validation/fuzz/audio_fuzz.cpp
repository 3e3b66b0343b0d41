// Fuzz target for the audio check: any bytes as an uploaded sound (WAV, Ogg Vorbis, MP3). A
// refusal must carry the check's code and a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "asset_validation/audio/audio_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = vornakel::asset_validation::validate_audio_asset(vornakel::asset_validation::Bytes(data, size));
  if (!result && (result.error().code.empty() || result.error().message.empty())) std::abort();
  return 0;
}
