// The test's hands inside Wine, beside the real shell:
//   dialog_probe windows <title>          prints the visible top-level windows titled
//                                         <title> and every child window of each, one line
//                                         per window: class, screen rectangle, text
//   dialog_probe record <file> <args...>  the handler of a URL scheme: writes its
//                                         arguments to <file>, one per line (UTF-8)
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring text_of(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

// Line breaks inside a text are written as "\n" so that one window stays one line.
std::string escaped(const std::wstring& text) {
  std::string out;
  for (char c : narrow(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

void print(const char* kind, HWND hwnd) {
  wchar_t cls[128] = {};
  GetClassNameW(hwnd, cls, 128);
  RECT r{};
  GetWindowRect(hwnd, &r);
  std::printf("%s\t%s\t%ld %ld %ld %ld\t%s\n", kind, narrow(cls).c_str(), r.left, r.top, r.right,
              r.bottom, escaped(text_of(hwnd)).c_str());
}

struct Search {
  std::wstring title;
  std::vector<HWND> found;
};

int windows(const std::wstring& title) {
  Search search{title, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (IsWindowVisible(hwnd) && text_of(hwnd) == s->title) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  for (HWND top : search.found) {
    print("window", top);
    EnumChildWindows(
        top,
        [](HWND child, LPARAM) -> BOOL {
          print("child", child);
          return TRUE;
        },
        0);
  }
  std::fflush(stdout);
  return search.found.empty() ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"windows") return windows(argv[2]);
  if (argc >= 3 && std::wstring(argv[1]) == L"record") {
    std::ofstream out(argv[2], std::ios::binary | std::ios::app);
    for (int i = 3; i < argc; ++i) out << narrow(argv[i]) << "\n";
    return out ? 0 : 1;
  }
  std::fprintf(stderr, "usage: dialog_probe windows <title> | record <file> <args...>\n");
  return 2;
}
