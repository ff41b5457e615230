/*
 * Tests how a package-kind marker, MV_PACKAGE_KIND_PREFIX followed by a three-letter code, maps to
 * an installer kind and its name. It also checks that the built test binary carries a marker of
 * the declared length that names no kind, and that kind names turn back into the same kinds.
 */
#include "update/package_kind.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(PackageKindMarker, CodesMapToInstallerKinds) {
  const std::string prefix = MV_PACKAGE_KIND_PREFIX;
  struct Case {
    std::string marker;
    std::string_view kind;
  };
  // Only an exact upper-case code of exactly three letters after the prefix matches; lower case,
  // an extra or missing letter, and the empty string all give "unknown".
  const Case cases[] = {
      {prefix + "DEB", "deb"},      {prefix + "RPM", "rpm"},
      {prefix + "APP", "appimage"}, {prefix + "MSI", "msi"},
      {prefix + "NSS", "nsis"},     {prefix + "UNK", "unknown"},
      {prefix + "nss", "unknown"},  {prefix + "NSSX", "unknown"},
      {prefix + "NS", "unknown"},   {"", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update::installer_kind_name(update::installer_kind_from_marker(c.marker)), c.kind)
        << c.marker;
  }
}

TEST(PackageKindMarker, UnpackagedBuildIsUnknown) {
  // The marker always has the declared length, yet this binary's marker maps to no kind, so
  // installed_kind is nullopt.
  EXPECT_EQ(update::package_kind_marker().size(), update::kPackageKindMarkerLength);
  EXPECT_EQ(update::installed_kind(), std::nullopt);
}

TEST(PackageKindMarker, KindNamesRoundTrip) {
  for (auto kind :
       {update::InstalledBy::deb, update::InstalledBy::rpm, update::InstalledBy::appimage,
        update::InstalledBy::msi, update::InstalledBy::nsis}) {
    auto named = update::installer_kind_from_name(update::installer_kind_name(kind));
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, kind);
  }
  // "unknown" is a recognised name and yields a present result holding nullopt, whereas an
  // unrecognised name such as "exe" yields no result at all.
  auto unknown = update::installer_kind_from_name("unknown");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, std::nullopt);
  EXPECT_EQ(update::installer_kind_from_name("exe"), std::nullopt);
}

}  // namespace
}  // namespace mv
