#pragma once
// SemVer 2.0.0.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mv {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers
  std::vector<std::string> build;  // dot-separated build identifiers

  // Strict SemVer 2.0.0 text; failures carry a clear message.
  static Result<SemVer> parse(std::string_view text);
  // Removes every leading "v" before parsing ("vv1.2.0" is 1.2.0).
  static Result<SemVer> parse_lenient_v(std::string_view text);

  std::string to_string() const;  // canonical text

  // Precedence of SemVer 2.0.0 section 11 (build metadata ignored).
  std::strong_ordering precedence(const SemVer& other) const;
  // Precedence, then build metadata as a tie-break: numeric identifiers compare by
  // value then by length, numeric sorts below alphanumeric, others in ASCII order,
  // more identifiers is higher, no build metadata is lowest.
  std::strong_ordering total_order(const SemVer& other) const;
  // True when the two versions differ in any part, build metadata included.
  bool differs(const SemVer& other) const { return *this != other; }

  bool operator==(const SemVer&) const = default;
};

}  // namespace mv
