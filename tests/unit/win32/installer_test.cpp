// Starting real installers through the Windows shell: an NSIS installer (made by makensis
// for this test) that records the command line it was started with, and an MSI package
// (made by wixl) that records, through Wine's or Windows' msiexec, the properties it was
// given. The parameter strings are the updater's own, for every install mode.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system.hpp"
#include "platform/win32/win32.hpp"
#include "tests/unit/win32/test_files.hpp"
#include "update/install.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
namespace win32 = sys::win32;
using update::InstallMode;

// Process arguments a player's shortcut could carry: spaces, quotes, a trailing
// backslash, a slash option, an empty one and non-ASCII text.
const std::vector<std::string> kProcessArgs = {
    "--name=a b", "say \"hi\"",       "", "C:\\Program Files\\x\\", "/flag",
    "plain",      "\xC3\xA9t\xC3\xA9"};

fs::path installers_dir() {
  auto dir = sys::environment_variable("MV_WIN32_INSTALLERS");
  return dir ? fs::path(win32::widen(*dir)) : fs::path();
}

class Installers : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = installers_dir();
    if (source_.empty()) GTEST_SKIP() << "MV_WIN32_INSTALLERS is not set";
    root_ = sys::temp_dir() / ("mv installers " + std::to_string(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // The NSIS recorder copied to a folder and name like the updater's.
  fs::path place_nsis(const std::string& tag) {
    const fs::path folder = root_ / ("Marrowvale Online-1.2.0-updater-" + tag);
    fs::create_directories(folder);
    const fs::path exe = folder / "Marrowvale Online-1.2.0-installer.exe";
    fs::copy_file(source_ / "recorder.exe", exe);
    return exe;
  }
  // The command line the recorder saw, once it has written it.
  std::wstring recorded(const fs::path& exe) {
    fs::path record = exe;
    record += ".args";
    EXPECT_TRUE(eventually([&] { return fs::exists(record); })) << "the installer never ran";
    return read_utf16(record);
  }
  fs::path source_, root_;
};

TEST_F(Installers, NsisGetsTheExactParameterStringOfEveryMode) {
  struct Case {
    InstallMode mode;
    bool relaunch;
    std::string expected_start;
  };
  const Case cases[] = {
      {InstallMode::passive, true, "/P /UPDATE /R /ARGS "},
      {InstallMode::quiet, true, "/S /UPDATE /R /ARGS "},
      {InstallMode::basic_ui, true, "/UPDATE /ARGS "},
      {InstallMode::quiet, false, "/S /UPDATE /EXTRA=1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_start);
    const fs::path exe = place_nsis(std::to_string(n++));
    const std::string parameters = update::install::join_parameters(
        update::install::nsis_arguments(c.mode, c.relaunch, kProcessArgs, {"/EXTRA=1"}));
    ASSERT_TRUE(parameters.starts_with(c.expected_start)) << parameters;
    auto started = sys::start_installer(exe.string(), parameters);
    ASSERT_TRUE(started) << started.error().message;
    const std::wstring line = recorded(exe);
    EXPECT_EQ(win32::command_line_tail(line), win32::widen(parameters));
    if (!c.relaunch) continue;
    // After /ARGS, the system's own splitter gives the shell's arguments back unchanged.
    const auto split = split_like_the_system(line);
    auto marker = std::find(split.begin(), split.end(), L"/ARGS");
    ASSERT_NE(marker, split.end());
    std::vector<std::string> passed;
    for (auto it = marker + 1; it != split.end() - 1; ++it) passed.push_back(win32::narrow(*it));
    EXPECT_EQ(passed, kProcessArgs);
    EXPECT_EQ(split.back(), L"/EXTRA=1");
  }
  // The escaping as written: quotes for spaces and "/", the trailing backslash doubled.
  EXPECT_EQ(update::install::join_parameters(update::install::nsis_arguments(
                InstallMode::passive, true, {"C:\\Program Files\\x\\", "/flag", "a\"b"}, {})),
            "/P /UPDATE /R /ARGS \"C:\\Program Files\\x\\\\\" \"/flag\" a\\\"b");
}

TEST_F(Installers, MsiexecIsFoundThroughSystemRootAndGetsTheExactParameterString) {
  // A recording msiexec.exe in a folder named by SYSTEMROOT shows the very text the
  // shell hands over.
  const fs::path root = root_ / "fake root";
  fs::create_directories(root / "System32");
  const fs::path recorder = root / "System32" / "msiexec.exe";
  fs::copy_file(source_ / "recorder.exe", recorder);
  const fs::path package =
      root_ / "Marrowvale Online-1.2.0-updater-x" / "Marrowvale Online-1.2.0-installer.msi";

  struct Case {
    InstallMode mode;
    bool relaunch;
    std::string expected;
  };
  const std::string quoted_package = "\"" + package.string() + "\"";
  const Case cases[] = {
      {InstallMode::passive, true,
       "/i " + quoted_package +
           " /passive /promptrestart X=1 AUTOLAUNCHAPP=True "
           "LAUNCHAPPARGS=\"--name=\"\"a b\"\" \"\"say \"\"\"\"hi\"\"\"\"\"\" \"\"\"\" "
           "\"\"C:\\Program Files\\x\\\"\" /flag plain \xC3\xA9t\xC3\xA9\""},
      {InstallMode::quiet, true, ""},
      {InstallMode::basic_ui, true, ""},
      {InstallMode::quiet, false, "/i " + quoted_package + " /quiet /promptrestart X=1"},
  };
  const auto saved = sys::environment_variable("SYSTEMROOT");
  ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", root.c_str()));
  for (const Case& c : cases) {
    const std::string parameters = update::install::join_parameters(
        update::install::msi_arguments(c.mode, c.relaunch, package, kProcessArgs, {"X=1"}));
    SCOPED_TRACE(parameters);
    if (!c.expected.empty()) {
      EXPECT_EQ(parameters, c.expected);
    }
    fs::remove(fs::path(recorder).concat(".args"));
    const auto system_root = sys::environment_variable("SYSTEMROOT");
    auto started =
        sys::start_installer(update::install::msiexec_path(system_root->c_str()), parameters);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(win32::command_line_tail(recorded(recorder)), win32::widen(parameters));
  }
  SetEnvironmentVariableW(L"SYSTEMROOT", win32::widen(saved.value_or("")).c_str());
}

// The registry values the MSI recorder wrote under HKCU\Software\MarrowvaleTests\<key>.
std::optional<std::wstring> recorded_value(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD size = sizeof buffer;
  const std::wstring path = L"Software\\MarrowvaleTests\\" + key;
  if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

// Runs the system's msiexec and waits for it: removing the recorder between cases. Under a
// busy wineserver process creation now and then fails for a moment; try a few times and say
// why when it never works.
void uninstall(const std::string& msiexec, const fs::path& package) {
  std::wstring line = win32::quote_argument(win32::widen(msiexec)) + L" /x " +
                      win32::quote_argument(package.native()) + L" /quiet";
  PROCESS_INFORMATION pi{};
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring writable = line;
    if (CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
      error = 0;
      break;
    }
    error = GetLastError();
    Sleep(500);
  }
  ASSERT_EQ(error, 0u) << "could not start " << win32::narrow(line);
  WaitForSingleObject(pi.hProcess, 120000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

bool running_on_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST_F(Installers, TheSystemsMsiexecInstallsThePackageWithItsProperties) {
  const auto system_root = sys::environment_variable("SYSTEMROOT");
  ASSERT_TRUE(system_root);
  const std::string msiexec = update::install::msiexec_path(system_root->c_str());
  ASSERT_TRUE(fs::exists(fs::path(win32::widen(msiexec)))) << msiexec;

  const fs::path folder = root_ / "Marrowvale Online-1.2.0-updater-msi";
  fs::create_directories(folder);
  const fs::path package = folder / "Marrowvale Online-1.2.0-installer.msi";
  fs::copy_file(source_ / "recorder.msi", package);

  struct Case {
    InstallMode mode;
    bool relaunch;
  };
  int n = 0;
  for (const Case& c : {Case{InstallMode::passive, true}, Case{InstallMode::quiet, true},
                        Case{InstallMode::basic_ui, true}, Case{InstallMode::quiet, false}}) {
    const std::string key =
        "case-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++);
    const std::string parameters = update::install::join_parameters(update::install::msi_arguments(
        c.mode, c.relaunch, package, kProcessArgs, {"RECORDKEY=" + key}));
    SCOPED_TRACE(parameters);
    auto started = sys::start_installer(msiexec, parameters);
    ASSERT_TRUE(started) << started.error().message;
    const std::wstring wkey = win32::widen(key);
    ASSERT_TRUE(eventually([&] { return recorded_value(wkey, L"Done").has_value(); }))
        << "msiexec never installed the package";
    if (c.relaunch) {
      EXPECT_EQ(recorded_value(wkey, L"AutoLaunch"), L"True");
      const auto launch = recorded_value(wkey, L"LaunchArgs");
      ASSERT_TRUE(launch);
      // Windows' msiexec reads a doubled quote inside a quoted value as one quote, so the
      // property is a command line whose split gives the shell's arguments back. Wine's
      // msiexec drops those quotes instead; there only the texts themselves arrive.
      const auto split = split_like_the_system(L"shell.exe " + *launch);
      std::vector<std::string> passed;
      for (auto it = split.begin() + 1; it != split.end(); ++it)
        passed.push_back(win32::narrow(*it));
      if (running_on_wine() && launch->find(L'"') == std::wstring::npos) {
        EXPECT_EQ(win32::narrow(*launch),
                  "--name=a b say hi C:\\Program Files\\x\\ /flag plain \xC3\xA9t\xC3\xA9");
      } else {
        EXPECT_EQ(passed, kProcessArgs) << win32::narrow(*launch);
      }
    } else {
      EXPECT_EQ(recorded_value(wkey, L"AutoLaunch"), L"");
      EXPECT_EQ(recorded_value(wkey, L"LaunchArgs"), L"");
    }
    uninstall(msiexec, package);
  }
}

TEST_F(Installers, TheWholeInstallationStartsTheWrittenInstaller) {
  // The updater's own sequence: the package written into a fresh folder of the
  // temporary directory, the clean-up, the installer started, the process told to end.
  std::ifstream in(source_ / "recorder.exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  update::PendingUpdate pending{.download_url = *Url::parse("https://dl.example/p")};
  pending.version = "1.2.0";
  pending.product_name = "Marrowvale Online";
  pending.process_args = {"C:\\shell.exe", "--name=a b"};
  bool cleaned = false;
  int exit_code = -1;
  update::install::InstallHooks hooks;
  hooks.temp_dir = root_;
  hooks.pre_exit_cleanup = [&] { cleaned = true; };
  hooks.exit_process = [&](int code) { exit_code = code; };
  auto done = update::install::install_update(
      pending, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, hooks);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(exit_code, 0);
  fs::path exe;
  for (const auto& entry : fs::directory_iterator(root_))
    exe = entry.path() / "Marrowvale Online-1.2.0-installer.exe";
  ASSERT_TRUE(fs::exists(exe));
  EXPECT_EQ(win32::command_line_tail(recorded(exe)), L"/P /UPDATE /R /ARGS \"--name=a b\"");
}

TEST_F(Installers, ARefusalCarriesTheSystemsText) {
  auto started = sys::start_installer((root_ / "missing-installer.exe").string(), "/S");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().message.ends_with("(os error 2)")) << started.error().message;
}

}  // namespace
}  // namespace mv::testing
