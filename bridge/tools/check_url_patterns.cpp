// Build step: refuses remote URL patterns of the permission declarations that the shell
// could not match, so a mistyped or unsupported pattern stops the build instead of
// silently matching nothing at run time.
//
//   marrowvale-url-pattern-check <patterns file>
// Each line of the file is "<declaration file>\t<pattern>".
#include <cstdio>
#include <fstream>
#include <string>

#include "base/url_pattern.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <patterns file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 2;
  }
  int bad = 0;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
      std::fprintf(stderr, "%s: a remote URL pattern spans lines: %s\n", argv[1], line.c_str());
      ++bad;
      continue;
    }
    auto pattern = mv::UrlPattern::parse(std::string_view(line).substr(tab + 1));
    if (!pattern) {
      std::fprintf(stderr, "%s: %s\n", line.substr(0, tab).c_str(),
                   pattern.error().message.c_str());
      ++bad;
    }
  }
  return bad ? 1 : 0;
}
