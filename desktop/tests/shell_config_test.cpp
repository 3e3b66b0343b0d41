/*
 * Checks the shell context built from the embedded front-end files: window and security settings,
 * command grants, the permission catalogue, the page policy and the embedded files themselves.
 * context() builds it on first use and hands it out const, so tests share one instance without
 * depending on each other's order. File contents come from the provider in two ways: load_file()
 * takes an exact path, while serve() first turns a request path into a key. The decoded bytes are
 * then hashed, parsed or given to the asset validators, and the script hashes found that way must
 * equal those the provider lists for a page.
 */
#include "desktop/shell_config.hpp"

#include <algorithm>
#include <array>
#include <regex>
#include <set>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "asset_validation/asset_file.hpp"
#include "asset_validation/effect/effect_package.hpp"
#include "desktop/tests/helpers.hpp"

#include "desktop/app_identity.hpp"
#include "desktop/native_commands.hpp"
#include "support/json_text.hpp"
#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace vornakel::desktop {
namespace {

// The static is built by the first call and lives until the process ends, so the references the
// tests take into it (provider, catalogue, grant table) stay valid. An exception while building
// surfaces in the test that calls first, and the next call tries again.
const ShellContext& context() {
  static const ShellContext built = build_shell_context_on_own_thread(embedded_frontend_files());
  return built;
}

TEST(ShellConfig, HoldsTheProductWindowAndPolicy) {
  const ShellConfig& config = context().configuration;
  EXPECT_EQ(config.product_name, "ヴォルナケル");
  EXPECT_EQ(config.version, "0.1.31");
  EXPECT_EQ(config.identifier, "com.quendrel.vornakel.authoring");
  // ASSERT rather than EXPECT: with an empty list windows[0] below would read past the end.
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowSettings& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "desktop.html");
  EXPECT_EQ(window.title, "ヴォルナケル — ワールド制作");
  EXPECT_EQ(std::pair(window.width, window.height), std::pair(1440.0, 960.0));
  EXPECT_EQ(std::pair(window.min_width, window.min_height), std::pair(960.0, 640.0));
  EXPECT_FALSE(window.max_size);
  EXPECT_FALSE(window.file_drop);

  // The policy is judged by its end and its separators, not as a whole text: six semicolons with
  // worker-src last mean seven directives and no semicolon after the last one. Adding a directive
  // changes the count here.
  const std::string& csp = config.security.csp;
  EXPECT_TRUE(csp.ends_with("worker-src 'self' blob:"));
  EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 6);
  EXPECT_FALSE(config.security.builtin_asset_protocol);

  EXPECT_EQ(config.build.development_address.port, 5184);
  EXPECT_EQ(config.build.development_address.path, "/desktop.html");
  EXPECT_EQ(config.package_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.png", "icons/icon.ico"}));
  const Json& updater = config.plugin_settings.at("updater");
  EXPECT_EQ(updater["endpoints"][0], std::string(web_service_base_url) + "/releases/vornakel-desktop/updater.json");
  EXPECT_EQ(updater["requireSignedVersion"], true);
  EXPECT_EQ(updater["windows"]["installMode"], "passive");

  const PackageMetadata& package = context().package;
  EXPECT_EQ(package.product_name, "ヴォルナケル");
  // The same version as config.version, already split into numbers, with empty pre-release and
  // build parts. Raising the version means changing both expectations, and the update tests that
  // spell out 0.1.31.
  EXPECT_EQ(package.version, (SemanticVersion{0, 1, 31, "", ""}));
  EXPECT_EQ(package.package_name, "vornakel-desktop");
  EXPECT_FALSE(context().application_icon);
}

TEST(ShellConfig, SemanticVersions) {
  EXPECT_EQ(parse_semantic_version("1.20.3-rc.1+build.5"), (SemanticVersion{1, 20, 3, "rc.1", "build.5"}));
  // Each text breaks one rule: too few numbers, a leading zero, an empty part after - or +, a
  // letter or nothing where a number belongs. The last one starts with 2^64, one more than a
  // 64-bit unsigned number holds, so overflow has to be refused rather than wrapped.
  for (const char* bad : {"", "1.2", "01.2.3", "1.2.3-", "1.2.3+", "1.2.x", "1..3", "18446744073709551616.0.0"}) {
    EXPECT_EQ(parse_semantic_version(bad), std::nullopt) << bad;
  }
}

TEST(WindowGrants, EachWindowCallsExactlyItsPermissionsCommands) {
  const CommandGrantTable& grants = context().authority.grants;
  struct Case {
    const char* label;
    const char* command;
    bool allowed;
  };
  // Capture and main share desktop_request and nothing else in this table. Labels are matched
  // exactly, so "Main" gets nothing, and neither do an unknown label, an empty label or a command
  // that no permission names.
  const Case cases[] = {
      {"capture", "desktop_request", true},         {"capture", "desktop_capture_request", true},
      {"capture", "desktop_capture_complete", true}, {"capture", "desktop_status", false},
      {"capture", "desktop_upload", false},          {"capture", "desktop_update_status", false},
      {"capture", "desktop_update_install", false},  {"main", "desktop_capture_request", false},
      {"main", "desktop_capture_complete", false},   {"main", "desktop_request", true},
      {"main", "desktop_status", true},              {"main", "desktop_cancel_sync", true},
      {"Main", "desktop_status", false},             {"other", "desktop_request", false},
      {"main", "desktop_nothing", false},            {"", "desktop_request", false},
  };
  for (const Case& c : cases) {
    // allows() takes the command first and the label second, the reverse of the fields in Case.
    // Both are strings, so swapping them would compile and turn the allowed rows into failures.
    EXPECT_EQ(grants.allows(c.command, c.label), c.allowed) << c.label << " " << c.command;
  }
  // A remote page may call nothing, whatever window shows it.
  EXPECT_FALSE(grants.allows("desktop_status", "main", false));
  // One command granted to two windows keeps two separate entries, one per grant, with capture
  // ahead of main. at() throws when the command has no entry, which also fails the test.
  const auto& request = grants.allowed.at("desktop_request");
  ASSERT_EQ(request.size(), 2u);
  EXPECT_EQ(request[0].window_labels, std::vector<std::string>{"capture"});
  EXPECT_EQ(request[1].window_labels, std::vector<std::string>{"main"});
  EXPECT_TRUE(grants.denied.empty());
}

TEST(PermissionCatalogue, TheProgramsFivePermissions) {
  const PermissionCatalogue& catalogue = context().authority.catalogue;
  const auto& program = catalogue.at(std::string(program_manifest_key)).permissions;
  std::vector<std::string> identifiers;
  std::set<std::string> commands;
  // The names are gathered in iteration order and compared as a list, so the expected names below
  // have to stand in the catalogue's order, which is alphabetical. The key and the identifier
  // stored in the entry must agree.
  for (const auto& [identifier, entry] : program) {
    identifiers.push_back(identifier);
    EXPECT_EQ(entry.identifier, identifier);
    EXPECT_TRUE(entry.denied_commands.empty());
    commands.insert(entry.allowed_commands.begin(), entry.allowed_commands.end());
  }
  EXPECT_EQ(identifiers, (std::vector<std::string>{"desktop-capture", "desktop-diagnostics", "desktop-editor",
                                                   "desktop-updates", "desktop-web-account"}));
  // Together they let a window call exactly the program's commands.
  std::set<std::string> served;
  // Both sides are sets, so a command that two permissions grant or two tables serve counts once.
  // Equality works in both directions: a served command without a permission fails, and so does a
  // permission for a command nobody serves.
  for (const CommandTable table : {desktop_commands(), capture_commands()})
    for (const auto& command : table) served.emplace(command.name);
  EXPECT_EQ(commands, served);
  // The command lists are vectors, so their order is part of what is checked here and in the next
  // expectation.
  EXPECT_EQ(program.at("desktop-editor").allowed_commands.front(), "desktop_status");
  EXPECT_EQ(program.at("desktop-capture").allowed_commands,
            (std::vector<std::string>{"desktop_capture_request", "desktop_capture_complete", "desktop_request"}));
}

TEST(FrontendFiles, PagesAndFilesByExactPath) {
  const FrontendFileProvider& files = context().frontend_provider;
  const auto page = files.load_file("/desktop.html");
  ASSERT_TRUE(page);
  const std::string html(page->begin(), page->end());
  EXPECT_NE(html.find("<html lang=\"ja\">"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("<title>ヴォルナケル ワールド制作</title>"), std::string::npos);
  EXPECT_TRUE(files.load_file("/capture.html"));
  // load_file() does no tidying: the leading slash, the case and the absence of a trailing slash
  // all have to match. serve() below accepts some of these same spellings.
  for (const char* missing : {"desktop.html", "/Desktop.html", "/index.html", "/schema", "/desktop.html/"}) {
    EXPECT_FALSE(files.load_file(missing)) << missing;
  }

  struct Case {
    const char* request;
    std::optional<std::string> key;
  };
  // serve() adds a leading slash or .html, drops a trailing slash, decodes %2F and reads a
  // backslash as a slash; "/desktop" thus reaches the key "/desktop.html". A folder or the bare
  // root yields nothing, so there is no index page to fall back on.
  const Case cases[] = {
      {"/desktop.html", "/desktop.html"}, {"desktop.html", "/desktop.html"}, {"/desktop", "/desktop.html"},
      {"/desktop.html/", "/desktop.html"}, {"/brand%2FLICENSE-lucide.txt", "/brand/LICENSE-lucide.txt"},
      {"/brand\\LICENSE-lucide.txt", "/brand/LICENSE-lucide.txt"}, {"/schema/world-document.json", "/schema/world-document.json"},
      {"/", std::nullopt}, {"/schema", std::nullopt}, {"/nothing.js", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto served = files.serve(c.request);
    EXPECT_EQ(served ? std::optional<std::string>(served->key) : std::nullopt, c.key) << c.request;
  }
}

TEST(FrontendFiles, EveryStreamIsBrotliWithA22BitWindowAndEveryScriptIsHashed) {
  const FrontendFileProvider& files = context().frontend_provider;
  std::set<std::string> script_hashes;
  std::size_t schemas = 0;
  for (const auto& [path, stored] : embedded_frontend_files().entries) {
    SCOPED_TRACE(std::string(path));
    ASSERT_FALSE(stored.empty());
    // A Brotli stream opens with its window size, and the low four bits 1011 (11) code a window of
    // 22 bits. The empty check above has to come first, as this reads byte 0.
    EXPECT_EQ(stored[0] & 0x0f, 11);
    const auto decoded = files.load_file(path);
    ASSERT_TRUE(decoded);
    const std::string text(decoded->begin(), decoded->end());
    if (path.starts_with("/schema/")) {
      ++schemas;
      auto schema = support::parse_json_text(text);
      ASSERT_TRUE(schema);
      EXPECT_EQ((*schema)["$schema"], "https://json-schema.org/draft/2020-12/schema");
      EXPECT_TRUE(text.ends_with("}\n"));
    }
    if (path.ends_with(".js")) {
      // The hash covers the decoded text, which is what a browser hashes, not the stored Brotli
      // bytes. The quotes belong to the source expression in the policy.
      support::Sha256 hash;
      hash.update(text);
      const auto digest = hash.finish();
      script_hashes.insert("'sha256-" +
                           support::base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32)) + "'");
    }
  }
  EXPECT_EQ(schemas, 39u);
  // The list does not depend on the page: even a schema path gets the hashes of all embedded
  // scripts. A script added without its hash, or a hash left over from a removed script, breaks
  // the equality.
  for (const char* page : {"/desktop.html", "/capture.html", "/schema/draft-ack.json"}) {
    std::set<std::string> listed;
    for (const auto& hash : files.page_csp_hashes(page)) {
      EXPECT_EQ(hash.kind, CspHashKind::script);
      // A SHA-256 digest of 32 bytes takes 44 characters of base64; with the 7 of "sha256-" and
      // two quotes that makes 53.
      EXPECT_EQ(hash.source.size(), 53u);
      listed.emplace(hash.source);
    }
    EXPECT_EQ(listed, script_hashes) << page;
  }
}

TEST(FrontendFiles, AStreamThatIsNotOneWholeStreamDecodesToNothing) {
  const auto files = embedded_frontend_files().entries;
  ASSERT_FALSE(files.empty());
  std::vector<unsigned char> stored(files[0].stored.begin(), files[0].stored.end());
  // The shortened copy is taken before the extra byte is appended, so the two cases stay apart:
  // one byte too few, then one byte too many. brotli_decode() refuses both, so trailing bytes are
  // not ignored.
  std::vector<unsigned char> cut(stored.begin(), stored.end() - 1);
  EXPECT_FALSE(brotli_decode(cut));
  stored.push_back(0);
  EXPECT_FALSE(brotli_decode(stored));
}

TEST(FrontendFiles, TheEffectExamplesAreEffectPackages) {
  struct Case {
    const char* path;
    const char* name;
    const char* renderer;
    std::size_t parameters;
  };
  const Case cases[] = {{"/effect-examples/screen-vignette.vkeffect", "受傷ビネット", "image", 0},
                        {"/effect-examples/screen-pulse.vkeffect", "ゆらぐ視界", "glsl", 2}};
  testing::TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto package = context().frontend_provider.load_file(c.path);
    ASSERT_TRUE(package);
    const auto summary = asset_validation::validate_effect_package(asset_validation::Bytes(package->data(), package->size()));
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ((*summary)["effect"]["name"], c.name);
    EXPECT_EQ((*summary)["effect"]["target"], "screen");
    EXPECT_EQ((*summary)["effect"]["renderer"], c.renderer);
    EXPECT_EQ((*summary)["effect"]["default_duration_ms"], 4000);
    EXPECT_EQ((*summary)["effect"]["parameters"].size(), c.parameters);
    // And the system's own ZIP tool reads the archive back whole.
    const auto file = temp.path() / "example.vkeffect";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before unzip opens it. The second round truncates and reuses the same name.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(package->data()),
                                                static_cast<std::streamsize>(package->size()));
    EXPECT_EQ(std::system(("unzip -tqq '" + file.string() + "'").c_str()), 0);
  }
}

TEST(FrontendFiles, IconsAndTheInteriorTemplate) {
  const FrontendFileProvider& files = context().frontend_provider;
  // A PNG's size and colour type, from its header.
  auto png = [&](std::string_view path) -> std::optional<std::array<std::uint32_t, 3>> {
    const auto bytes = files.load_file(path);
    // Byte 25 is the last one read, hence the minimum of 26. A file that is absent, short or
    // without the letters PNG gives nullopt, which equals none of the expected arrays.
    if (!bytes || bytes->size() < 26 || (*bytes)[1] != 'P' || (*bytes)[2] != 'N' || (*bytes)[3] != 'G') return std::nullopt;
    // PNG numbers are big-endian: the bytes 0, 0, 6, 0 at offset 16 give 6 << 8 = 1536. The first
    // byte is widened to 32 unsigned bits because shifting it by 24 as an int could overflow.
    auto be = [&](std::size_t at) {
      return (std::uint32_t((*bytes)[at]) << 24) | ((*bytes)[at + 1] << 16) | ((*bytes)[at + 2] << 8) | (*bytes)[at + 3];
    };
    return std::array<std::uint32_t, 3>{be(16), be(20), (*bytes)[25]};
  };
  // The third number is the PNG colour type: 2 is RGB without alpha, 6 is RGB with alpha.
  EXPECT_EQ(png("/interior-mapping-template.png"), (std::array<std::uint32_t, 3>{1536, 1024, 2}));
  EXPECT_EQ(png("/apple-touch-icon.png"), (std::array<std::uint32_t, 3>{180, 180, 6}));
  const auto ico = files.load_file("/favicon.ico");
  ASSERT_TRUE(ico);
  ASSERT_GT(ico->size(), 6u);
  // In an ICO header byte 2 is the low byte of the type, 1 for an icon, and byte 4 the low byte of
  // the image count, so the file holds six sizes or depths.
  EXPECT_EQ((*ico)[2], 1);
  EXPECT_EQ((*ico)[4], 6);
  const auto svg = files.load_file("/favicon.svg");
  ASSERT_TRUE(svg);
  EXPECT_TRUE(std::string(svg->begin(), svg->end()).starts_with("<svg"));
}

TEST(FrontendFiles, TheStandardAvatarAndItsMotionsPassTheUploadChecks) {
  // The pattern lists nine names, one model and eight motions, each followed by a hyphen and
  // exactly eight more characters. A file under another name fails the match below instead of
  // going unnoticed.
  const std::regex named(R"(/assets/(standard|idle|walk|run|jump|land|fall|crouch_idle|crouch_walk)-[0-9A-Za-z-]{8}\.vrma?)");
  std::set<std::string> found;
  for (const auto& [path, stored] : embedded_frontend_files().entries) {
    if (!path.ends_with(".vrm") && !path.ends_with(".vrma")) continue;
    SCOPED_TRACE(std::string(path));
    std::cmatch match;
    ASSERT_TRUE(std::regex_match(path.begin(), path.end(), match, named));
    // The optional "a" in the pattern would let a motion carry the model's ending; this ties
    // "standard" to .vrm and the other eight names to .vrma.
    EXPECT_EQ(match[1] == "standard", path.ends_with(".vrm"));
    found.insert(match[1]);
    const auto bytes = context().frontend_provider.load_file(path);
    ASSERT_TRUE(bytes);
    const auto summary = asset_validation::validate_asset_file(
        Json{{"kind", path.ends_with(".vrm") ? "avatar_model" : "avatar_motion"}},
        asset_validation::Bytes(bytes->data(), bytes->size()));
    ASSERT_TRUE(summary) << summary.error().message;
    if (path.ends_with(".vrm")) {
      EXPECT_EQ((*summary)["vrm_version"], "1.0");
    }
  }
  // Names go into a set, so a file embedded twice under different suffixes counts once and nine
  // means that none of the names is absent.
  EXPECT_EQ(found.size(), 9u);
}

TEST(PagePolicy, ScriptHashesJoinTheScriptSources) {
  // The hashes go to the end of script-src, in the order given and ahead of its semicolon, leaving
  // the other directives as they were. Without hashes the policy comes back unchanged.
  const std::vector<CspHashEntry> hashes = {{CspHashKind::script, "'sha256-a'"}, {CspHashKind::script, "'sha256-b'"}};
  EXPECT_EQ(page_content_security_policy("default-src 'self'; script-src 'self'; worker-src blob:", hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; worker-src blob:");
  EXPECT_EQ(page_content_security_policy(content_security_policy, {}), content_security_policy);
}

}  // namespace
}  // namespace vornakel::desktop
