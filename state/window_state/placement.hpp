#pragma once
// Window placement records and the window-state file format.
#include <cstdint>
#include <map>
#include <string>

#include "base/error.hpp"

namespace mv::state {

// Which aspects of a window an operation touches.
enum PlacementAspects : std::uint32_t {
  kSize = 1,
  kPosition = 2,
  kMaximized = 4,
  kVisible = 8,
  kDecorations = 16,
  kFullscreen = 32,
  kAllAspects = 63,
};

struct WindowPlacement {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0;
  std::int32_t prev_x = 0, prev_y = 0;
  bool maximized = false, visible = true, decorated = true, fullscreen = false;

  bool operator==(const WindowPlacement&) const = default;
  bool is_default() const { return *this == WindowPlacement{}; }
};

using PlacementTable = std::map<std::string, WindowPlacement>;

// Reads the file's text. Any deviation from the format (missing or repeated key,
// number out of range, text after the top-level object) rejects the whole text.
Result<PlacementTable> parse_placement_table(std::string_view text);
// Two-space indentation, fields in their fixed order, no final newline; "{}" when empty.
std::string serialize_placement_table(const PlacementTable& table);

}  // namespace mv::state