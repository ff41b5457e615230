#pragma once
// How this copy of the shell was installed, as recorded by the packaging step.
#include <optional>
#include <string>
#include <string_view>

namespace mv::update {

// How this copy of the shell was installed.
enum class InstalledBy { deb, rpm, appimage, msi, nsis };

// The marker is this prefix followed by a three-letter code, 27 characters in all. The
// packaging step finds the prefix in the executable and overwrites the code in place.
// Nothing else in the shell may spell the prefix, so that it occurs exactly once.
#define MV_PACKAGE_KIND_PREFIX "MV-PACKAGE-KIND-MARKER::"
inline constexpr std::size_t kPackageKindMarkerLength = 27;
inline constexpr std::size_t kPackageKindCodeLength = 3;

// Maps a marker text to its installer kind: "...DEB" → deb, "...NSS" → nsis, and so on;
// any other code or a text that is not 27 characters long is unknown.
std::optional<InstalledBy> installer_kind_from_marker(std::string_view marker);

// The marker compiled into this executable, as it reads now.
std::string package_kind_marker();
inline std::optional<InstalledBy> installed_kind() {
  return installer_kind_from_marker(package_kind_marker());
}

// "deb", "rpm", "appimage", "msi", "nsis"; "unknown" for none.
std::string_view installer_kind_name(std::optional<InstalledBy> kind);
// The reverse, for tools: "nsis" → nsis; "unknown" → nullopt; other texts fail.
std::optional<std::optional<InstalledBy>> installer_kind_from_name(std::string_view name);

}  // namespace mv::update