#pragma once
// Error values shared by every subsystem. An Error carries the exact text the page or
// standard error will show; nothing else.
#include <expected>
#include <string>
#include <utility>

namespace mv {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  const std::string& what() const noexcept { return message; }
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

// "<system text> (os error <code>)" for an errno value.
Error os_error(int code);
// Same, for the calling thread's current errno.
Error last_os_error();

}  // namespace mv
