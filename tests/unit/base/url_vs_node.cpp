// Differential test of mv::Url against Node's URL. Usage:
//   url_vs_node <node> <oracle.js> <corpus>     runs Node over the corpus itself
//   url_vs_node --answers <file> <corpus>       reads Node's answers, computed elsewhere (a
//                                               cross-built binary cannot start the host's Node)
// The environment variable URL_CORPUS, when set, names the corpus instead.
// Exit status 0 when every case agrees (or is a listed, explained difference).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "base/utf8.hpp"

namespace {

// Differences kept on purpose, keyed by the case as written in the corpus (input, or
// input TAB base). The reason is printed when the difference shows up.
//
// Each is a place where Node's parser departs from the URL Standard; these results follow
// the standard.
const std::string kDotDotOnEmptyPath =
    "\"..\" as the last segment leaves one empty segment, so the path is \"/\" (path state: "
    "shorten, then append the empty string); Node drops it when the path was already empty, "
    "yet keeps it for \"/a/..\"";
const std::string kDotSegmentAfterDotName =
    "Node stops resolving dot segments after a segment such as \".x\" or \".x.\"; the standard "
    "removes \"..\" with the segment before it whatever that segment's name";
const std::string kLooseDriveLetter =
    "a Windows drive letter is exactly a letter and \":\" (or \"|\"); Node also takes longer "
    "segments such as \"C:::\" or \"C:a\" for one";
const std::string kOpaqueBase =
    "a base with an opaque path (about:, mailto:) only takes a fragment (\"#...\"); Node also "
    "resolves other relative text containing \"#\" against it";
const std::string kBidi =
    "UTS #46 CheckBidi applies the RFC 5893 rule, which forbids right-to-left characters in a "
    "label that starts left-to-right and a label that starts with a digit; Node does not check it";
const std::string kBidiDomain =
    "once a name holds a right-to-left label, UTS #46 CheckBidi holds every label to the RFC "
    "5893 rule, plain ASCII ones too (\"1a\" starts with a digit, \"a-\" ends in a hyphen); "
    "Node does not check it";
const std::string kAsciiALabel =
    "an A-label that decodes to ASCII only (\"xn--4ca--\" is \"4ca-\") is invalid since UTS #46 "
    "15.1; Node still accepts it";

const std::map<std::string, std::string> kKeptDifferences = {
    {"non-special:/..", kDotDotOnEmptyPath},
    {"../..\tnon-special://host/a/b", kDotDotOnEmptyPath},
    {"../../..\tnon-special://host/a/b", kDotDotOnEmptyPath},
    {"http://example.com/a/.x/../b", kDotSegmentAfterDotName},
    {"non-special:/a/.x./../b", kDotSegmentAfterDotName},
    {"file:///C:::/a/../..", kLooseDriveLetter},
    {"/x\tfile:///C:::/a/b", kLooseDriveLetter},
    {"x\tfile:///C:a", kLooseDriveLetter},
    {"g\\u0023f\tabout:blank", kOpaqueBase},
    {"/\\u0023x\tmailto:a@b", kOpaqueBase},
    {"http://1\\u05d0.com/", kBidi},
    {"http://\\u0661\\u0662\\u0663.com/", kBidi},
    {"http://emple\\u0627.com/", kBidi},
    {"http://\\u0130\\u05d0.com/", kBidi},
    {"http://\\u05d0.1a.com/", kBidiDomain},
    {"http://\\u05d0.a-.com/", kBidiDomain},
    {"http://xn--4ca--.com/", kAsciiALabel},
    {"http://xn--4ca-.com/", kAsciiALabel},
};

// Decodes the corpus escapes into UTF-8, the way a page's string reaches the URL parser:
// a surrogate pair is one code point and a lone surrogate becomes U+FFFD.
std::string unescape(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  std::uint32_t pending_high = 0;
  auto flush_high = [&] {
    if (pending_high) mv::utf8::append(out, 0xFFFD);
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
      mv::utf8::append(
          out, static_cast<std::uint32_t>(std::stoul(s.substr(i + 3, close - i - 3), nullptr, 16)));
      i = close + 1;
    } else if (e == 'u') {
      const auto unit = static_cast<std::uint32_t>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
      i += 6;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        flush_high();
        pending_high = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (pending_high) {
          mv::utf8::append(out, 0x10000 + ((pending_high - 0xD800) << 10) + (unit - 0xDC00));
          pending_high = 0;
        } else {
          mv::utf8::append(out, 0xFFFD);
        }
      } else {
        flush_high();
        mv::utf8::append(out, unit);
      }
    } else {
      flush_high();
      switch (e) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case '\\':
          out += '\\';
          break;
        default:
          throw std::runtime_error(std::string("unknown escape \\") + e);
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
    std::cerr << "usage: url_vs_node <node> <oracle.js> <corpus>\n"
                 "       url_vs_node --answers <file> <corpus>\n";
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

  std::string node_out;
  if (std::string(argv[1]) == "--answers") {
    std::ifstream answers(argv[2], std::ios::binary);
    if (!answers) {
      std::cerr << "cannot read Node's answers " << argv[2] << "\n";
      return 2;
    }
    node_out.assign(std::istreambuf_iterator<char>(answers), std::istreambuf_iterator<char>());
  } else {
    const std::string cmd =
        shell_quote(argv[1]) + " " + shell_quote(argv[2]) + " " + shell_quote(corpus);
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
      std::cerr << "cannot start node\n";
      return 2;
    }
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) node_out.append(buf, n);
    if (pclose(pipe) != 0) {
      std::cerr << "node failed\n";
      return 2;
    }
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
    std::string input, base;
    try {
      input = unescape(line.substr(0, tab));
      if (tab != std::string::npos) base = unescape(line.substr(tab + 1));
    } catch (const std::exception& e) {
      std::cerr << "bad corpus line \"" << line << "\": " << e.what() << "\n";
      return 2;
    }
    mv::Result<mv::Url> url =
        tab == std::string::npos ? mv::Url::parse(input) : mv::Url::parse(input, base);
    const nlohmann::json ours =
        url ? nlohmann::json::array({url->href(), url->origin()}) : nlohmann::json(nullptr);
    const nlohmann::json theirs = nlohmann::json::parse(oracle[i]);
    if (ours == theirs) continue;
    const auto known = kKeptDifferences.find(line);
    std::cout << (known != kKeptDifferences.end() ? "kept difference" : "DIFFERENCE")
              << "\n  case:  " << line << "\n  node:  " << theirs.dump()
              << "\n  ours:  " << ours.dump() << (url ? "" : " (" + url.error().message + ")")
              << "\n";
    if (known != kKeptDifferences.end()) {
      std::cout << "  why:   " << known->second << "\n";
      ++kept;
    } else {
      ++disagreements;
    }
  }
  std::cout << cases.size() << " cases, " << disagreements << " disagreements, " << kept
            << " kept differences\n";
  return disagreements == 0 ? 0 : 1;
}
