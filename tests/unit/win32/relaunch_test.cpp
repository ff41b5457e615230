// A restart hands the new process exactly the command line the old one got.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"
#include "tests/unit/win32/test_files.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
namespace win32 = sys::win32;

// The helper sits beside this test.
fs::path helper() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / "win32_relaunch_helper.exe";
}

TEST(Relaunch, TheNewProcessGetsTheSameCommandLine) {
  ASSERT_TRUE(fs::exists(helper()));
  const fs::path dir = sys::temp_dir() / ("mv relaunch " + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  // Spaces, quotes, backslashes before quotes and at the end, an empty argument, tabs
  // between arguments and text outside the ANSI code page.
  const std::vector<std::wstring> tails = {
      L"",
      L"plain",
      L"a  \"b c\"\t\"q\\\"x\" tail\\\\ \"\" \u00e9t\u00e9 \u6570\u636e \"C:\\Program "
      L"Files\\x\\\\\"",
      L"--name=\"a b\" /flag \"\"\"",
  };
  int n = 0;
  for (const auto& tail : tails) {
    SCOPED_TRACE(win32::narrow(tail));
    const fs::path record = dir / ("record-" + std::to_string(n++));
    SetEnvironmentVariableW(L"MV_RELAUNCH_RECORD", record.c_str());
    std::wstring line = win32::quote_argument(helper().native());
    if (!tail.empty()) line += L" " + tail;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(helper().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u);
    // The relaunched copy runs on its own; it has written its line once the file exists.
    bool seen = false;
    for (int i = 0; i < 1200 && !(seen = fs::exists(record)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(seen) << "the relaunched process never wrote its command line";
    const std::wstring got = read_utf16(record);
    EXPECT_EQ(win32::command_line_tail(got), tail);
    EXPECT_TRUE(got.starts_with(win32::quote_argument(helper().native())));
  }
  SetEnvironmentVariableW(L"MV_RELAUNCH_RECORD", nullptr);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace mv::testing
