/*
 * Holds small text checks and decoders: a visible-ASCII test, percent decoding that repairs
 * invalid UTF-8 only after every escape is decoded, and a media type parser. The parser checks the
 * token syntax of the type, the subtype and each parameter, then returns the lower-cased
 * type/subtype.
 */
#include "bridge/text.hpp"

#include <cctype>

#include "base/utf8.hpp"

namespace mv::bridge {

// An empty text counts as visible; DEL and every control character except tab do not.
bool is_visible_ascii(std::string_view text) {
  for (char c : text)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  return true;
}

std::string utf8_lossy(std::string_view s) { return utf8::sanitize(s); }

std::string percent_decode_lossy(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be present and valid: "%41" becomes A, while "%4" or "%zz" stay as
    // written. A "+" is left as it is.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  // Sanitizing the whole result lets an escaped multi-byte sequence such as "%C3%A9" combine into
  // one character.
  return utf8_lossy(bytes);
}

std::optional<std::string> media_type_essence(std::string_view text) {
  auto is_token = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  // Example: ' Text/HTML; charset="utf-8"' yields "text/html". A second slash in the head fails
  // the token check.
  std::string_view s = trim(text);
  const auto semi = s.find(';');
  std::string_view head = trim(s.substr(0, semi));
  const auto slash = head.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = head.substr(0, slash), subtype = head.substr(slash + 1);
  if (type.empty() || subtype.empty()) return std::nullopt;
  for (char c : type)
    if (!is_token(c)) return std::nullopt;
  for (char c : subtype)
    if (!is_token(c)) return std::nullopt;
  // Parameters: name=value pairs; a value may be a quoted string.
  if (semi != std::string_view::npos) {
    std::string_view params = s.substr(semi + 1);
    while (!params.empty()) {
      params = trim(params);
      // A trailing ";" or a blank parameter list is accepted, as in "text/plain;".
      if (params.empty()) break;
      const auto eq = params.find('=');
      if (eq == std::string_view::npos || eq == 0) return std::nullopt;
      for (char c : params.substr(0, eq))
        if (!is_token(c)) return std::nullopt;
      params.remove_prefix(eq + 1);
      if (!params.empty() && params.front() == '"') {
        std::size_t i = 1;
        // A backslash skips the next character, so an escaped quote does not end the string; an
        // unterminated string fails.
        for (; i < params.size() && params[i] != '"'; ++i)
          if (params[i] == '\\') ++i;
        if (i >= params.size()) return std::nullopt;
        params.remove_prefix(i + 1);
        params = trim(params);
        // After a quoted value, only a ';' may follow.
        if (!params.empty() && params.front() != ';') return std::nullopt;
      } else {
        const auto end = params.find(';');
        std::string_view value = trim(params.substr(0, end));
        if (value.empty()) return std::nullopt;
        for (char c : value)
          if (!is_token(c)) return std::nullopt;
        params = end == std::string_view::npos ? std::string_view() : params.substr(end);
      }
      if (!params.empty() && params.front() == ';') params.remove_prefix(1);
    }
  }
  // Parameters are checked but dropped; only the head is returned.
  std::string essence(head);
  for (char& c : essence) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return essence;
}

}  // namespace mv::bridge
