// The pure steps of installation: what a package is, the temporary folder's name and
// collision rule, and the installer command lines with their two quoting rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "update/install.hpp"

namespace mv::update::install {
namespace {

namespace fs = std::filesystem;

// Each int is narrowed to std::uint8_t, so the values written in the tables must stay within
// 0..255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> b) {
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

TEST(InstallRules, KindFromFirstBytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::optional<PackageFormat> kind;
  };
  // detect_kind works only from the leading bytes. Each "cut short" case is one byte shorter than
  // the matching case above it and is refused, so the full prefix has to be present. The two-byte
  // "MZ" prefix wins even when an MSI header follows it, and the match is case-sensitive.
  const Case cases[] = {
      {"local header", bytes({0x50, 0x4B, 0x03, 0x04}), PackageFormat::zip},
      {"empty archive", bytes({0x50, 0x4B, 0x05, 0x06, 0}), PackageFormat::zip},
      {"spanned", bytes({0x50, 0x4B, 0x07, 0x08}), PackageFormat::zip},
      {"PK00 spanned", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}), PackageFormat::zip},
      {"PK00 cut short", bytes({0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}), std::nullopt},
      {"PK then other", bytes({0x50, 0x4B, 0x01, 0x02}), std::nullopt},
      {"PK only three bytes", bytes({0x50, 0x4B, 0x03}), std::nullopt},
      {"MZ alone", bytes({0x4D, 0x5A}), PackageFormat::nsis},
      {"MZ with an MSI header after it",
       bytes({0x4D, 0x5A, 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}), PackageFormat::nsis},
      {"MSI", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}), PackageFormat::msi},
      {"MSI cut short", bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
      {"lower-case mz", bytes({0x6D, 0x7A}), std::nullopt},
      {"one byte", bytes({0x4D}), std::nullopt},
      {"nothing", {}, std::nullopt},
  };
  // The case name is printed when an expectation fails.
  for (const auto& c : cases) EXPECT_EQ(detect_kind(c.data), c.kind) << c.name;
}

TEST(InstallRules, DebFromFirstBytes) {
  // is_deb needs the whole prefix "!<arch>\n" followed by "debian-binary", with exact case; what
  // comes after it is not examined. Any other ar member name is refused.
  const std::pair<std::string, bool> cases[] = {
      {"!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n", true},
      {"!<arch>\ndebian-binary", true},
      {"!<arch>\ndebian-binar", false},     // cut short
      {"!<arch>\ncontrol.tar.gz ", false},  // an ar archive, not a package
      {"!<ARCH>\ndebian-binary", false},
      {"", false},
  };
  for (const auto& [text, deb] : cases) {
    // The span views the string's bytes without copying them; text outlives it for the whole loop
    // iteration.
    const std::span data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(is_deb(data), deb) << text;
    // Data that is a deb never counts as one of the Windows kinds.
    EXPECT_EQ(detect_kind(data), std::nullopt) << "never a Windows kind: " << text;
  }
}

TEST(InstallRules, NsisQuoting) {
  // nsis_escape encloses an argument in quotes when it is empty, contains a space or tab, or
  // starts with "/". Backslashes are doubled only before a quote, and before the closing quote
  // when the argument is enclosed. For example, a\"b becomes a\\\"b: the one backslash becomes
  // two, then \" follows.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"/flag", "\"/flag\""},
      {R"(C:\Program Files\x\)", R"("C:\Program Files\x\\")"},
      {R"(C:\dir\)", R"(C:\dir\)"},  // not enclosed: the trailing run stays as it is
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\b)", R"(a\\b)"},  // backslashes not before a quote are copied
      {"--name=ä", "--name=ä"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nsis_escape(in), out) << in;
}

TEST(InstallRules, MsiQuoting) {
  // msi_escape encloses with doubled quotes ("") and writes each inner quote as four quotes; a
  // quote in the text is enough to force enclosing. For an option starting with "-", the part up
  // to the first "=" stays outside the quotes, so -x=1=2 3 gives -x=""1=2 3"". "/flag" needs no
  // quotes here, unlike under nsis_escape.
  const std::pair<const char*, const char*> cases[] = {
      {"", R"("""")"},
      {"plain", "plain"},
      {"/flag", "/flag"},
      {"a b", R"(""a b"")"},
      {"--name=a b", R"(--name=""a b"")"},
      {"-x=1=2 3", R"(-x=""1=2 3"")"},
      {"x=a b", R"(""x=a b"")"},  // only options starting with "-" keep the name outside
      {R"(say "hi")", R"(""say """"hi"""""")"},
      {R"(-k="v")", R"(-k=""""""v"""""")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(msi_escape(in), out) << in;
}

TEST(InstallRules, NsisArguments) {
  // The trailing backslash of the first argument shows nsis_escape applied to the process
  // arguments after /ARGS.
  const std::vector<std::string> process = {R"(C:\Program Files\x\)", "--flag"};
  const std::vector<std::string> extra = {"/D=extra"};
  struct Case {
    update::InstallMode mode;
    bool relaunch;
    std::vector<std::string> process;
    const char* params;
  };
  // Mode gives /P for passive, /S for quiet and nothing for basic_ui. Relaunch adds /ARGS with the
  // process arguments, and /R only in passive and quiet. Without relaunch the process arguments
  // are dropped, while extra arguments always come last.
  const Case cases[] = {
      {update::InstallMode::passive, true, process,
       R"(/P /UPDATE /R /ARGS "C:\Program Files\x\\" --flag /D=extra)"},
      {update::InstallMode::quiet, true, process,
       R"(/S /UPDATE /R /ARGS "C:\Program Files\x\\" --flag /D=extra)"},
      {update::InstallMode::basic_ui, true, process,
       R"(/UPDATE /ARGS "C:\Program Files\x\\" --flag /D=extra)"},
      {update::InstallMode::passive, false, process, "/P /UPDATE /D=extra"},
      {update::InstallMode::basic_ui, false, process, "/UPDATE /D=extra"},
      {update::InstallMode::passive, true, {}, "/P /UPDATE /R /ARGS /D=extra"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_parameters(nsis_arguments(c.mode, c.relaunch, c.process, extra)), c.params);
  // /ARGS is still written when there are no process arguments.
  EXPECT_EQ(join_parameters(nsis_arguments(update::InstallMode::passive, true, {}, {})),
            "/P /UPDATE /R /ARGS");
}

TEST(InstallRules, MsiArguments) {
  // The package path contains a space, so it must come out quoted.
  const fs::path package = "/tmp/p/Marrowvale Online-1.2.0-installer.msi";
  const std::vector<std::string> process = {"--name=a b", "plain"};
  struct Case {
    update::InstallMode mode;
    bool relaunch;
    std::vector<std::string> process;
    const char* params;
  };
  // The package path is enclosed in plain quotes. Mode gives /passive, /quiet or /qb+, and
  // /promptrestart always follows, then the extra arguments. Relaunch adds AUTOLAUNCHAPP=True and
  // LAUNCHAPPARGS holding the msi_escape'd process arguments joined by spaces inside plain quotes,
  // which gives "" for an empty list.
  const Case cases[] = {
      {update::InstallMode::passive, true, process,
       R"(/i "/tmp/p/Marrowvale Online-1.2.0-installer.msi" /passive /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="--name=""a b"" plain")"},
      {update::InstallMode::quiet, false, process,
       R"(/i "/tmp/p/Marrowvale Online-1.2.0-installer.msi" /quiet /promptrestart X=1)"},
      {update::InstallMode::basic_ui,
       true,
       {},
       R"(/i "/tmp/p/Marrowvale Online-1.2.0-installer.msi" /qb+ /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_parameters(msi_arguments(c.mode, c.relaunch, package, c.process, {"X=1"})),
              c.params);
  // Given a Windows directory, the path is built under System32; with nullptr only the bare
  // program name is returned.
  EXPECT_EQ(msiexec_path(R"(C:\Windows)"), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(msiexec_path(nullptr), "msiexec.exe");
}

TEST(InstallRules, JoiningAddsNoQuotes) {
  EXPECT_EQ(join_parameters({}), "");
  // Items are joined with single spaces and nothing is quoted, so an empty item leaves two spaces
  // and "b c" stays unquoted; callers must escape before joining.
  EXPECT_EQ(join_parameters({"a", "", "b c"}), "a  b c");
}

class TempFolder : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so concurrent runs and different
  // tests never share a parent. SetUp creates it and TearDown removes it with its contents.
  fs::path parent =
      fs::temp_directory_path() / ("mv-install-rules-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(parent); }
  void TearDown() override { fs::remove_all(parent); }
};

// Names follow "<product>-<version>-updater-<suffix>". Any existing entry with that name, file or
// directory, makes create_temp_folder ask the callback for another suffix: AAAAAA and BBBBBB are
// taken, so the third draw wins.
TEST_F(TempFolder, TakenNamesAreDrawnAgain) {
  fs::create_directory(parent / "Marrowvale Online-1.2.0-updater-AAAAAA");
  std::ofstream(parent / "Marrowvale Online-1.2.0-updater-BBBBBB") << "a file counts as taken";
  const char* draws[] = {"AAAAAA", "BBBBBB", "CCCCCC"};
  int next = 0;
  auto folder =
      create_temp_folder(parent, "Marrowvale Online", "1.2.0", [&] { return draws[next++]; });
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, parent / "Marrowvale Online-1.2.0-updater-CCCCCC");
  EXPECT_TRUE(fs::is_directory(*folder));
}

// Every draw collides, so the function stops after exactly 65536 attempts and reports this
// message.
TEST_F(TempFolder, GivesUpAfter65536Names) {
  fs::create_directory(parent / "P-1-updater-same00");
  std::size_t draws = 0;
  auto folder = create_temp_folder(parent, "P", "1", [&] {
    ++draws;
    return std::string("same00");
  });
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "too many temporary files exist");
  EXPECT_EQ(draws, 65536u);
}

TEST_F(TempFolder, OsErrorWhenTheParentIsMissing) {
  // A failure other than a collision ends the search at once with the OS error text and its code.
  auto folder = create_temp_folder(parent / "missing", "P", "1", random_suffix);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message, "No such file or directory (os error 2)");
}

TEST(InstallRules, RandomSuffixIsSixAlphanumerics) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string s = random_suffix();
    ASSERT_EQ(s.size(), 6u);
    for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << s;
    seen.insert(s);
  }
  // The suffix is random, so a few repeats among 50 draws are tolerated instead of demanding all
  // distinct.
  EXPECT_GT(seen.size(), 45u);
}

}  // namespace
}  // namespace mv::update::install
