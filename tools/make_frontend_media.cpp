// Writes the media of the embedded front end that are drawn rather than written by hand: the
// effect examples (effect packages, ZIP archives with deflate-compressed entries, from the
// sources in frontend_media/ and a vignette drawn here), the program's icons and the
// interior-mapping template.
//
//   make_frontend_media OUTPUT_FOLDER SOURCE_FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>
#include <spng.h>
#include <zip.h>

#include "support/files.hpp"

namespace fs = std::filesystem;

namespace {

// Fixed entry times keep the archives byte-identical from build to build.
constexpr time_t entry_time = 1577836800;  // 2020-01-01

// The stream iterators copy the whole file byte for byte and replace whatever out held before.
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
      const double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
      // 0.7071 is about half the diagonal of a unit square, so r runs from 0 in the middle to
      // about 1 in the corners, whatever the picture size.
      const double r = std::sqrt(dx * dx + dy * dy) / 0.7071;
      const double t = std::clamp((r - 0.45) / 0.55, 0.0, 1.0);
      unsigned char* p = &pixels[(y * size + x) * 4];
      p[0] = 120;
      p[1] = 0;
      p[2] = 0;
      // Squaring t makes the fade start gently, and the factor keeps alpha at 220 or less, within
      // a byte. The colour stays the same even where alpha is 0, since PNG stores colour without
      // multiplying it by alpha.
      p[3] = static_cast<unsigned char>(std::lround(t * t * 220.0));
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = size;
  header.height = size;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &header);
  // The pixels already have the layout the header describes, four bytes each without row padding.
  // Finalizing adds the closing chunk that completes the PNG.
  bool ok = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
  if (ok) {
    std::size_t length = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &length, &error);
    ok = png != nullptr;
    if (ok) out.assign(static_cast<const char*>(png), length);
    std::free(png);
  }
  spng_ctx_free(ctx);
  return ok;
}

// Builds the archive under a temporary name and renames it over the target at the end, so a
// failure on the way leaves an earlier target untouched. Entries are stored in the order given.
bool write_archive(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  const fs::path temporary = file.string() + ".tmp";
  int error = 0;
  // Truncating drops the entries of a temporary left by an interrupted run instead of adding to
  // them.
  zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const auto& [name, bytes] : entries) {
    // Only a reference to the bytes is kept here; they are read when zip_close runs, so the
    // strings must outlive that call.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    const zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), entry_time, 0) != 0) {
      if (source != nullptr && index < 0) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  std::error_code renamed;
  fs::rename(temporary, file, renamed);
  return !renamed;
}

// ---- pictures drawn with cairo

struct Surface {
  // Declared before cr because members are initialised in this order and cr is created from
  // surface. The destructor releases both, so an instance must not be copied.
  cairo_surface_t* surface;
  cairo_t* cr;
  Surface(cairo_format_t format, int width, int height)
      : surface(cairo_image_surface_create(format, width, height)), cr(cairo_create(surface)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Encodes the surface as PNG into out, replacing its contents. Cairo returns an error object
  // rather than null when a surface cannot be created, and that error surfaces here as false.
  bool png(std::string& out) {
    cairo_surface_flush(surface);
    out.clear();
    return cairo_surface_write_to_png_stream(
               surface,
               [](void* closure, const unsigned char* data, unsigned int length) {
                 // Cairo delivers the PNG in several pieces, so each is appended. The lambda
                 // captures nothing, as it must to convert to a C callback; the string arrives
                 // through closure.
                 static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                 return CAIRO_STATUS_SUCCESS;
               },
               &out) == CAIRO_STATUS_SUCCESS;
  }
};

// The program's mark: a rounded square in the accent colour holding a "V".
bool icon_png(int size, std::string& out) {
  Surface s(CAIRO_FORMAT_ARGB32, size, size);
  // All measures are in sixteenths of the edge, so the mark scales with the icon. At size 32 a
  // unit is 2 pixels, the corner radius 6 and the stroke 4.4.
  const double u = size / 16.0;
  const double r = 3 * u;
  cairo_new_sub_path(s.cr);
  // The arcs run clockwise from the top right corner. Cairo joins each arc to the end of the
  // previous one with a straight line, which draws the sides. Outside the corners the surface
  // stays transparent.
  cairo_arc(s.cr, size - r, r, r, -M_PI / 2, 0);
  cairo_arc(s.cr, size - r, size - r, r, 0, M_PI / 2);
  cairo_arc(s.cr, r, size - r, r, M_PI / 2, M_PI);
  cairo_arc(s.cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(s.cr);
  cairo_set_source_rgb(s.cr, 0x4f / 255.0, 0xb3 / 255.0, 0xd9 / 255.0);
  cairo_fill(s.cr);
  cairo_set_source_rgb(s.cr, 0x14 / 255.0, 0x20 / 255.0, 0x2a / 255.0);
  cairo_set_line_width(s.cr, 2.2 * u);
  cairo_set_line_join(s.cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(s.cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(s.cr, 4 * u, 4.5 * u);
  cairo_line_to(s.cr, 8 * u, 12 * u);
  cairo_line_to(s.cr, 12 * u, 4.5 * u);
  cairo_stroke(s.cr);
  return s.png(out);
}

// Appends the lowest bytes of value, least significant first, whatever the byte order of the host:
// 258 in two bytes becomes 2, 1. bytes may be at most 4, the width of value.
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An icon file holding the mark in six sizes, each entry a PNG.
bool icon_ico(std::string& out) {
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  std::vector<std::string> images;
  // All images are encoded first because the directory, which precedes them in the file, needs
  // their lengths.
  for (int size : sizes) {
    std::string png;
    if (!icon_png(size, png)) return false;
    images.push_back(std::move(png));
  }
  out.clear();
  // The header holds a reserved zero, the type 1 for icons and the number of images.
  put_le(out, 0, 2);
  put_le(out, 1, 2);
  put_le(out, std::size(sizes), 2);
  // Image data starts after the 6-byte header and six directory entries of 16 bytes, at 102. If
  // the first image took 500 bytes, the second would start at 602.
  std::uint32_t offset = 6 + 16 * std::size(sizes);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    // Width and height have one byte each; 256 does not fit, and the format writes it as 0.
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
    out.push_back(static_cast<char>(sizes[i] == 256 ? 0 : sizes[i]));
    put_le(out, 0, 2);   // no palette, reserved
    put_le(out, 1, 2);   // colour planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
    put_le(out, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  // Same order as the directory, since the offsets were summed that way.
  for (const auto& image : images) out += image;
  return true;
}

// The atlas of the 3-by-2 interior layout: upper row left wall, back wall, right wall; lower
// row ceiling, floor and an unused square. Each square names itself and, along each edge, the
// surface that meets it there.
bool interior_template_png(std::string& out) {
  constexpr int cell = 512;
  Surface s(CAIRO_FORMAT_RGB24, cell * 3, cell * 2);
  struct Face {
    const char* name;
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
    double r, g, b;
  };
  // The order fixes the place in the atlas: index modulo 3 is the column, index divided by 3 the
  // row. A null top marks a square without edge labels.
  const Face faces[] = {
      {"LEFT WALL", "ceiling", "floor", "opening", "back", 0.86, 0.90, 0.97},
      {"BACK WALL", "ceiling", "floor", "left", "right", 0.88, 0.95, 0.88},
      {"RIGHT WALL", "ceiling", "floor", "back", "opening", 0.97, 0.90, 0.86},
      {"CEILING", "opening", "back", "left", "right", 0.95, 0.95, 0.85},
      {"FLOOR", "back", "opening", "left", "right", 0.90, 0.86, 0.95},
      {"UNUSED", nullptr, nullptr, nullptr, nullptr, 0.80, 0.80, 0.80},
  };
  cairo_select_font_face(s.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  // Draws text with the middle of its inked box at x, y, turned by angle around that point. Save
  // and restore keep the font size and the transformation from leaking into later drawing; the
  // colour is the one the caller has set.
  auto centred = [&](const char* text, double x, double y, double size, double angle) {
    cairo_save(s.cr);
    cairo_set_font_size(s.cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(s.cr, text, &extents);
    cairo_translate(s.cr, x, y);
    cairo_rotate(s.cr, angle);
    // Subtracting the bearings centres the ink rather than the pen position. With a width of 100
    // and a bearing of 4 the pen starts at -54, so the ink spans -50 to 50.
    cairo_move_to(s.cr, -extents.width / 2 - extents.x_bearing, -extents.height / 2 - extents.y_bearing);
    cairo_show_text(s.cr, text);
    cairo_restore(s.cr);
  };
  for (int i = 0; i < 6; ++i) {
    const Face& face = faces[i];
    // Index 4, the floor, lands at 512, 512: second column, lower row.
    const double x0 = (i % 3) * cell, y0 = (i / 3) * cell;
    cairo_set_source_rgb(s.cr, face.r, face.g, face.b);
    cairo_rectangle(s.cr, x0, y0, cell, cell);
    cairo_fill(s.cr);
    cairo_set_source_rgba(s.cr, 0, 0, 0, 0.12);
    cairo_set_line_width(s.cr, 1);
    // Seven lines each way split the square into 64-pixel fields. The added 0.5 centres a line of
    // width 1 on a pixel, so it stays sharp instead of spreading over two.
    for (int k = 1; k < 8; ++k) {
      cairo_move_to(s.cr, x0 + k * 64 + 0.5, y0);
      cairo_line_to(s.cr, x0 + k * 64 + 0.5, y0 + cell);
      cairo_move_to(s.cr, x0, y0 + k * 64 + 0.5);
      cairo_line_to(s.cr, x0 + cell, y0 + k * 64 + 0.5);
    }
    // One stroke for the whole grid, so the translucent lines do not darken where they cross.
    cairo_stroke(s.cr);
    cairo_set_source_rgb(s.cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(s.cr, 4);
    // Half of the 4-pixel stroke falls on either side of the path; the inset of 2 keeps the frame
    // inside its own square.
    cairo_rectangle(s.cr, x0 + 2, y0 + 2, cell - 4, cell - 4);
    cairo_stroke(s.cr);
    cairo_set_source_rgb(s.cr, 0.1, 0.1, 0.1);
    centred(face.name, x0 + cell / 2.0, y0 + cell / 2.0, 56, 0);
    if (face.top == nullptr) continue;
    cairo_set_source_rgb(s.cr, 0.35, 0.35, 0.35);
    centred(face.top, x0 + cell / 2.0, y0 + 28, 26, 0);
    centred(face.bottom, x0 + cell / 2.0, y0 + cell - 28, 26, 0);
    // The side labels are turned a quarter, the left one reading upwards and the right one
    // downwards.
    centred(face.left, x0 + 28, y0 + cell / 2.0, 26, -M_PI / 2);
    centred(face.right, x0 + cell - 28, y0 + cell / 2.0, 26, M_PI / 2);
  }
  return s.png(out);
}

// Build outputs are replaced whole, so an interrupted build never leaves a partial file behind.
bool write_file(const fs::path& file, const std::string& bytes) {
  return vornakel::support::atomic_replace_file(file, bytes).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_frontend_media OUTPUT_FOLDER SOURCE_FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1], src = argv[2];
  std::string licence, vignette_manifest, vignette, pulse_manifest, shader;
  if (!read_file(src / "cc0.txt", licence) || !read_file(src / "screen-vignette/manifest.json", vignette_manifest) ||
      !read_file(src / "screen-pulse/manifest.json", pulse_manifest) ||
      !read_file(src / "screen-pulse/effect.frag", shader) || !vignette_png(vignette)) {
    std::fprintf(stderr, "make_frontend_media: cannot read the sources in %s\n", src.c_str());
    return 1;
  }
  std::error_code made;
  fs::create_directories(out, made);
  if (!write_archive(out / "screen-vignette.vkeffect",
                     {{"LICENSE.txt", licence}, {"manifest.json", vignette_manifest}, {"textures/vignette.png", vignette}}) ||
      !write_archive(out / "screen-pulse.vkeffect",
                     {{"LICENSE.txt", licence}, {"effect.frag", shader}, {"manifest.json", pulse_manifest}})) {
    std::fprintf(stderr, "make_frontend_media: cannot write the archives in %s\n", out.c_str());
    return 1;
  }
  std::string favicon, touch_icon, interior;
  // The checks run in order and stop at the first failure, so no picture is written unless all
  // three were drawn. The archives written above stay in place if this step fails.
  if (!icon_ico(favicon) || !icon_png(180, touch_icon) || !interior_template_png(interior) ||
      !write_file(out / "favicon.ico", favicon) || !write_file(out / "apple-touch-icon.png", touch_icon) ||
      !write_file(out / "interior-mapping-template.png", interior)) {
    std::fprintf(stderr, "make_frontend_media: cannot write the pictures in %s\n", out.c_str());
    return 1;
  }
  return 0;
}
