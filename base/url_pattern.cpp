/*
 * Compiles URL pattern text into per-component lists of parts and tests parsed URLs against them.
 * split reads the text into up to eight component strings: find_stop ends each component at its
 * first unescaped stop character, and find_separator finds "@" and ":" inside the authority. parse
 * turns each component's text, or "*" when none was given, into Literal, Any and Segment parts,
 * refuses unsupported syntax, and empties a port equal to the scheme's default.
 * UrlPattern::matches takes the same eight components from a Url and needs every ComponentPattern
 * to accept its value.
 */
#include "base/url_pattern.hpp"

#include <optional>

namespace mv {

namespace {

// Characters that may begin a group name after ":"; a ":" followed by anything else is plain text.
bool name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Compared as text against a port literal in parse; an empty result, as for "file", never equals a
// literal that holds digits.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

// Where the pattern text stops being one component: the first of `stops` that is not
// escaped. A "?" right after a wildcard or a group would be the standard's "optional"
// modifier, not the start of the search, and is refused rather than guessed at.
Result<std::size_t> find_stop(std::string_view s, std::size_t from, std::string_view stops) {
  // True only right after "*" or ":name", the one place where a "?" would be a modifier.
  bool after_group = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      // Skips the escaped character so it can neither stop the component nor open a group, and
      // resets after_group because "\*" is a literal.
      ++i;
      after_group = false;
      continue;
    }
    if (c == '?' && after_group)
      return fail("modifiers after a wildcard or group (\"?\", \"+\", \"*\") are not supported");
    if (stops.find(c) != std::string_view::npos) return i;
    if (c == '*') {
      after_group = true;
    } else if (c == ':' && i + 1 < s.size() && name_start(s[i + 1])) {
      while (i + 1 < s.size() && name_char(s[i + 1])) ++i;
      after_group = true;
    } else {
      after_group = false;
    }
  }
  // No stop was found, so the component runs to the end of the text.
  return s.size();
}

// The first unescaped `c` in `s` that does not start a named group; npos when none.
std::size_t find_separator(std::string_view s, char c, bool last = false) {
  std::size_t found = std::string_view::npos;
  // Counts the "[" depth so that the colons of an IPv6 literal are not taken as separators: in
  // "[::1]:8080" the only ':' found is the one at index 5, before "8080".
  int brackets = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '[') ++brackets;
    if (s[i] == ']' && brackets > 0) --brackets;
    if (s[i] != c || brackets > 0) continue;
    if (c == ':' && i + 1 < s.size() && name_start(s[i + 1])) continue;
    found = i;
    // With `last` set, scanning goes on so that the final match wins: "a@b@host" splits into
    // identity "a@b" and host "host".
    if (!last) break;
  }
  return found;
}

using Given = std::array<std::optional<std::string>, UrlPattern::kComponents>;

// Splits the pattern text the way the standard's constructor string is read.
Result<Given> split(std::string_view s) {
  Given g;
  // Protocol: text before the first ":" that does not start a named group.
  std::size_t colon = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == ':' && i + 1 < s.size() && name_start(s[i + 1])) {
      while (i + 1 < s.size() && name_char(s[i + 1])) ++i;
      continue;
    }
    if (c == ':') {
      colon = i;
      break;
    }
    // Any of these characters before a colon means no protocol was written, which is refused
    // below, as is an empty protocol (colon at 0).
    if (std::string_view("/?#@[").find(c) != std::string_view::npos) break;
  }
  if (colon == std::string_view::npos || colon == 0)
    return fail("a URL pattern must start with a protocol, as in \"https://\"");
  std::string protocol(s.substr(0, colon));
  for (char& c : protocol) c = lower(c);
  g[UrlPattern::Protocol] = protocol;
  // A protocol holding a wildcard, group or escape may stand for a special scheme, so an authority
  // is assumed even without "//"; "https:a.example/x" also gets host "a.example".
  const bool literal_protocol =
      protocol.find_first_of("*:\\") == std::string::npos && !protocol.empty();
  const bool special = !literal_protocol || is_special_scheme(protocol);

  std::size_t pos = colon + 1;
  bool authority = false;
  if (s.substr(pos).starts_with("//")) {
    authority = true;
    pos += 2;
  } else if (special) {
    authority = true;
  }

  if (authority) {
    auto end = find_stop(s, pos, "/?#");
    if (!end) return std::unexpected(end.error());
    std::string_view a = s.substr(pos, *end - pos);
    pos = *end;
    std::string_view host = a;
    // User information is written out completely or not at all.
    g[UrlPattern::Username] = "";
    g[UrlPattern::Password] = "";
    g[UrlPattern::Port] = "";
    if (auto at = find_separator(a, '@', true); at != std::string_view::npos) {
      std::string_view identity = a.substr(0, at);
      host = a.substr(at + 1);
      auto sep = find_separator(identity, ':');
      g[UrlPattern::Username] = std::string(identity.substr(0, sep));
      if (sep != std::string_view::npos)
        g[UrlPattern::Password] = std::string(identity.substr(sep + 1));
    }
    // The first free ':' ends the hostname: "a.example:8080" gives hostname "a.example" and port
    // "8080".
    auto sep = find_separator(host, ':');
    std::string hostname(host.substr(0, sep));
    for (char& c : hostname) c = lower(c);
    g[UrlPattern::Hostname] = hostname;
    if (sep != std::string_view::npos) g[UrlPattern::Port] = std::string(host.substr(sep + 1));
  }

  // A path exists only when text remains and does not open the search or hash.
  if (pos < s.size() && s[pos] != '?' && s[pos] != '#') {
    auto end = find_stop(s, pos, "?#");
    if (!end) return std::unexpected(end.error());
    g[UrlPattern::Pathname] = std::string(s.substr(pos, *end - pos));
    pos = *end;
  }
  if (pos < s.size() && s[pos] == '?') {
    auto end = find_stop(s, pos + 1, "#");
    if (!end) return std::unexpected(end.error());
    g[UrlPattern::Search] = std::string(s.substr(pos + 1, *end - pos - 1));
    pos = *end;
  }
  if (pos < s.size() && s[pos] == '#') g[UrlPattern::Hash] = std::string(s.substr(pos + 1));

  // A search or hash given after no path means the empty path ("/" under an authority);
  // a hash given after no search means the empty search.
  if ((g[UrlPattern::Search] || g[UrlPattern::Hash]) && !g[UrlPattern::Pathname])
    g[UrlPattern::Pathname] = authority ? "/" : "";
  if (g[UrlPattern::Hash] && !g[UrlPattern::Search]) g[UrlPattern::Search] = "";
  return g;
}

// Listed in the order of the Component enum, so kNames[c] names component c in refusal messages.
constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                  "port",     "pathname", "search",   "hash"};

}  // namespace

bool UrlPattern::ComponentPattern::matches(std::string_view value) const {
  // The positions of `value` that the parts so far can end at; one pass per part, so the
  // time is bounded by the value's length times the pattern's, whatever the value holds.
  const std::size_t n = value.size();
  // reach[p] is set when the parts handled so far can consume exactly the first p characters of
  // value.
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const Part& part : parts) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (part.kind) {
      case Part::Literal:
        for (std::size_t p = 0; p + part.literal.size() <= n; ++p)
          if (reach[p] && value.compare(p, part.literal.size(), part.literal) == 0) {
            next[p + part.literal.size()] = 1;
            any = true;
          }
        break;
      // Any matches from the first reachable position onward, so every later end position becomes
      // reachable.
      case Part::Any: {
        bool open = false;
        for (std::size_t q = 0; q <= n; ++q) {
          open = open || reach[q];
          if (open) {
            next[q] = 1;
            any = true;
          }
        }
        break;
      }
      // Example with delimiter '.', value "a.b" and reach {0}: the run opens at 0, q=1 is marked,
      // and the '.' at index 1 closes the run, so next is {1}.
      case Part::Segment: {
        // One or more characters, none of them the delimiter.
        bool open = false;
        for (std::size_t q = 0; q <= n; ++q) {
          if (open) {
            next[q] = 1;
            any = true;
          }
          if (q == n) break;
          if (reach[q]) open = true;
          // The check comes after `open` is set, so a delimiter at q stops the run from ending at
          // q+1 or later.
          if (delimiter && value[q] == delimiter) open = false;
        }
        break;
      }
    }
    // With no reachable position left, later parts cannot match, so the loop stops early.
    if (!any) return false;
    reach.swap(next);
  }
  // A component with no parts (an emptied default port) matches only the empty value.
  return reach[n] != 0;
}

Result<UrlPattern> UrlPattern::parse(std::string_view pattern) {
  auto given = split(pattern);
  if (!given) return std::unexpected(given.error());
  UrlPattern out;
  for (std::size_t c = 0; c < kComponents; ++c) {
    ComponentPattern& cp = out.components_[c];
    // Components the text did not give become wildcards.
    cp.text = (*given)[c].value_or("*");
    cp.delimiter = c == Hostname ? '.' : c == Pathname ? '/' : 0;
    auto refuse = [&](std::string what) {
      return fail("URL pattern " + std::string(pattern) + ": " + kNames[c] + " \"" + cp.text +
                  "\": " + what);
    };
    const std::string& t = cp.text;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char ch = t[i];
      auto literal = [&](char l) {
        if (cp.parts.empty() || cp.parts.back().kind != Part::Literal)
          cp.parts.push_back({Part::Literal, {}});
        cp.parts.back().literal += l;
      };
      auto modifier_follows = [&] {
        return i + 1 < t.size() && (t[i + 1] == '?' || t[i + 1] == '+' || t[i + 1] == '*');
      };
      if (ch == '\\') {
        if (i + 1 == t.size()) return refuse("ends with a lone \"\\\"");
        // Escaped characters go into the literal as they are, without lowercasing.
        literal(t[++i]);
      } else if (ch == '*') {
        if (modifier_follows())
          return refuse(
              "modifiers after a wildcard or group (\"?\", \"+\", \"*\") are not supported");
        cp.parts.push_back({Part::Any, {}});
      } else if (ch == ':' && i + 1 < t.size() && name_start(t[i + 1])) {
        while (i + 1 < t.size() && name_char(t[i + 1])) ++i;
        if (i + 1 < t.size() && t[i + 1] == '(')
          return refuse("regular-expression groups \"(...)\" are not supported");
        if (modifier_follows())
          return refuse(
              "modifiers after a wildcard or group (\"?\", \"+\", \"*\") are not supported");
        cp.parts.push_back({Part::Segment, {}});
      } else if (ch == '(' || ch == ')') {
        return refuse("regular-expression groups \"(...)\" are not supported");
      } else if (ch == '{' || ch == '}') {
        return refuse("groups in braces \"{...}\" are not supported");
      } else if (ch == '?' || ch == '+') {
        return refuse("\"" + std::string(1, ch) + "\" must be escaped as \"\\" + ch + "\"");
      } else if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) >= 0x7F ||
                 ch == '"' || ch == '<' || ch == '>' || ch == '`') {
        return refuse(
            "write spaces, quotes, \"<\", \">\", \"`\" and non-ASCII characters "
            "as a parsed URL holds them (percent-encoded; host names in xn-- form)");
      } else {
        // Unescaped letters in protocol and hostname are lowercased, the same as split does with
        // the text it returns.
        literal(c == Protocol || c == Hostname ? lower(ch) : ch);
      }
    }
    // Only a port made of one literal is checked; patterns such as "*" or ":p" pass unchanged.
    if (c == Port && cp.parts.size() == 1 && cp.parts[0].kind == Part::Literal) {
      const std::string& digits = cp.parts[0].literal;
      // The length test runs before stoul, so stoul never sees more than five digits.
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5 ||
          std::stoul(digits) > 65535)
        return refuse("a port is a number up to 65535");
      if (digits == default_port((*given)[Protocol].value_or(""))) {
        cp.text.clear();
        cp.parts.clear();
      }
    }
  }
  return out;
}

bool UrlPattern::matches(const Url& url) const {
  const auto port = url.port();
  // Url::port() is nullopt both when the port is absent and when it is the default, and both give
  // empty text.
  const std::string port_text = port ? std::to_string(*port) : std::string();
  // An absent host, query or fragment is matched as the empty string, the same as an empty one.
  const std::string_view values[kComponents] = {url.scheme(),
                                                url.username(),
                                                url.password(),
                                                url.host().value_or(std::string_view()),
                                                port_text,
                                                url.path(),
                                                url.query().value_or(std::string_view()),
                                                url.fragment().value_or(std::string_view())};
  for (std::size_t c = 0; c < kComponents; ++c)
    if (!components_[c].matches(values[c])) return false;
  return true;
}

}  // namespace mv
