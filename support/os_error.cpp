#include "support/os_error.hpp"

#include <cstring>

namespace vornakel::support {

OsError OsError::from_errno(int err) {
  // The GNU strerror_r is thread-safe and returns the text (it may ignore the buffer).
  char buffer[256];
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  std::string message = text ? text : "Unknown error";
  message += " (os error ";
  message += std::to_string(err);
  message += ')';
  return OsError{err, std::move(message)};
}

OsError OsError::from_text(std::string text) { return OsError{0, std::move(text)}; }

}  // namespace vornakel::support
