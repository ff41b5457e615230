#include "app/settings.hpp"

namespace mv::app {

// A linear search: the first definition with a matching label wins, and null means none matched.
const platform::WindowDefinition* ShellSettings::find_window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace mv::app
