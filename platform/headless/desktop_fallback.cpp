// Used when the shell is built without the desktop backend: the shell then runs with
// no window system at all, which is only good for checking start-up.
#include <cstdio>

#include "platform/headless/headless.hpp"

namespace mv::platform {

std::unique_ptr<Backend> make_desktop_backend() {
  std::fprintf(stderr, "marrowvale: built without the desktop backend; running without a window\n");
  return std::make_unique<headless::HeadlessBackend>();
}

}  // namespace mv::platform