/*
 * Parses, prints and orders semantic versions. A private Reader walks the text once: the three
 * numbers with their dots, then dot-separated pre-release identifiers after "-" and build
 * identifiers after "+", with each failure naming the part being read and the character found.
 * parse drives the Reader in that fixed order and rejects anything left over. precedence compares
 * the numbers, then the pre-release identifiers field by field; total_order breaks its ties with
 * the build identifiers, using the same numeric-versus-text rules plus an extra step for leading
 * zeros.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <tuple>

namespace mv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Identifier characters are ASCII letters, digits and hyphen; anything else ends an identifier.
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// False for an empty string, so an empty identifier never counts as numeric.
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// Printable ASCII is shown in single quotes. Control bytes, DEL and every byte of a multi-byte
// character are shown as two lower-case hex digits, so a newline appears as byte 0x0a.
std::string quote(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
    constexpr char hex[] = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
  }
  return std::string("'") + c + "'";
}

// Cursor over the version text. Each method consumes what it accepts and leaves the position just
// past it, so calls must follow the order of the grammar.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Reads a run of decimal digits as an unsigned 64-bit value; `what` names the field in every
  // failure message.
  Result<std::uint64_t> number(const char* what) {
    const std::size_t start = i_;
    if (i_ == s_.size()) return fail(std::string("unexpected end of input while parsing ") + what);
    if (!is_digit(s_[i_]))
      return fail("unexpected character " + quote(s_[i_]) + " while parsing " + what);
    std::uint64_t v = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      const auto d = static_cast<std::uint64_t>(s_[i_] - '0');
      // Refuses a digit before multiplying, since v * 10 + d fits exactly when v <= (max - d) /
      // 10. For 18446744073709551616 the last digit 6 gives (max - 6) / 10 = 1844674407370955160,
      // which the running value 1844674407370955161 exceeds.
      if (v > (UINT64_MAX - d) / 10)
        return fail(std::string("value of ") + what + " exceeds 18446744073709551615");
      v = v * 10 + d;
      ++i_;
    }
    // Leading zeros are checked only after the whole run is read, so "0" passes, "01" fails here,
    // and an overlong run reports overflow first.
    if (i_ - start > 1 && s_[start] == '0')
      return fail(std::string("invalid leading zero in ") + what);
    return v;
  }

  // Consumes the dot that must follow a version number; `after` names that number in the message.
  Result<void> expect_dot(const char* after) {
    if (i_ == s_.size()) return fail(std::string("unexpected end of input after ") + after);
    if (s_[i_] != '.') return fail("unexpected character " + quote(s_[i_]) + " after " + after);
    ++i_;
    return {};
  }

  // Dot-separated identifiers. Pre-release numbers may not carry
  // leading zeros; build identifiers may.
  Result<std::vector<std::string>> identifiers(bool pre) {
    const char* what = pre ? "pre-release identifier" : "build metadata";
    // Pre-release identifiers end at "+", where build metadata starts; build metadata runs to the
    // end.
    auto at_stop = [&] { return i_ == s_.size() || (pre && s_[i_] == '+'); };
    std::vector<std::string> out;
    for (;;) {
      const std::size_t start = i_;
      while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
      std::string_view id = s_.substr(start, i_ - start);
      // An empty segment arises at the end of the text, before "+" in a pre-release, or at a
      // doubled dot, as in "1.0.0-" or "1.0.0-a..b"; any other character there is reported as
      // unexpected.
      if (id.empty()) {
        if (at_stop() || s_[i_] == '.')
          return fail(std::string("empty identifier segment in ") + what);
        return fail("unexpected character " + quote(s_[i_]) + " in " + what);
      }
      // Only all-digit identifiers are numeric, so "01" fails while "0a" and "0" are accepted.
      if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
        return fail("invalid leading zero in pre-release identifier");
      out.emplace_back(id);
      // A dot always demands another identifier, so a trailing dot fails on the next pass as an
      // empty segment.
      if (i_ < s_.size() && s_[i_] == '.') {
        ++i_;
        continue;
      }
      // Stops at the end, or at "+" for pre-release identifiers, leaving the "+" for the caller to
      // consume.
      if (at_stop()) return out;
      return fail("unexpected character " + quote(s_[i_]) + " in " + what);
    }
  }

  bool at_end() const { return i_ == s_.size(); }
  char peek() const { return s_[i_]; }
  void skip() { ++i_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Numeric identifiers are unbounded in length; compare them without converting.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Without leading zeros, a longer digit string is the larger number, and digit strings of equal
  // length order the same as text. parse refuses leading zeros in pre-release numbers, and build
  // numbers are stripped first, so this holds for both callers.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Keeps at least one character, so "007" becomes "7" and "000" becomes "0".
std::string_view strip_zeros(std::string_view s) {
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  return s;
}

// Byte-wise comparison, which for the permitted identifier characters is ASCII order.
std::strong_ordering compare_text(std::string_view a, std::string_view b) {
  return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  // Empty text gets its own message instead of the major-number error.
  if (text.empty()) return fail("empty string, expected a semver version");
  Reader r(text);
  SemVer v;
  auto major = r.number("major version number");
  if (!major) return std::unexpected(major.error());
  if (auto d = r.expect_dot("major version number"); !d) return std::unexpected(d.error());
  auto minor = r.number("minor version number");
  if (!minor) return std::unexpected(minor.error());
  if (auto d = r.expect_dot("minor version number"); !d) return std::unexpected(d.error());
  auto patch = r.number("patch version number");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // Pre-release identifiers must come before build metadata, so in "1.0.0+b-c" the text "b-c" is
  // read as one build identifier.
  if (!r.at_end() && r.peek() == '-') {
    r.skip();
    auto pre = r.identifiers(true);
    if (!pre) return std::unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (!r.at_end() && r.peek() == '+') {
    r.skip();
    auto build = r.identifiers(false);
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
  }
  // Any other character after the patch number is refused here; "1.2.3 " reports the space.
  if (!r.at_end())
    return fail("unexpected character " + quote(r.peek()) + " after patch version number");
  return v;
}

// Only lower-case "v" is removed, so "V1.0.0" still fails.
Result<SemVer> SemVer::parse_lenient_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return parse(text);
}

std::string SemVer::to_string() const {
  // Identifiers are written back joined as parsed, so a parsed "1.2.3-rc.1+b.7" prints as the same
  // text.
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) (s += i == 0 ? '-' : '.') += pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) (s += i == 0 ? '+' : '.') += build[i];
  return s;
}

std::strong_ordering SemVer::precedence(const SemVer& other) const {
  // Major, minor and patch decide first, compared numerically as a tuple.
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
      c != 0)
    return c;
  // A version without pre-release identifiers ranks above every pre-release of it.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  // Identifiers are compared pairwise up to the shorter list; the first difference decides.
  for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
    const bool an = all_digits(pre[i]), bn = all_digits(other.pre[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    // Numeric identifiers rank below alphanumeric ones, so "1.0.0-1" precedes "1.0.0-a".
    if (an && bn)
      c = compare_numeric(pre[i], other.pre[i]);
    else if (an != bn)
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    else
      c = compare_text(pre[i], other.pre[i]);
    if (c != 0) return c;
  }
  // When one list is a prefix of the other, the longer list ranks higher: "1.0.0-alpha" precedes
  // "1.0.0-alpha.1".
  return pre.size() <=> other.pre.size();
}

// Versions of equal precedence fall through to the build identifiers, which are compared pairwise
// like pre-release identifiers.
std::strong_ordering SemVer::total_order(const SemVer& other) const {
  if (auto c = precedence(other); c != 0) return c;
  for (std::size_t i = 0; i < build.size() && i < other.build.size(); ++i) {
    const std::string& a = build[i];
    const std::string& b = other.build[i];
    const bool an = all_digits(a), bn = all_digits(b);
    std::strong_ordering c = std::strong_ordering::equal;
    if (an && bn) {
      // Build numbers may carry leading zeros, so their values are compared after stripping them.
      // "01" and "1" compare equal here, and the length step below then decides.
      c = compare_numeric(strip_zeros(a), strip_zeros(b));
      // Same value: the shorter spelling ("1" before "01") ranks lower.
      if (c == 0) c = a.size() <=> b.size();
    } else if (an != bn) {
      c = an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = compare_text(a, b);
    }
    if (c != 0) return c;
  }
  // When one build list is a prefix of the other, the longer list ranks higher, so having no build
  // metadata at all ranks lowest.
  return build.size() <=> other.build.size();
}

}  // namespace mv
