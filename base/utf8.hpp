#pragma once
// UTF-8 helpers shared by the URL parser, the bridge and the updater.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mv::utf8 {

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF) to `out`.
inline void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). At `i`:
// the length of the well-formed sequence starting there, else 0 and `prefix` set to how
// many bytes form its longest valid beginning (at least 1) — the stretch a decoder
// replaces with one U+FFFD.
inline std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t* prefix = nullptr) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  }
  std::size_t j = i + 1;
  bool ok = need > 0;
  for (std::size_t k = 0; ok && k < need; ++k, ++j) {
    if (j >= s.size()) {
      ok = false;
      break;
    }
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xBF)) {
      ok = false;
      break;
    }
  }
  if (ok) return need + 1;
  if (prefix) *prefix = j > i + 1 ? j - i : 1;
  return 0;
}

inline bool is_valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Decodes the code point at `i` and moves past it; false on ill-formed input.
inline bool next(std::string_view s, std::size_t& i, char32_t& out) {
  std::size_t n = sequence_at(s, i);
  if (n == 0) return false;
  const auto b0 = static_cast<unsigned char>(s[i]);
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  out = c;
  i += n;
  return true;
}

// Text as a decoder reads bytes: each maximal ill-formed subsequence becomes U+FFFD.
inline std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad = 1;
    std::size_t n = sequence_at(s, i, &bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

}  // namespace mv::utf8
