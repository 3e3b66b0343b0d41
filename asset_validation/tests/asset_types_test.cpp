/*
 * Checks the fixed rules for kind and MIME type pairs and for paths inside a world archive, one
 * table row per input. Both functions of a pair run on every row, which shows where their answers
 * differ: a refused pair can still have a file extension, and an archive entry need not be an
 * asset file.
 */
#include "asset_validation/asset_types.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vornakel::asset_validation {
namespace {

TEST(AssetTypes, MimeTypesPerKindAndTheirExtensions) {
  struct Case {
    const char* kind;
    const char* mime;
    bool allowed;
    const char* extension;
  };
  // The extension does not depend on the pair being allowed: audio with image/png is refused yet
  // gives png, while the unlisted image/gif gives bin. For model/gltf-binary the kind decides
  // between glb, vrm and vrma. Matching is exact, so image/PNG or a trailing space is unknown, and
  // the kind Avatar_model gets glb where avatar_model gets vrm.
  const Case cases[] = {
      {"texture", "image/webp", true, "webp"},
      {"image", "image/png", true, "png"},
      {"character_image", "image/jpeg", true, "jpg"},
      {"texture", "image/gif", false, "bin"},
      {"audio", "application/octet-stream", true, "bin"},
      {"audio", "audio/x-wav", true, "wav"},
      {"audio", "audio/wave", true, "wav"},
      {"audio", "application/ogg", true, "ogg"},
      {"audio", "audio/mp3", true, "mp3"},
      {"audio", "image/png", false, "png"},
      {"effect", "application/octet-stream", false, "bin"},
      {"effect", "application/vnd.vornakel.effect+zip", true, "vkeffect"},
      {"model", "application/vrm", true, "glb"},
      {"avatar_model", "application/vrm", true, "vrm"},
      {"model", "model/gltf-binary", true, "glb"},
      {"avatar_model", "model/gltf-binary", true, "vrm"},
      {"avatar_motion", "model/gltf-binary", true, "vrma"},
      {"avatar_motion", "application/vrma", true, "vrma"},
      {"model", "application/vrma", false, "bin"},
      {"model", "application/json", true, "gltf"},
      {"avatar_model", "model/gltf+json", true, "gltf"},
      {"avatar_motion", "model/gltf+json", false, "gltf"},
      {"avatar_motion", "application/json", false, "gltf"},
      {"gltf_dependency", "application/gltf-buffer", true, "bin"},
      {"gltf_dependency", "image/webp", true, "webp"},
      {"gltf_dependency", "model/gltf-binary", false, "glb"},
      {"image", "image/PNG", false, "bin"},
      {"image", "image/png ", false, "bin"},
      {"image", "image/png;x=1", false, "bin"},
      {"video", "image/png", false, "png"},
      {"Image", "image/png", false, "png"},
      {"", "image/png", false, "png"},
      {"image", "", false, "bin"},
      {"Avatar_model", "application/vrm", false, "glb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mime_type_allowed_for_asset_kind(c.kind, c.mime), c.allowed) << c.kind << " " << c.mime;
    EXPECT_EQ(file_extension_for_mime_type(c.kind, c.mime), c.extension) << c.kind << " " << c.mime;
  }
}

TEST(AssetTypes, AssetFileAndArchiveEntryPaths) {
  struct Case {
    // Owned text, because two rows are concatenated at run time and a pointer into those
    // temporaries would dangle.
    std::string path;
    bool asset_file;
    bool archive_entry;
  };
  // After "assets/" comes a single name of 1 to 200 characters, without a slash, a space or
  // non-ASCII bytes, and not "." or "..", though "..." passes. Outside that folder only the exact
  // names world.json and manifest.json are archive entries.
  const Case cases[] = {
      {"assets/model.glb", true, true},
      {"assets/A-z_0.9", true, true},
      {"assets/" + std::string(200, 'a'), true, true},
      {"assets/" + std::string(201, 'a'), false, false},
      {"assets/", false, false},
      {"assets/.", false, false},
      {"assets/..", false, false},
      {"assets/...", true, true},
      {"assets/a/b", false, false},
      {"assets/a b", false, false},
      {"assets/\xC3\xA9", false, false},
      {"Assets/a", false, false},
      {"./assets/a", false, false},
      {"/assets/a", false, false},
      {"world.json", false, true},
      {"manifest.json", false, true},
      {"World.json", false, false},
      {"MANIFEST.JSON", false, false},
      {"assets/world.json", true, true},
      {"assets/manifest.json", true, true},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_asset_file_path(c.path), c.asset_file) << c.path;
    EXPECT_EQ(is_world_archive_entry_path(c.path), c.archive_entry) << c.path;
  }
}

}  // namespace
}  // namespace vornakel::asset_validation
