#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mv::platform {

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

// True when the physical point (x, y) lies on `monitor`: its left and top edges belong to
// it, its right and bottom edges to the next one.
constexpr bool on_monitor(const MonitorInfo& monitor, double x, double y) {
  return x >= monitor.position.x && y >= monitor.position.y &&
         x < monitor.position.x + static_cast<double>(monitor.size.width) &&
         y < monitor.position.y + static_cast<double>(monitor.size.height);
}

// The first of `monitors` the physical point (x, y) lies on.
inline std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, double x,
                                             double y) {
  for (const auto& m : monitors)
    if (on_monitor(m, x, y)) return m;
  return std::nullopt;
}

enum class Theme { Light, Dark };

// RGBA pixels, row-major, 4 bytes per pixel.
struct Icon {
  std::uint32_t width = 0, height = 0;
  std::string rgba;
};

}  // namespace mv::platform