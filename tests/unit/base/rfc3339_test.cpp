#include "base/rfc3339.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Rfc3339, ReprintsInTheUpdateForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"2024-05-01T12:00:00.000+00:00", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00.50-03:30", "2024-05-01T12:00:00.5-03:30"},
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01t12:00:00z", "2024-05-01T12:00:00Z"},
      {"2024-05-01 12:00:00+01:00", "2024-05-01T12:00:00+01:00"},
      {"2024-05-01T12:00:00-00:00", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00.123456789+05:45", "2024-05-01T12:00:00.123456789+05:45"},
      {"2024-05-01T12:00:00.1234567891234Z",
       "2024-05-01T12:00:00.123456789Z"},  // beyond nanoseconds dropped
      {"2024-05-01T12:00:00.000000001Z", "2024-05-01T12:00:00.000000001Z"},
      {"2024-05-01T12:00:00.000000000999Z", "2024-05-01T12:00:00Z"},
      {"2024-02-29T23:59:60Z", "2024-02-29T23:59:60Z"},
      {"0000-01-01T00:00:00+23:59", "0000-01-01T00:00:00+23:59"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
  };
  for (const auto& [in, out] : cases) {
    auto d = mv::DateTime::parse(in);
    ASSERT_TRUE(d.has_value()) << in << ": " << d.error().message;
    EXPECT_EQ(d->to_string(), out) << in;
  }
}

TEST(Rfc3339, KeepsFieldsAndOffset) {
  auto d = mv::DateTime::parse("2024-05-01T12:34:56.50-03:30").value();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 5);
  EXPECT_EQ(d.day, 1);
  EXPECT_EQ(d.hour, 12);
  EXPECT_EQ(d.minute, 34);
  EXPECT_EQ(d.second, 56);
  EXPECT_EQ(d.nanosecond, 500000000u);
  EXPECT_EQ(d.offset_minutes, -210);
}

TEST(Rfc3339, RejectsWithReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "premature end of input"},
      {"2024-05-01", "premature end of input"},
      {"2024-05-01T12:00:00", "premature end of input"},
      {"2024-05-01T12:00:00.", "premature end of input"},
      {"2024-05-01T12:00:00.Z", "input contains invalid characters"},
      {"2024-05-01T12:00", "premature end of input"},
      {"2024-5-01T12:00:00Z", "input contains invalid characters"},
      {"2024/05/01T12:00:00Z", "input contains invalid characters"},
      {"2024-05-01X12:00:00Z", "input contains invalid characters"},
      {"2024-05-01T12:00:00+0100", "input contains invalid characters"},
      {"2024-05-01T12:00:00+01", "premature end of input"},
      {"2024-05-01T12:00:00 Z", "input contains invalid characters"},
      {"2024-05-01T12:00:00ZZ", "trailing input"},
      {"2024-05-01T12:00:00Z ", "trailing input"},
      {" 2024-05-01T12:00:00Z", "input contains invalid characters"},
      {"2024-13-01T12:00:00Z", "input is out of range"},
      {"2024-00-01T12:00:00Z", "input is out of range"},
      {"2023-02-29T12:00:00Z", "input is out of range"},
      {"1900-02-29T12:00:00Z", "input is out of range"},
      {"2024-04-31T12:00:00Z", "input is out of range"},
      {"2024-05-01T24:00:00Z", "input is out of range"},
      {"2024-05-01T12:60:00Z", "input is out of range"},
      {"2024-05-01T12:00:61Z", "input is out of range"},
      {"2024-05-01T12:00:00+24:00", "input is out of range"},
      {"2024-05-01T12:00:00+01:60", "input is out of range"},
  };
  for (const auto& [in, msg] : cases) {
    auto d = mv::DateTime::parse(in);
    ASSERT_FALSE(d.has_value()) << in;
    EXPECT_EQ(d.error().message, msg) << in;
  }
}

}  // namespace
