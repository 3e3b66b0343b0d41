#pragma once
// An operating-system failure: errno and its text. Its display form matches how the system
// describes an error code: the system's message, " (os error N)".
#include <string>

namespace vornakel::support {

struct OsError {
  int code = 0;           // errno; 0 for a failure that has only a text
  std::string message;    // the full display text

  static OsError from_errno(int err);                 // strerror(err) + " (os error err)"
  static OsError from_text(std::string text);         // a failure without an errno
  const std::string& to_string() const { return message; }
};

}  // namespace vornakel::support
