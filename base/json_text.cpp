/*
 * Removes the JSON library's leading bracketed exception tag and returns the rest of the message
 * unchanged.
 */
#include "base/json_text.hpp"

namespace mv::json_text {

std::string untagged(std::string_view what) {
  if (what.starts_with("[json.exception")) {
    if (auto close = what.find("] "); close != std::string_view::npos)
      what.remove_prefix(close + 2);
  }
  return std::string(what);
}

}  // namespace mv::json_text
