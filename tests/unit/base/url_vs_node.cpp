// Differential test of mv::Url against Node's URL. Usage: url_vs_node <node> <oracle.js>
// <corpus>; the environment variable URL_CORPUS, when set, names the corpus instead.
// Exit status 0 when every case agrees (or is a listed, explained difference).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/url.hpp"

namespace {

// Differences kept on purpose, keyed by the case as written in the corpus (input, or
// input TAB base). The reason is printed when the difference shows up.
const std::map<std::string, std::string> kKeptDifferences = {
};

void append_utf8(std::string& out, std::uint32_t cp) {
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

// Decodes the corpus escapes into UTF-8, the way a page's string reaches the URL parser:
// a surrogate pair is one code point and a lone surrogate becomes U+FFFD.
std::string unescape(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  std::uint32_t pending_high = 0;
  auto flush_high = [&] {
    if (pending_high) append_utf8(out, 0xFFFD);
    pending_high = 0;
  };
  while (i < s.size()) {
    if (s[i] != '\\') {
      flush_high();
      out += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) throw std::runtime_error("dangling backslash");
    const char e = s[i + 1];
    if (e == 'u' && i + 2 < s.size() && s[i + 2] == '{') {
      const std::size_t close = s.find('}', i + 3);
      if (close == std::string::npos) throw std::runtime_error("unclosed \\u{");
      flush_high();
      append_utf8(out, static_cast<std::uint32_t>(std::stoul(s.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close + 1;
    } else if (e == 'u') {
      const auto unit = static_cast<std::uint32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        flush_high();
        pending_high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (pending_high) {
          append_utf8(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
          pending_high = 0;
        } else {
          append_utf8(out, 0xFFFD);
        }
      } else {
        flush_high();
        append_utf8(out, unit);
      }
    } else {
      flush_high();
      switch (e) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: throw std::runtime_error(std::string("unknown escape \\") + e);
      }
      i += 2;
    }
  }
  flush_high();
  return out;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: url_vs_node <node> <oracle.js> <corpus>\n";
    return 2;
  }
  const char* env = std::getenv("URL_CORPUS");
  const std::string corpus = env && *env ? env : argv[3];

  std::ifstream file(corpus);
  if (!file) {
    std::cerr << "cannot read corpus " << corpus << "\n";
    return 2;
  }
  std::vector<std::string> cases;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') cases.push_back(line);

  const std::string cmd = shell_quote(argv[1]) + " " + shell_quote(argv[2]) + " " + shell_quote(corpus);
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) {
    std::cerr << "cannot start node\n";
    return 2;
  }
  std::string node_out;
  char buf[65536];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) node_out.append(buf, n);
  if (pclose(pipe) != 0) {
    std::cerr << "node failed\n";
    return 2;
  }
  std::vector<std::string> oracle;
  std::istringstream lines(node_out);
  for (std::string l; std::getline(lines, l);) oracle.push_back(l);
  if (oracle.size() != cases.size()) {
    std::cerr << "node gave " << oracle.size() << " results for " << cases.size() << " cases\n";
    return 2;
  }

  int disagreements = 0, kept = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& line = cases[i];
    const std::size_t tab = line.find('\t');
    mv::Result<mv::Url> url = tab == std::string::npos
                                  ? mv::Url::parse(unescape(line))
                                  : mv::Url::parse(unescape(line.substr(0, tab)), unescape(line.substr(tab + 1)));
    const nlohmann::json ours = url ? nlohmann::json::array({url->href(), url->origin()}) : nlohmann::json(nullptr);
    const nlohmann::json theirs = nlohmann::json::parse(oracle[i]);
    if (ours == theirs) continue;
    const auto known = kKeptDifferences.find(line);
    std::cout << (known != kKeptDifferences.end() ? "kept difference" : "DIFFERENCE") << "\n  case:  " << line
              << "\n  node:  " << theirs.dump() << "\n  ours:  " << ours.dump()
              << (url ? "" : " (" + url.error().message + ")") << "\n";
    if (known != kKeptDifferences.end()) {
      std::cout << "  why:   " << known->second << "\n";
      ++kept;
    } else {
      ++disagreements;
    }
  }
  std::cout << cases.size() << " cases, " << disagreements << " disagreements, " << kept << " kept differences\n";
  return disagreements == 0 ? 0 : 1;
}
