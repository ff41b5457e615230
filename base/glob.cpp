#include "base/glob.hpp"

#include <cstdint>
#include <optional>

namespace mv::glob {
namespace {

// One UTF-8 character starting at `i` (an invalid byte counts as one character), so that
// "?" and classes work on characters rather than bytes.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80           ? 1
                  : (b >> 5) == 0x6  ? 2
                  : (b >> 4) == 0xE  ? 3
                  : (b >> 3) == 0x1E ? 4
                                     : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (n == 1) return b;
  std::uint32_t cp = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

struct Char {
  std::uint32_t cp;
  std::size_t next;  // index after the character
};

Char read(std::string_view s, std::size_t i) {
  const std::size_t n = char_len(s, i);
  return {decode(s, i, n), i + n};
}

// Matches the class starting at pattern[p] == '[' against character c. Returns the index
// after the class, or nullopt when the class is not closed (then "[" is literal).
std::optional<std::size_t> match_class(std::string_view pat, std::size_t p, std::uint32_t c,
                                       bool& matched) {
  std::size_t i = p + 1;
  bool negate = false;
  if (i < pat.size() && (pat[i] == '!' || pat[i] == '^')) {
    negate = true;
    ++i;
  }
  matched = false;
  bool first = true;
  while (i < pat.size()) {
    if (pat[i] == ']' && !first) {
      if (negate) matched = !matched;
      return i + 1;
    }
    first = false;
    if (pat[i] == '\\' && i + 1 < pat.size()) ++i;
    Char lo = read(pat, i);
    i = lo.next;
    std::uint32_t hi = lo.cp;
    if (i + 1 < pat.size() && pat[i] == '-' && pat[i + 1] != ']') {
      ++i;
      if (pat[i] == '\\' && i + 1 < pat.size()) ++i;
      Char h = read(pat, i);
      i = h.next;
      hi = h.cp;
    }
    if (lo.cp <= c && c <= hi) matched = true;
  }
  return std::nullopt;
}

}  // namespace

// Iterative matcher: on a mismatch, retry from the most recent "*" with one more character
// swallowed. Only the last "*" needs remembering, which keeps the worst case polynomial.
bool matches(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star_p, star_t;
  while (t < text.size()) {
    bool advanced = false;
    if (p < pattern.size()) {
      const char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      const Char tc = read(text, t);
      if (pc == '?') {
        ++p;
        t = tc.next;
        advanced = true;
      } else if (pc == '[') {
        bool hit = false;
        if (auto end = match_class(pattern, p, tc.cp, hit)) {
          if (hit) {
            p = *end;
            t = tc.next;
            advanced = true;
          }
        } else if (text[t] == '[') {
          ++p;
          ++t;
          advanced = true;
        }
      } else {
        std::size_t q = p;
        if (pc == '\\' && p + 1 < pattern.size()) ++q;
        const Char want = read(pattern, q);
        if (want.cp == tc.cp && want.next - q == tc.next - t) {
          p = want.next;
          t = tc.next;
          advanced = true;
        }
      }
    }
    if (advanced) continue;
    if (!star_p) return false;
    p = *star_p;
    t = read(text, *star_t).next;
    star_t = t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace mv::glob
