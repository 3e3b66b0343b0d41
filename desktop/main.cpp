/*
 * Parses the command line without the program name; a failure goes to stderr and sets the exit
 * code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/process_entry.hpp"

int main(int argc, char** argv) {
  // With argc 0 there is no name to skip.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto started = vornakel::desktop::parse_command_line(args);
  if (!started) {
    const std::string line = started.error().text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return started.error().exit_code;
  }
  return 0;
}
