// Installation with real installers (makensis, wixl) and archives (zip): what is written
// where, the order of clean-up, start and exit, and what a failed start leaves behind.
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
  // Keeps the old value only when the variable is set. Otherwise old_ stays nullopt, and the
  // destructor removes the variable instead of restoring it.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set_environment(name, value);
  }
  ~ScopedEnv() { set_environment(name_, old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// The installer and archive packages are built once for the whole suite and shared by every test.
// They are freed in TearDownTestSuite.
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
  // When set, the launch hook still records the call and its arguments, then fails with this text.
  std::optional<std::string> launch_failure;

  // The hooks stand in for side effects: clean-up, launch and exit only append to steps. The fixed
  // suffix makes the working folder name predictable, and system is "windows".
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
    h.system = "windows";
    return h;
  }

  // process_args starts with the program path. The expected parameters below hold only the later
  // arguments, so the first one is not passed on.
  static update::PendingUpdate update(bool relaunch = true) {
    update::PendingUpdate u;
    u.version = "1.2.0";
    u.product_name = "Marrowvale Online";
    u.restart_after_install = relaunch;
    u.settings.windows = update::WindowsUpdaterSettings{update::InstallMode::passive, {"/EXTRA"}};
    u.process_args = {"/opt/marrowvale/marrowvale", R"(C:\Program Files\x\)", "--name=a b"};
    return u;
  }

  // Hands the string's bytes to install_update as a span of uint8_t without copying them.
  static Result<void> run(const update::PendingUpdate& u, const std::string& bytes,
                          const InstallHooks& h) {
    return update::install::install_update(
        u, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), h);
  }

  // The working folder is <temp>/<product>-<version>-updater-<suffix>, here with the fixed suffix
  // Rnd123.
  fs::path folder() const { return temp / "Marrowvale Online-1.2.0-updater-Rnd123"; }

 private:
  static inline Packages* packages_ = nullptr;
};

TEST_F(Install, InstallersAreWrittenStartedAndTheProcessEnds) {
  const ScopedEnv system_root("SYSTEMROOT", R"(C:\Windows)");
  // An argument ending in a backslash gets that backslash doubled before its closing quote, so
  // "C:\Program Files\x\\" still ends in one backslash. /EXTRA comes from the Windows settings and
  // is placed last.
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
      {"zip with a folder named like an installer", pkg().zip_folder_exe, "setup.msi", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes to the same folder because the suffix is fixed, so the folder is removed
    // first.
    fs::remove_all(folder());
    steps.clear();
    auto done = run(update(), c.bytes, hooks());
    ASSERT_TRUE(done) << done.error().message;
    EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "launch", "exit 0"}));
    const fs::path installer = folder() / c.installer;
    // The exe in each archive holds the NSIS package bytes, and the msi holds the MSI bytes. The
    // folder case expects setup.msi, so an entry named like an installer but made as a folder is
    // not the one started.
    EXPECT_EQ(read_file(installer), c.msi ? pkg().msi : pkg().nsis);
    if (c.msi) {
      // With SYSTEMROOT set, msiexec is found under its System32. With relaunch, AUTOLAUNCHAPP and
      // LAUNCHAPPARGS are added, and quotes inside the arguments are doubled.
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

// With SYSTEMROOT removed, the bare name msiexec.exe is launched. With no relaunch, neither
// AUTOLAUNCHAPP nor LAUNCHAPPARGS follows /EXTRA.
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
  // Which command form is checked depends on which installer name the directory listing gave
  // first.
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

// Every failure here comes before clean-up and launch. Only the archive cases have already made
// the working folder when they fail.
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
  // The entry that climbs out of the folder must not be written next to it.
  EXPECT_FALSE(fs::exists(temp / "escaped.exe"));
}

// Clean-up has already run when the launch fails. The folder stays but the written installer is
// removed, and the launch error is returned as it was given.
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
  // A failed start from an archive removes nothing: setup.exe and the other extracted files
  // remain.
  ASSERT_FALSE(run(update(), pkg().zip_exe, hooks()));
  EXPECT_TRUE(fs::exists(folder() / "setup.exe"));
  EXPECT_TRUE(fs::exists(folder() / "readme.txt"));
}

#if !defined(_WIN32)  // the Windows build starts installers (win32_installer_test)
// On any other system than Windows: a deb package or a portable bundle, whichever this
// copy of the shell came from; everything else is refused before anything is written.
class InstallHere : public Install {
 protected:
  // A fake install layout under temp: the shell at opt/Marrowvale/bin/marrowvale. The staging
  // folder is a sibling of the install root, named with the version and the fixed suffix.
  fs::path opt() const { return temp / "opt"; }
  fs::path root() const { return opt() / "Marrowvale"; }
  fs::path exe() const { return root() / "bin" / "marrowvale"; }
  fs::path staging() const { return opt() / "Marrowvale-1.2.0-updater-Rnd123"; }

  // Records what the spawn hook was given, program first, so the command can be run later for
  // real.
  std::vector<std::string> spawned;  // program, then its arguments
  std::optional<std::string> spawn_failure;
  // Runs inside the spawn hook, while the new tree is in place and before the hook returns.
  std::function<void(const fs::path&)> at_spawn;

  // old-only.txt exists only in the old tree. A swap that merged the trees instead of replacing
  // them would leave it behind.
  void SetUp() override {
    fs::create_directories(root() / "bin");
    write_file(exe(), "old shell");
    write_file(root() / "old-only.txt", "only in the old tree");
  }

  // Builds on the Windows hooks but sets system to "linux", gives how this copy was installed, and
  // reports exe() as the running executable.
  InstallHooks linux_hooks(std::optional<update::InstalledBy> by) {
    InstallHooks h = hooks();
    h.system = "linux";
    h.installed_by = by;
    h.executable = [this]() -> Result<fs::path> { return exe(); };
    h.spawn = [this](const fs::path& program,
                     const std::vector<std::string>& args) -> Result<void> {
      steps.push_back("spawn");
      spawned = {program.string()};
      spawned.insert(spawned.end(), args.begin(), args.end());
      if (at_spawn) at_spawn(program);
      if (spawn_failure) return fail(*spawn_failure);
      return {};
    };
    return h;
  }

  // The arguments include non-ASCII text, shell command syntax and an empty string. They must
  // reach the new shell unchanged.
  static update::PendingUpdate linux_update(bool relaunch = true) {
    auto u = update(relaunch);
    u.process_args = {"/opt/Marrowvale/bin/marrowvale", "--name=a b", "ünï cödé", "$(touch x)", ""};
    return u;
  }

  // A bundle made by `zip` from a real tree: <top>/bin/marrowvale (executable), a data file.
  std::string bundle(const std::string& top, const std::string& exe_path = "bin/marrowvale") {
    // Each bundle gets its own source folder from the counter. The zip is made next to it in
    // pkg().dir and removed once it has been read.
    const fs::path src = pkg().dir / ("bundle-" + std::to_string(bundles_++));
    fs::create_directories((src / top / exe_path).parent_path());
    fs::create_directories(src / top / "lib");
    write_file(src / top / exe_path, "new shell");
    fs::permissions(src / top / exe_path, fs::perms(0755));
    write_file(src / top / "lib" / "data.txt", "data");
    Packages::expect_ok(
        run_command({"sh", "-c", "cd '" + src.string() + "' && zip -qr ../b.zip '" + top + "'"}));
    std::string out = read_file(src.parent_path() / "b.zip");
    fs::remove(src.parent_path() / "b.zip");
    return out;
  }

  // Sorted, so comparisons do not depend on the order the system lists entries in.
  std::vector<std::string> listing(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  int bundles_ = 0;
};

TEST_F(InstallHere, PackagesThisCopyCannotTakeAreRefusedBeforeAnythingIsWritten) {
  using By = std::optional<update::InstalledBy>;
  // Two of the install kinds; std::nullopt below stands for a copy that came from neither.
  const By deb = update::InstalledBy::deb, portable = update::InstalledBy::appimage;
  // Starts with the ar archive magic and a debian-binary member name, the well-known opening of a
  // deb package.
  const std::string deb_bytes = std::string("!<arch>\ndebian-binary   ") + std::string(40, ' ');
  // An archive with two top-level folders, A and B.
  const std::string two_tops = [&] {
    const fs::path src = pkg().dir / "two";
    fs::create_directories(src / "A/bin");
    fs::create_directories(src / "B");
    write_file(src / "A/bin/marrowvale", "x");
    write_file(src / "B/readme", "x");
    Packages::expect_ok(
        run_command({"sh", "-c", "cd '" + src.string() + "' && zip -qr ../two.zip A B"}));
    return read_file(pkg().dir / "two.zip");
  }();
  std::string escape;
  {
    // Writes, through Python's zipfile, an entry whose name climbs two levels out of M.
    Packages::expect_ok(run_command({"python3", "-c",
                                     "import zipfile,sys\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "  z.writestr('M/bin/marrowvale', 'x')\n"
                                     "  z.writestr('M/../../escaped', 'x')\n",
                                     (pkg().dir / "escape-bundle.zip").string()}));
    escape = read_file(pkg().dir / "escape-bundle.zip");
  }
  struct Case {
    const char* name;
    By by;
    std::string bytes;
    const char* message;  // prefix
  };
  const Case cases[] = {
      {"nsis on a deb install", deb, pkg().nsis,
       "a Windows installer cannot be installed on linux"},
      {"msi on a portable install", portable, pkg().msi,
       "a Windows installer cannot be installed on linux"},
      {"zip holding a Windows installer", portable, pkg().zip_exe,
       "the archive holds a Windows installer, setup.exe, which cannot be installed"},
      {"deb on a portable install", portable, deb_bytes,
       "this copy of the shell is a portable bundle; only a portable bundle"},
      {"bundle on a deb install", deb, bundle("Marrowvale"),
       "this copy of the shell was installed from a deb package; only a deb package"},
      {"deb on an unpackaged build", std::nullopt, deb_bytes,
       "this copy of the shell was not installed from a deb package or a portable bundle"},
      {"bundle without bin/marrowvale", portable, bundle("Marrowvale", "marrowvale"),
       "binary for the current target not found in the archive"},
      {"bundle with two top folders", portable, two_tops,
       "the portable bundle must hold exactly one top-level folder"},
      {"bundle entry leading outside", portable, escape,
       "invalid Zip archive: entry name leads outside the folder: M/../../escaped"},
      {"unknown bytes", deb, "#!/bin/sh\n", "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    steps.clear();
    auto done = run(linux_update(), c.bytes, linux_hooks(c.by));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message.rfind(c.message, 0), 0u) << done.error().message;
    EXPECT_TRUE(steps.empty()) << "no clean-up, no start";
    // Only opt exists under temp, so not even the updater's working folder was made.
    EXPECT_EQ(listing(temp.path()), std::vector<std::string>{"opt"}) << "nothing written";
    EXPECT_EQ(listing(opt()), std::vector<std::string>{"Marrowvale"});
    EXPECT_EQ(read_file(exe()), "old shell");
  }
}

// The deb is written into a private working folder, and /bin/sh is spawned with a command, which
// the test then runs for real.
TEST_F(InstallHere, DebPackageGoesToThePackageToolsThenTheShellStartsAgain) {
  const std::string deb_bytes = std::string("!<arch>\ndebian-binary   ") + std::string(40, 'x');
  auto done = run(linux_update(), deb_bytes, linux_hooks(update::InstalledBy::deb));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "spawn", "exit 0"}));
  const fs::path file = folder() / "Marrowvale Online-1.2.0-installer.deb";
  EXPECT_EQ(read_file(file), deb_bytes);
  // owner_all alone means the folder is mode 0700.
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all) << "private folder";
  ASSERT_GE(spawned.size(), 2u);
  EXPECT_EQ(spawned[0], "/bin/sh");

  // The command, run for real with recording tools first on the PATH: as root dpkg runs
  // directly, otherwise through pkexec; then the shell starts with the same arguments.
  const fs::path tools = temp / "tools";
  const fs::path log = temp / "tools.log";
  fs::create_directories(tools);
  auto tool = [&](const std::string& name, const std::string& body) {
    write_file(tools / name, "#!/bin/sh\n" + body);
    fs::permissions(tools / name, fs::perms(0755));
  };
  // The fake id prints FAKE_UID, so each case controls whether the command sees root.
  tool("id", "echo \"$FAKE_UID\"\n");
  // The fake pkexec logs its arguments and then runs them, so for a non-root user dpkg logs too.
  // That gives two lines for uid 1000.
  tool("pkexec", "echo \"pkexec $*\" >> '" + log.string() + "'; exec \"$@\"\n");
  tool("dpkg", "echo \"dpkg $*\" >> '" + log.string() + "'\n");
  // The old shell becomes a script that logs each argument in angle brackets, so the empty
  // argument shows as "<>".
  write_file(exe(),
             "#!/bin/sh\nfor a in \"$@\"; do echo \"arg <$a>\"; done >> '" + log.string() + "'\n");
  fs::permissions(exe(), fs::perms(0755));
  const std::string path = tools.string() + ":" + std::getenv("PATH");
  // Only the arguments after the program path are expected.
  const std::string args_log = "arg <--name=a b>\narg <ünï cödé>\narg <$(touch x)>\narg <>\n";
  struct Case {
    const char* uid;
    std::string expected;
  };
  const Case cases[] = {
      {"0", "dpkg --install " + file.string() + "\n" + args_log},
      {"1000", "pkexec dpkg --install " + file.string() + "\ndpkg --install " + file.string() +
                   "\n" + args_log},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    fs::remove(log);
    auto r = run_command(spawned, {{"PATH", path}, {"FAKE_UID", c.uid}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(log), c.expected);
  }
  EXPECT_FALSE(fs::exists(temp / "x")) << "arguments are never read as commands";

  // Without relaunch the tools run and nothing starts.
  fs::remove_all(folder());
  steps.clear();
  // Without relaunch, the spawned command runs only dpkg; no argument lines follow in the log.
  ASSERT_TRUE(run(linux_update(false), deb_bytes, linux_hooks(update::InstalledBy::deb)));
  fs::remove(log);
  auto r = run_command(spawned, {{"PATH", path}, {"FAKE_UID", "0"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(log), "dpkg --install " + file.string() + "\n");
}

// The bundle's top folder is named unlike the install root, and its contents land in the root all
// the same. The old tree waits at staging/.previous until the spawn, then both staging and the old
// tree are gone. The downloaded zip is also written into the working folder.
TEST_F(InstallHere, BundleIsSwappedInAndTheOldTreeKeptUntilTheNewShellStarts) {
  const std::string package = bundle("Marrowvale Online-1.2.0");
  // At spawn time the new shell is in place and can be run by others, and the old tree is still
  // kept under staging.
  at_spawn = [this](const fs::path& program) {
    EXPECT_EQ(read_file(program), "new shell");
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(read_file(staging() / ".previous/bin/marrowvale"), "old shell") << "kept";
  };
  auto done = run(linux_update(), package, linux_hooks(update::InstalledBy::appimage));
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "spawn", "exit 0"}));
  EXPECT_EQ(spawned,
            (std::vector<std::string>{exe().string(), "--name=a b", "ünï cödé", "$(touch x)", ""}));
  EXPECT_EQ(read_file(exe()), "new shell");
  EXPECT_EQ(read_file(root() / "lib/data.txt"), "data");
  EXPECT_FALSE(fs::exists(root() / "old-only.txt"));
  EXPECT_EQ(listing(opt()), std::vector<std::string>{"Marrowvale"}) << "old tree removed";
  EXPECT_EQ(read_file(folder() / "Marrowvale Online-1.2.0-installer.zip"), package);

  // Without relaunch: swapped, nothing started.
  fs::remove_all(folder());
  steps.clear();
  spawned.clear();
  ASSERT_TRUE(run(linux_update(false), package, linux_hooks(update::InstalledBy::appimage)));
  // Without relaunch nothing is spawned, yet the swap and the exit still happen.
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "exit 0"}));
  EXPECT_EQ(listing(opt()), std::vector<std::string>{"Marrowvale"});
}

// The spawn fails, so the old tree is restored in full and the staging folder is removed.
TEST_F(InstallHere, BundleThatCannotStartIsRolledBack) {
  spawn_failure = "Permission denied (os error 13)";
  auto done = run(linux_update(), bundle("Marrowvale"), linux_hooks(update::InstalledBy::appimage));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, *spawn_failure);
  EXPECT_EQ(steps, (std::vector<std::string>{"cleanup", "spawn"}));
  EXPECT_EQ(read_file(exe()), "old shell");
  EXPECT_EQ(read_file(root() / "old-only.txt"), "only in the old tree");
  EXPECT_EQ(listing(opt()), std::vector<std::string>{"Marrowvale"}) << "no staging left";

  // A tree that cannot be moved aside: nothing changes and the system's text is given.
  spawn_failure.reset();
  steps.clear();
  fs::remove_all(folder());
  // With opt read-only (0500) the tree cannot be moved aside. The mode is restored before any
  // assertion, so a failed ASSERT cannot leave a folder the temp clean-up is unable to remove.
  fs::permissions(opt(), fs::perms(0500));
  done = run(linux_update(), bundle("Marrowvale"), linux_hooks(update::InstalledBy::appimage));
  fs::permissions(opt(), fs::perms(0755));
  if (::geteuid() != 0) {  // root writes anywhere
    ASSERT_FALSE(done);
    // The system's error text, permission denied (os error 13), is passed through.
    EXPECT_NE(done.error().message.find("(os error 13)"), std::string::npos);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(read_file(exe()), "old shell");
  }
}
#endif

}  // namespace
}  // namespace mv::testing
