#pragma once
#include <cstdint>
#include <string>

namespace mv {

// Device pixels, not scaled by the display's scale factor.
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

enum class Theme { Light, Dark };

// RGBA pixels, row-major, 4 bytes per pixel.
struct Icon {
  std::uint32_t width = 0, height = 0;
  std::string rgba;
};

}  // namespace mv
