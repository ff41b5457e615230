#pragma once
// What the Windows-layer tests share: waiting for a file a started program leaves behind,
// reading back the UTF-16 text such a program records, and splitting a command line the
// way the system does.
#include <shellapi.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mv::testing {

// The limit only keeps a broken program from hanging the run; no test depends on how soon
// the thing comes.
template <class F>
bool eventually(F&& ready) {
  for (int i = 0; i < 1200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

inline std::wstring read_utf16(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  std::wstring out(bytes.size() / 2, L'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

inline std::vector<std::wstring> split_like_the_system(const std::wstring& line) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::wstring> out(argv, argv + n);
  LocalFree(argv);
  return out;
}

}  // namespace mv::testing
