/*
 * Parses and prints RFC 3339 date-times. A small Scanner walks the text left to right, reading
 * fixed-width digit fields and single separator characters, and each failure returns a short
 * reason. DateTime::parse chains those steps in format order, then reads an optional fraction and
 * the zone, and checks calendar ranges only after the whole text has been consumed. to_string
 * writes the canonical form back, leaving out a zero fraction and writing a zero offset as Z.
 */
#include "base/rfc3339.hpp"

#include <cstdio>

namespace mv {
namespace {

// Cursor over the text that never moves backwards; its two readers return the exact reason strings
// that parse passes on.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Exactly `n` digits.
  Result<int> digits(int n) {
    // Accumulates exactly n digits; a short field or a non-digit fails. With n at most four the
    // value always fits in an int.
    int v = 0;
    for (int k = 0; k < n; ++k) {
      if (i_ == s_.size()) return fail("premature end of input");
      const char c = s_[i_];
      if (c < '0' || c > '9') return fail("input contains invalid characters");
      v = v * 10 + (c - '0');
      ++i_;
    }
    return v;
  }

  // Accepts one character equal to any of up to three alternatives; an alternative left at 0 is
  // unused.
  Result<void> literal(char a, char b = 0, char c = 0) {
    if (i_ == s_.size()) return fail("premature end of input");
    const char x = s_[i_];
    if (x != a && (b == 0 || x != b) && (c == 0 || x != c))
      return fail("input contains invalid characters");
    ++i_;
    return {};
  }

  bool at_end() const { return i_ == s_.size(); }
  // Precondition: not at_end(); parse checks at_end() before every peek.
  char peek() const { return s_[i_]; }
  void skip() { ++i_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Requires a month from 1 to 12; parse tests the month range first, and the || short-circuits
  // before this is called with a bad month.
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Result<DateTime> DateTime::parse(std::string_view text) {
  Scanner s(text);
  DateTime d;
  // Each step either yields its value or ends the parse with the scanner's reason.
#define MV_TRY(target, expr)                                \
  do {                                                      \
    auto r_ = (expr);                                       \
    if (!r_) return std::unexpected(std::move(r_.error())); \
    target = *r_;                                           \
  } while (0)
// The same early return, for steps that yield no value, such as separators.
#define MV_EXPECT(expr)                                     \
  do {                                                      \
    auto r_ = (expr);                                       \
    if (!r_) return std::unexpected(std::move(r_.error())); \
  } while (0)

  MV_TRY(d.year, s.digits(4));
  MV_EXPECT(s.literal('-'));
  MV_TRY(d.month, s.digits(2));
  MV_EXPECT(s.literal('-'));
  MV_TRY(d.day, s.digits(2));
  MV_EXPECT(s.literal('T', 't', ' '));
  MV_TRY(d.hour, s.digits(2));
  MV_EXPECT(s.literal(':'));
  MV_TRY(d.minute, s.digits(2));
  MV_EXPECT(s.literal(':'));
  MV_TRY(d.second, s.digits(2));

  // The fraction is optional, but a dot must be followed by at least one digit.
  if (!s.at_end() && s.peek() == '.') {
    s.skip();
    int count = 0;
    while (!s.at_end() && s.peek() >= '0' && s.peek() <= '9') {
      // Digits past nanoseconds cannot be represented and are dropped.
      if (count < 9) d.nanosecond = d.nanosecond * 10 + static_cast<std::uint32_t>(s.peek() - '0');
      ++count;
      s.skip();
    }
    // A dot with no digit is premature at the end of the text, otherwise an invalid character.
    if (count == 0)
      return fail(s.at_end() ? "premature end of input" : "input contains invalid characters");
    // Scales a short fraction up to nanoseconds: ".5" has count 1 and becomes 500000000, while
    // ".1234567891" keeps 123456789.
    for (int k = count; k < 9; ++k) d.nanosecond *= 10;
  }

  // A zone designator is required; text ending after the seconds or the fraction fails here.
  if (s.at_end()) return fail("premature end of input");
  const char zone = s.peek();
  if (zone == 'Z' || zone == 'z') {
    s.skip();
  } else if (zone == '+' || zone == '-') {
    s.skip();
    int oh = 0, om = 0;
    MV_TRY(oh, s.digits(2));
    MV_EXPECT(s.literal(':'));
    MV_TRY(om, s.digits(2));
    // Offsets up to 23:59 either way are accepted; "+05:30" becomes 330 and "-05:30" becomes -330.
    if (oh > 23 || om > 59) return fail("input is out of range");
    d.offset_minutes = (zone == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return fail("input contains invalid characters");
  }
#undef MV_TRY
#undef MV_EXPECT
  // Ranges are checked only after the whole text is read, so "2023-02-30T00:00:00Zx" reports
  // trailing input rather than a range error.
  if (!s.at_end()) return fail("trailing input");

  // Second 60 is a leap second, which the format allows.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) ||
      d.hour > 23 || d.minute > 59 || d.second > 60)
    return fail("input is out of range");
  return d;
}

std::string DateTime::to_string() const {
  char buf[64];
  // The four-digit year padding matches the parser; a year outside 0 to 9999 set directly prints
  // more digits or a sign, which parse would not read back.
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                        minute, second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanosecond != 0) {
    // Nine zero-padded digits with trailing zeros trimmed: 500000000 gives ".5". The trim loop
    // stops because a non-zero value has a non-zero digit.
    n = std::snprintf(buf, sizeof buf, ".%09u", static_cast<unsigned>(nanosecond));
    std::string frac(buf, static_cast<std::size_t>(n));
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  // A zero offset always prints as Z, so "+00:00" and "-00:00" both come back as Z after a parse.
  if (offset_minutes == 0) {
    out += 'Z';
  } else {
    // Works on the magnitude and prints the sign separately, so -330 gives "-05:30".
    const int m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+', m / 60,
                      m % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace mv
