#pragma once
// RFC 3339 date-times.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace mv {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC

  // Parses "YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)"; "t"/"z" and a space
  // separator are accepted as RFC 3339 allows. The error text is a short reason
  // suitable after "invalid value for `pub_date`: ".
  static Result<DateTime> parse(std::string_view text);

  // Fraction only when non-zero (nine digits, trailing zeros removed); "Z" for a zero
  // offset, else "+HH:MM"/"-HH:MM".
  std::string to_string() const;

  bool operator==(const DateTime&) const = default;
};

}  // namespace mv
