// Writes small image and audio files, made by the codec libraries, as the seed corpus of the
// image and audio fuzz targets: <folder>/image/* and <folder>/audio/*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "asset_validation/tests/media_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vornakel::asset_validation::testing;

// Returns false when the file could not be opened as well as when the bytes could not be written,
// because a stream that failed to open ignores the write and stays in its failed state. An older
// file of the same name is emptied first, so a second run replaces the seeds.
bool write(const fs::path& path, const File& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: media_seeds FOLDER\n");
    return 1;
  }
  const fs::path root = argv[1];
  std::error_code error;
  fs::create_directories(root / "image", error);
  fs::create_directories(root / "audio", error);
  if (error) {
    std::fprintf(stderr, "media_seeds: %s\n", error.message().c_str());
    return 1;
  }
  // The frame count comes from adpcm_frames_per_block instead of a fixed number, so it follows the
  // block layout that the fixture helper computes.
  WavSpec adpcm;
  adpcm.format_tag = 2;
  adpcm.frames = adpcm_frames_per_block(2, 1);
  WavSpec pcm;
  pcm.frames = 64;
  // The files are all built in memory before the first is written. A name starts with one of the
  // two folders created above, since write does not create folders.
  const std::vector<std::pair<std::string, File>> files = {
      {"image/rgba.png", make_png(4, 3)},
      {"image/palette_interlaced.png", make_png(5, 5, 3, 8, true)},
      {"image/grey.jpg", make_jpeg(8, 8, 1)},
      {"image/progressive.jpg", make_jpeg(8, 8, 3, true)},
      {"image/lossy.webp", make_webp(4, 4, false)},
      {"image/lossless.webp", make_webp(4, 4, true)},
      {"audio/pcm.wav", make_wav(pcm)},
      {"audio/adpcm.wav", make_wav(adpcm)},
      {"audio/tone.ogg", make_ogg_vorbis(8000, 1, 400)},
      {"audio/info.mp3", make_mp3(3, 3, true)},
      {"audio/vbri_layer2.mp3", make_mp3(2, 2, false, true, MpegForm::mpeg1_layer2)},
  };
  // Stops at the first file that fails and leaves the earlier ones on disk.
  for (const auto& [name, bytes] : files)
    if (!write(root / name, bytes)) {
      std::fprintf(stderr, "media_seeds: cannot write %s\n", (root / name).c_str());
      return 1;
    }
  return 0;
}
