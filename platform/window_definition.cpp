#include "platform/window_definition.hpp"

#include <cctype>

namespace mv::platform {

bool WindowDefinition::url_is_external() const {
  // An external URL starts with a scheme followed by ':'; anything else is a path on
  // the shell's own origin.
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 &&
               (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace mv::platform