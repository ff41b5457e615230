// marrowvale-package-kind: the packaging step that records, inside a built shell
// executable, which kind of installer carries it.
//
//   marrowvale-package-kind <executable>          prints the current code
//   marrowvale-package-kind <executable> <CODE>   overwrites it (DEB, RPM, APP, MSI, NSS)
//
// The code is rewritten in place; nothing else in the file changes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "update/package_kind.hpp"

namespace {

constexpr std::string_view kPrefix = MV_PACKAGE_KIND_PREFIX;

int usage() {
  std::cerr << "usage: marrowvale-package-kind <executable> [DEB|RPM|APP|MSI|NSS]\n";
  return 2;
}

bool is_code(std::string_view s) {
  if (s.size() != mv::update::kPackageKindCodeLength) return false;
  for (char c : s) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return usage();
  const std::string path = argv[1];
  if (argc == 3 && !is_code(argv[2])) {
    std::cerr << "marrowvale-package-kind: the code must be three letters A-Z\n";
    return 2;
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "marrowvale-package-kind: cannot read " << path << ": " << std::strerror(errno)
              << '\n';
    return 1;
  }
  const std::string file(std::istreambuf_iterator<char>(in), {});
  in.close();

  // The marker is the prefix, the code and a terminating NUL. Exactly one must exist, or
  // the step would be guessing which bytes to change.
  std::vector<std::size_t> found;
  for (auto pos = file.find(kPrefix); pos != std::string::npos; pos = file.find(kPrefix, pos + 1)) {
    const std::size_t code_at = pos + kPrefix.size();
    if (code_at + mv::update::kPackageKindCodeLength < file.size() &&
        file[code_at + mv::update::kPackageKindCodeLength] == '\0') {
      found.push_back(code_at);
    }
  }
  if (found.size() != 1) {
    std::cerr << "marrowvale-package-kind: " << path << " holds " << found.size()
              << " package-kind markers; expected exactly one\n";
    return 1;
  }

  if (argc == 2) {
    std::cout << file.substr(found[0], mv::update::kPackageKindCodeLength) << '\n';
    return 0;
  }
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) {
    std::cerr << "marrowvale-package-kind: cannot write " << path << ": " << std::strerror(errno)
              << '\n';
    return 1;
  }
  out.seekp(static_cast<std::streamoff>(found[0]));
  out.write(argv[2], static_cast<std::streamsize>(mv::update::kPackageKindCodeLength));
  if (!out.flush()) {
    std::cerr << "marrowvale-package-kind: writing " << path << " failed\n";
    return 1;
  }
  return 0;
}
