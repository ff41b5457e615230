// Installation with real installers (makensis, wixl) and archives (zip): what is written
// where, the order of clean-up, start and exit, and what a failed start leaves behind.
#include "update/install.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

#include "installers.hpp"
#include "platform/system.hpp"

namespace mv::testing {
namespace {

using update::install::InstallHooks;

// Sets (or, with nullopt, removes) an environment variable for one scope and restores the
// old state however the scope is left, a failed assertion included.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment(name, value);
  }
  ~ScopedEnv() { set_environment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { packages_ = new Packages(); }
  static void TearDownTestSuite() {
    delete packages_;
    packages_ = nullptr;
  }
  static const Packages& pkg() { return *packages_; }

  TempDir temp;
  std::vector<std::string> steps;  // "cleanup", "launch", "exit 0"
  std::string launched_file, launched_params;
  std::optional<std::string> launch_failure;

  InstallHooks hooks() {
    InstallHooks h;
    h.temp_dir = temp.path();
    h.pre_exit_cleanup = [this] { steps.push_back("cleanup"); };
    h.launch = [this](const std::string& file, const std::string& params) -> Result<void> {
      steps.push_back("launch");
      launched_file = file;
      launched_params = params;
      if (launch_failure) return fail(*launch_failure);
      return {};
    };
    h.exit_process = [this](int code) { steps.push_back("exit " + std::to_string(code)); };
    h.suffix = [] { return std::string("Rnd123"); };
    return h;
  }

  static update::PendingUpdate update(bool relaunch = true) {
    update::PendingUpdate u;
    u.version = "1.2.0";
    u.product_name = "Marrowvale Online";
    u.restart_after_install = relaunch;
    u.settings.windows = update::WindowsUpdaterSettings{update::InstallMode::passive, {"/EXTRA"}};
    u.process_args = {"/opt/marrowvale/marrowvale", R"(C:\Program Files\x\)", "--name=a b"};
    return u;
  }

  static Result<void> run(const update::PendingUpdate& u, const std::string& bytes,
                          const InstallHooks& h) {
    return update::install::install_update(
        u, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), h);
  }

  fs::path folder() const { return temp / "Marrowvale Online-1.2.0-updater-Rnd123"; }

 private:
  static inline Packages* packages_ = nullptr;
};

TEST_F(Install, InstallersAreWrittenStartedAndTheProcessEnds) {
  const ScopedEnv system_root("SYSTEMROOT", R"(C:\Windows)");
  const std::string nsis_params =
      R"(/P /UPDATE /R /ARGS "C:\Program Files\x\\" "--name=a b" /EXTRA)";
  struct Case {
    const char* name;
    const std::string& bytes;
    const char* installer;  // inside the folder
    bool msi;
  };
  const Case cases[] = {
      {"nsis", pkg().nsis, "Marrowvale Online-1.2.0-installer.exe", false},
      {"msi", pkg().msi, "Marrowvale Online-1.2.0-installer.msi", true},
      {"zip with an exe", pkg().zip_exe, "setup.exe", false},
      {"zip with an msi", pkg().zip_msi, "setup.msi", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    steps.clear();
    auto done = run(update(), c.bytes, hooks());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "launch", "exit 0"}));
    const fs::path installer = folder() / c.installer;
    EXPECT_EQ(read_file(installer), c.msi ? pkg().msi : pkg().nsis);
    if (c.msi) {
      EXPECT_EQ(launched_file, R"(C:\Windows\System32\msiexec.exe)");
      EXPECT_EQ(
          launched_params,
          "/i \"" + installer.string() +
              R"(" /passive /promptrestart /EXTRA AUTOLAUNCHAPP=True LAUNCHAPPARGS="""C:\Program Files\x\"" --name=""a b""")");
    } else {
      EXPECT_EQ(launched_file, installer.string());
      EXPECT_EQ(launched_params, nsis_params);
    }
  }
}

TEST_F(Install, WithoutRelaunchAndWithoutSystemRoot) {
  const ScopedEnv system_root("SYSTEMROOT", std::nullopt);
  ASSERT_TRUE(run(update(false), pkg().msi, hooks()));
  EXPECT_EQ(launched_file, "msiexec.exe");
  EXPECT_EQ(launched_params, "/i \"" +
                                 (folder() / "Marrowvale Online-1.2.0-installer.msi").string() +
                                 "\" /passive /promptrestart /EXTRA");
}

TEST_F(Install, ArchiveWithBothKindsTakesTheFirstListed) {
  // The folder's listing decides, in whatever order the system lists it, so the
  // expectation comes from the system's lister, unsorted.
  const ScopedEnv system_root("SYSTEMROOT", std::nullopt);
  ASSERT_TRUE(run(update(), pkg().zip_both, hooks()));
  std::string first;
  for (const auto& entry : fs::directory_iterator(folder())) {
    const std::string name = entry.path().filename().string();
    if (name == "setup.exe" || name == "setup.msi") {
      first = name;
      break;
    }
  }
  if (first == "setup.msi") {
    EXPECT_EQ(launched_file, "msiexec.exe");
    EXPECT_TRUE(launched_params.starts_with("/i \"" + (folder() / "setup.msi").string() + "\" "))
        << launched_params;
  } else {
    ASSERT_EQ(first, "setup.exe");
    EXPECT_EQ(launched_file, (folder() / "setup.exe").string());
    EXPECT_EQ(launched_params.rfind("/P /UPDATE", 0), 0u) << launched_params;
  }
}

TEST_F(Install, FailuresBeforeTheStart) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // prefix
    bool folder_made;
  };
  const Case cases[] = {
      {"unknown format", "#!/bin/sh\n", "invalid updater binary format", false},
      {"one byte", "M", "invalid updater binary format", false},
      {"installer only in a subfolder", pkg().zip_nested,
       "binary for the current target not found in the archive", true},
      {"broken archive", std::string("PK\x03\x04", 4) + "not really an archive",
       "invalid Zip archive: ", true},
      {"entry leading outside", pkg().zip_escape,
       "invalid Zip archive: entry name leads outside the folder: ../escaped.exe", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    steps.clear();
    auto done = run(update(), c.bytes, hooks());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message.rfind(c.message, 0), 0u) << done.error().message;
    EXPECT_TRUE(steps.empty()) << "no clean-up, no start";
    EXPECT_EQ(fs::exists(folder()), c.folder_made);
  }
  EXPECT_FALSE(fs::exists(temp / "escaped.exe"));
}

TEST_F(Install, FailedStartRemovesTheWrittenInstaller) {
  launch_failure = "The system cannot find the file specified. (os error 2)";
  auto done = run(update(), pkg().nsis, hooks());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, *launch_failure);
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "launch"}));
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_FALSE(fs::exists(folder() / "Marrowvale Online-1.2.0-installer.exe"));

  // Extracted archive contents stay.
  fs::remove_all(folder());
  ASSERT_FALSE(run(update(), pkg().zip_exe, hooks()));
  EXPECT_TRUE(fs::exists(folder() / "setup.exe"));
  EXPECT_TRUE(fs::exists(folder() / "readme.txt"));
}

TEST_F(Install, ThisBuildCannotStartAnInstaller) {
  if (std::string(sys::os_name()) == "windows")
    GTEST_SKIP() << "the Windows build starts installers (win32_installer_test)";
  auto h = hooks();
  h.launch = update::install::system_launcher;
  auto done = run(update(), pkg().nsis, h);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("only possible on Windows"), std::string::npos);
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup"}));
  EXPECT_FALSE(fs::exists(folder() / "Marrowvale Online-1.2.0-installer.exe"));
}

}  // namespace
}  // namespace mv::testing
