#pragma once
// Release packages for the update tests: a minisign key pair made for the run and files
// signed with it by Debian's minisign, and the bytes the web service stand-in serves.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "authoring/tests/fake_service.hpp"

namespace vornakel::desktop::testing {

namespace fs = std::filesystem;
using authoring::testing::read_text_file;
using authoring::testing::run_quiet;

// A minisign key pair made for the run, and packages signed with it by Debian's minisign.
struct SigningKey {
  fs::path secret, public_file;
  std::string public_line;

  static SigningKey make(const fs::path& folder, const std::string& name) {
    SigningKey key{folder / (name + ".sec"), folder / (name + ".pub"), ""};
    EXPECT_TRUE(run_quiet("minisign -G -W -f -p " + key.public_file.string() + " -s " + key.secret.string()));
    std::istringstream lines(read_text_file(key.public_file));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) key.public_line = line;
    return key;
  }
  // The signature file text of `file`; `legacy` signs the file itself, not its hash.
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path out = file.string() + ".minisig";
    EXPECT_TRUE(run_quiet("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret.string() + " -m " +
                          file.string() + " -x " + out.string() + " -t '" + trusted_comment + "'"));
    return read_text_file(out);
  }
};

// The bytes the web service stand-in sends for a reply with `bytes: n`.
inline std::string served_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(((i % 65536) * 31 + 7) & 0xff);
  return bytes;
}

}  // namespace vornakel::desktop::testing
