// Writes the effect examples that the front end offers for download: effect packages (ZIP
// archives with deflate-compressed entries) built from the sources beside this file, the
// vignette picture drawn here.
//
//   make_effect_examples OUTPUT_FOLDER SOURCE_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <spng.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// Fixed entry times keep the archives byte-identical from build to build.
constexpr time_t entry_time = 1577836800;  // 2020-01-01

// An empty file counts as success and leaves out empty; false means the file could not be opened.
bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A transparent middle fading to dark red at the edges, 512 pixels square.
bool vignette_png(std::string& out) {
  constexpr int size = 512;
  std::vector<unsigned char> pixels(size * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Sampling at pixel centres keeps the picture symmetric: columns 255 and 256 lie equally far
      // from the middle.
      const double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
      const double r = std::sqrt(dx * dx + dy * dy) / 0.7071;
      // Dividing by half the diagonal puts r near 1 in the corners. Up to 0.45 the picture stays
      // clear. At the middle of the left edge r is about 0.706, so t is about 0.465 and alpha 48;
      // the corner pixel gets 218.
      const double t = std::clamp((r - 0.45) / 0.55, 0.0, 1.0);
      unsigned char* p = &pixels[(y * size + x) * 4];
      p[0] = 120;
      p[1] = 0;
      p[2] = 0;
      p[3] = static_cast<unsigned char>(std::lround(t * t * 220.0));
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  // Must be set before encoding, so that the PNG collects in memory and can be fetched below.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = size;
  header.height = size;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  bool ok = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
  if (ok) {
    std::size_t length = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &length, &error);
    ok = png != nullptr;
    if (ok) out.assign(static_cast<const char*>(png), length);
    // The fetched buffer belongs to the caller, not to the context, so it is freed here once its
    // bytes are copied.
    std::free(png);
  }
  spng_ctx_free(ctx);
  return ok;
}

bool write_archive(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path temporary = file.string() + ".tmp";
  int error = 0;
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves ownership of the bytes with the caller. libzip reads them only in
    // zip_close, so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), entry_time, 0) != 0) {
      // A successful zip_file_add hands the source to the archive, which then releases it; freeing
      // it here as well would be a double free.
      if (source != nullptr && index < 0) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  // Compression and writing happen here. A failed close leaves the archive open, so it still has
  // to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  std::error_code renamed;
  // The target name only ever receives a finished archive, and the temporary sits in the same
  // folder, so the rename stays within one file system.
  fs::rename(temporary, file, renamed);
  return !renamed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_effect_examples OUTPUT_FOLDER SOURCE_FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1], src = argv[2];
  std::string licence, vignette_manifest, vignette, pulse_manifest, shader;
  if (!read_file(src / "cc0.txt", licence) || !read_file(src / "screen-vignette/manifest.json", vignette_manifest) ||
      !read_file(src / "screen-pulse/manifest.json", pulse_manifest) ||
      !read_file(src / "screen-pulse/effect.frag", shader) || !vignette_png(vignette)) {
    std::fprintf(stderr, "make_effect_examples: cannot read the sources in %s\n", src.c_str());
    return 1;
  }
  std::error_code made;
  // The result is not checked here: without the folder, opening the first archive fails and that
  // is reported.
  fs::create_directories(out, made);
  if (!write_archive(out / "screen-vignette.vkeffect",
                     {{"LICENSE.txt", licence}, {"manifest.json", vignette_manifest}, {"textures/vignette.png", vignette}}) ||
      !write_archive(out / "screen-pulse.vkeffect",
                     {{"LICENSE.txt", licence}, {"effect.frag", shader}, {"manifest.json", pulse_manifest}})) {
    std::fprintf(stderr, "make_effect_examples: cannot write the archives in %s\n", out.c_str());
    return 1;
  }
  return 0;
}
