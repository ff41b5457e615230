/*
 * Builds Error values from errno codes, pairing the system's message text with the numeric code.
 */
#include "base/error.hpp"

#include <cerrno>
#include <system_error>

namespace mv {

Error os_error(int code) {
  return Error(std::generic_category().message(code) + " (os error " + std::to_string(code) + ")");
}

Error last_os_error() { return os_error(errno); }

}  // namespace mv
