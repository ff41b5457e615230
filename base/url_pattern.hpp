#pragma once
// URL patterns in the WHATWG URL Pattern syntax, as remote permission grants name pages:
// "https://*.marrowvalegame.com/*", "https://play.example/:lang/game". A pattern is split
// into the eight URL components (protocol, username, password, hostname, port, pathname,
// search, hash) and each is matched on its own against the same component of a parsed
// URL, so a wildcard never reaches from one component into the next.
//
// Syntax supported: literal text, "\" escapes, "*" (any text, empty included) and named
// groups ":name" (one or more characters up to the component's delimiter: "." in the
// hostname, "/" in the pathname, none elsewhere). Everything else the standard defines
// (regular-expression groups "(...)", brace groups "{...}", modifiers "?", "+", "*" after
// a group) is refused when the pattern is compiled, with a message naming it.
//
// Components the pattern text does not give: those inside an authority that is written
// (username, password, port) are empty, so "https://a.example/*" means the default port
// and no user information; pathname, search and hash after the last one given are
// wildcards, so "https://a.example" matches any page of that origin.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/url.hpp"

namespace mv {

class UrlPattern {
 public:
  enum Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
  static constexpr std::size_t kComponents = 8;

  // Compiles `pattern`; fails with a message saying what is wrong or not supported.
  static Result<UrlPattern> parse(std::string_view pattern);

  bool matches(const Url& url) const;

  // The component's pattern text after compilation ("*" for a wildcard component).
  const std::string& component(Component c) const { return components_[c].text; }

 private:
  struct Part {
    enum Kind { Literal, Any, Segment } kind;
    std::string literal;
  };
  struct ComponentPattern {
    std::string text;
    std::vector<Part> parts;
    char delimiter = 0;  // 0: none
    bool matches(std::string_view value) const;
  };
  std::array<ComponentPattern, kComponents> components_;
};

}  // namespace mv
