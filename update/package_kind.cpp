#include "update/package_kind.hpp"

#include <array>

namespace mv::update {
namespace {

struct Code {
  std::string_view code;
  InstalledBy kind;
  std::string_view name;
};
constexpr std::array<Code, 5> kCodes{{
    {"DEB", InstalledBy::deb, "deb"},
    {"RPM", InstalledBy::rpm, "rpm"},
    {"APP", InstalledBy::appimage, "appimage"},
    {"MSI", InstalledBy::msi, "msi"},
    {"NSS", InstalledBy::nsis, "nsis"},
}};

static_assert(sizeof(MV_PACKAGE_KIND_PREFIX) - 1 + kPackageKindCodeLength ==
              kPackageKindMarkerLength);

}  // namespace

// Kept in its own section, marked used and read through a volatile access: the compiler
// must neither drop the bytes nor fold the reads into the build-time value, because the
// packaging step changes the file after linking.
extern "C" {
[[gnu::used, gnu::section(".mvpkind")]] volatile const char mv_package_kind_marker[28] =
    MV_PACKAGE_KIND_PREFIX "UNK";
}

std::string package_kind_marker() {
  std::string out;
  for (std::size_t i = 0; i < sizeof(mv_package_kind_marker) && mv_package_kind_marker[i] != '\0';
       ++i) {
    out.push_back(mv_package_kind_marker[i]);
  }
  return out;
}

std::optional<InstalledBy> installer_kind_from_marker(std::string_view marker) {
  if (marker.size() != kPackageKindMarkerLength) return std::nullopt;
  const auto code = marker.substr(kPackageKindMarkerLength - kPackageKindCodeLength);
  for (const auto& c : kCodes) {
    if (c.code == code) return c.kind;
  }
  return std::nullopt;
}

std::string_view installer_kind_name(std::optional<InstalledBy> kind) {
  if (kind) {
    for (const auto& c : kCodes) {
      if (c.kind == *kind) return c.name;
    }
  }
  return "unknown";
}

std::optional<std::optional<InstalledBy>> installer_kind_from_name(std::string_view name) {
  if (name == "unknown") return std::optional<InstalledBy>();
  for (const auto& c : kCodes) {
    if (c.name == name) return std::optional<InstalledBy>(c.kind);
  }
  return std::nullopt;
}

}  // namespace mv::update