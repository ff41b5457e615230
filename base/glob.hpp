#pragma once
// Shell-style glob matched against a whole text, case-sensitively. "*" matches any run
// of characters including "/", "?" one character, "[...]" a class ("[!...]" or "[^...]"
// negates, "a-z" ranges). A backslash escapes the next character.
#include <string_view>

namespace mv::glob {

bool matches(std::string_view pattern, std::string_view text);

}  // namespace mv::glob
