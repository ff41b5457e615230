// Open and reveal through the Windows shell, with a recording handler registered for a URL
// scheme and a file extension of this test: the handler (the recording installer of
// installers/) writes the command line it was started with next to itself.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"
#include "tests/unit/win32/test_files.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
namespace win32 = sys::win32;

void set_value(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

// Wine's shell answers a folder request by starting a file-manager process of its own,
// which stays open (and would hold the test's output open): end the ones this test
// started. The system's own shell starts none.
void end_started_file_managers() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != GetCurrentProcessId() ||
        _wcsicmp(entry.szExeFile, L"explorer.exe") != 0)
      continue;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      TerminateProcess(process, 0);
      CloseHandle(process);
    }
  }
  CloseHandle(snapshot);
}

constexpr const wchar_t* kScheme = L"mv-record";
constexpr const wchar_t* kExtension = L".mvrecord";
constexpr const wchar_t* kProgId = L"MarrowvaleTests.Record";

class Open : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto dir = sys::environment_variable("MV_WIN32_INSTALLERS");
    if (!dir) return;
    root_ = new fs::path(sys::temp_dir() / ("mv open " + std::to_string(GetCurrentProcessId())));
    fs::remove_all(*root_);
    fs::create_directories(*root_ / "handler");
    handler_ = new fs::path(*root_ / "handler" / "record handler.exe");
    fs::copy_file(fs::path(win32::widen(*dir)) / "recorder.exe", *handler_);
    const std::wstring command = L"\"" + handler_->native() + L"\" \"%1\"";
    // The user's own classes; the class root as well, for systems that do not merge the
    // user's classes into it.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
      const std::wstring base = root == HKEY_CURRENT_USER ? L"Software\\Classes\\" : L"";
      set_value(root, base + kScheme, nullptr, L"URL:Marrowvale test recorder");
      set_value(root, base + kScheme, L"URL Protocol", L"");
      set_value(root, base + kScheme + L"\\shell\\open\\command", nullptr, command);
      set_value(root, base + kExtension, nullptr, kProgId);
      set_value(root, base + kProgId + L"\\shell\\open\\command", nullptr, command);
    }
  }
  static void TearDownTestSuite() {
    end_started_file_managers();
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
      const std::wstring base = root == HKEY_CURRENT_USER ? L"Software\\Classes\\" : L"";
      for (const wchar_t* key : {kScheme, kExtension, kProgId})
        RegDeleteTreeW(root, (base + key).c_str());
    }
    if (root_) {
      std::error_code ec;
      fs::remove_all(*root_, ec);
    }
    delete root_;
    delete handler_;
    root_ = handler_ = nullptr;
  }
  void SetUp() override {
    if (!handler_) GTEST_SKIP() << "MV_WIN32_INSTALLERS is not set";
    std::error_code ec;
    fs::remove(record(), ec);
  }
  static fs::path record() { return fs::path(*handler_).concat(".args"); }
  // The arguments the handler got.
  std::wstring handled() {
    EXPECT_TRUE(eventually([] { return fs::exists(record()); })) << "the handler never ran";
    const std::wstring line = read_utf16(record());
    return std::wstring(win32::command_line_tail(line));
  }
  static fs::path* root_;
  static fs::path* handler_;
};
fs::path* Open::root_ = nullptr;
fs::path* Open::handler_ = nullptr;

TEST_F(Open, AUrlGoesToTheHandlerOfItsScheme) {
  const std::string url = "mv-record://game.example/play?x=1&y=%20z";
  auto r = sys::open(url);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(handled(), L"\"" + win32::widen(url) + L"\"");
}

TEST_F(Open, AFileGoesToTheHandlerOfItsExtension) {
  const fs::path file = *root_ / L"saved \u00e9t\u00e9.mvrecord";
  std::ofstream(file) << "x";
  auto r = sys::open(file.string());
  ASSERT_TRUE(r) << r.error().message;
  const std::wstring got = handled();
  ASSERT_GE(got.size(), 2u);
  EXPECT_TRUE(fs::equivalent(fs::path(got.substr(1, got.size() - 2)), file)) << win32::narrow(got);
}

TEST_F(Open, ARefusalCarriesTheSystemsTextAndCode) {
  for (const std::string& target :
       {std::string("mv-no-handler-here://x"), (*root_ / "missing.mvrecord").string()}) {
    auto r = sys::open(target);
    ASSERT_FALSE(r) << target;
    EXPECT_TRUE(std::regex_match(r.error().message, std::regex(R"([^\r\n]+ \(os error \d+\))")))
        << r.error().message;
  }
}

TEST_F(Open, AFolderOpensInTheFileManager) {
  // The folder branch: its own item list as folder and selection, else "explore".
  fs::create_directories(*root_ / "a folder");
  EXPECT_TRUE(sys::open((*root_ / "a folder").string()));
  EXPECT_TRUE(sys::open((*root_ / "a folder" / "").string()));
  end_started_file_managers();
}

TEST_F(Open, RevealSelectsItemsAndNamesAPathWithoutItemList) {
  const fs::path folder = *root_ / "reveal";
  fs::create_directories(folder);
  std::ofstream(folder / "one.txt") << "1";
  std::ofstream(folder / "two.txt") << "2";
  auto r = sys::reveal(folder, {folder / "one.txt", folder / "two.txt"});
  // Wine's shell, in a prefix whose file manager runs as the desktop, has no class for
  // the folder view it would select the items in; the refusal then carries the code.
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!r && wine) {
    EXPECT_TRUE(r.error().message.ends_with(" (os error -2147221164)")) << r.error().message;
  } else {
    EXPECT_TRUE(r) << r.error().message;
  }
  end_started_file_managers();
  const fs::path missing = *root_ / "gone" / "x.txt";
  r = sys::reveal(*root_ / "gone", {missing});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Failed to convert path '" + (*root_ / "gone").string() + "' to ITEMIDLIST");
}

}  // namespace
}  // namespace mv::testing
