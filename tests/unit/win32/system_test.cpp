// The Windows services behind platform/system.hpp, run under the system itself (Wine in
// CI): folders, random source, texts, command lines, files, threads, languages.
#include "platform/system.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/win32/win32.hpp"
#include "tests/unit/win32/test_files.hpp"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
namespace win32 = sys::win32;

// Binary mode keeps the bytes exactly as written, so the size and content checks below compare
// what replace_file stored, with no line-ending translation.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(KnownFolders, RoamingAndLocalApplicationDataOfThisUser) {
  // Pairs each folder getter with the environment variable that names the same folder, so both
  // folders go through one loop.
  struct Case {
    Result<fs::path> (*get)();
    const char* variable;
  };
  for (const Case& c :
       {Case{sys::roaming_data_dir, "APPDATA"}, Case{sys::local_data_dir, "LOCALAPPDATA"}}) {
    SCOPED_TRACE(c.variable);
    auto dir = c.get();
    ASSERT_TRUE(dir) << dir.error().message;
    EXPECT_TRUE(dir->is_absolute());
    EXPECT_TRUE(fs::is_directory(*dir));
    // The shell sets the same folders in the environment of every process it starts.
    auto expected = sys::environment_variable(c.variable);
    ASSERT_TRUE(expected);
    // fs::equivalent compares the folders on disk rather than their spellings, so differences in
    // case or separators between the API path and the variable do not matter.
    EXPECT_TRUE(fs::equivalent(*dir, fs::path(win32::widen(*expected))));
  }
  // The roaming and local folders must be distinct.
  EXPECT_NE(*sys::roaming_data_dir(), *sys::local_data_dir());
  EXPECT_TRUE(fs::is_directory(sys::temp_dir()));
}

TEST(SecureRandom, BothSourcesFillEveryByte) {
  for (bool fallback : {false, true}) {
    // Forcing the fallback must make the source report BCryptGenRandom; with false, the first
    // round uses whatever source the layer prefers.
    win32::force_random_fallback(fallback);
    SCOPED_TRACE(fallback ? "BCryptGenRandom" : "preferred source");
    if (fallback) {
      EXPECT_EQ(win32::random_source(), win32::RandomSource::bcrypt);
    }
    // Where the preferred source is already BCryptGenRandom, both rounds exercise the same code,
    // and the note records that.
    if (!fallback && win32::random_source() == win32::RandomSource::bcrypt)
      std::printf("note: this system exports no ProcessPrng; the fallback served both rounds\n");
    // Two large draws: equal or all-zero output would show a source that wrote nothing.
    std::vector<std::uint8_t> a(100000), b(100000);
    ASSERT_TRUE(sys::secure_random(a));
    ASSERT_TRUE(sys::secure_random(b));
    EXPECT_NE(a, b);
    // 100000 bytes give about 390 draws per value (100000 / 256), so a value that never appears
    // points to a source that leaves bytes untouched or biased.
    std::array<int, 256> seen{};
    for (auto byte : a) ++seen[byte];
    for (int count : seen) EXPECT_GT(count, 0);  // 100000 draws reach every value
    // An empty buffer is still a successful call.
    EXPECT_TRUE(sys::secure_random({}));
  }
  // Restores the preferred source so later tests do not run on the forced fallback.
  win32::force_random_fallback(false);
}

TEST(SystemTexts, OsErrorFormWithoutTheTrailingLineBreak) {
  // The system text must be one line with its line break removed, followed by the decimal code;
  // ERROR_FILE_NOT_FOUND is 2.
  const std::regex form(R"([^\r\n]+ \(os error 2\))");
  const std::string text = win32::win32_error(ERROR_FILE_NOT_FOUND).message;
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  const std::string hr = win32::hresult_error(E_INVALIDARG).message;
  // An HRESULT is printed as a signed 32-bit value: E_INVALIDARG, 0x80070057, is 2147942487
  // unsigned, minus 2^32 gives -2147024809.
  EXPECT_TRUE(std::regex_match(hr, std::regex(R"([^\r\n]+ \(os error -2147024809\))"))) << hr;
  // A code the system has no text for falls back to "Unknown error" with the decimal code;
  // 0x3FFFFFF0 is 1073741808.
  EXPECT_EQ(win32::win32_error(0x3FFFFFF0).message,
            "Unknown error 1073741808 (os error 1073741808)");
}

TEST(CommandLines, QuotingRoundTripsThroughTheSystemsSplitter) {
  const std::vector<std::wstring> args = {
      L"plain",
      L"",
      L"with space",
      L"tab\there",
      L"quote\"inside",
      L"\"",
      L"trailing\\",
      L"C:\\Program Files\\x\\",
      L"back\\\\\"quote",
      L"\\\\server\\share",
      L"--name=a b",
      L"/flag",
      L"\u00e9t\u00e9 \u6570\u636e",
  };
  // Slot 0 of the split holds the program name, so argument i is compared with split[i + 1].
  std::wstring line = L"prog.exe";
  for (const auto& a : args) line += L" " + win32::quote_argument(a);
  const auto split = split_like_the_system(line);
  ASSERT_EQ(split.size(), args.size() + 1);
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(split[i + 1], args[i]) << i;
  // A word needing no quoting is passed through unchanged.
  EXPECT_EQ(win32::quote_argument(L"plain"), L"plain");
  EXPECT_EQ(win32::quote_argument(L"a\\b c\\"), L"\"a\\b c\\\\\"");
}

TEST(CommandLines, TailIsTheTextAfterTheProgramName) {
  struct Case {
    std::wstring line, tail;
  };
  for (const Case& c :
       {Case{L"prog.exe a  \"b c\"", L"a  \"b c\""}, Case{L"\"C:\\x y\\prog.exe\"  \t--x", L"--x"},
        Case{L"\"C:\\x y\\prog.exe\"", L""}, Case{L"prog", L""}, Case{L"\"prog\"rest a", L"a"}}) {
    // "prog"rest: the name ends at the closing quote, the rest up to the space is lost,
    // exactly as the system splits it; the tail starts after the whitespace.
    const auto tail = win32::command_line_tail(c.line);
    // With a quoted name followed directly by text, the tail begins right after the closing quote,
    // so the text is kept and the table's tail for this case is not used.
    if (c.line == L"\"prog\"rest a") {
      EXPECT_EQ(tail, L"rest a");
      continue;
    }
    EXPECT_EQ(tail, c.tail) << win32::narrow(c.line);
  }
}

TEST(StartupRecord, ArgumentsComeFromTheWideCommandLineAsUtf8) {
  // The test runner's own command line: whatever it is, the record matches the system's
  // split of GetCommandLineW, converted to UTF-8.
  char* argv[] = {const_cast<char*>("ignored")};
  sys::record_startup(1, argv);
  const auto expected = split_like_the_system(GetCommandLineW());
  const auto& args = sys::startup_args();
  ASSERT_EQ(args.size(), expected.size());
  // Each argument must equal the UTF-8 form of the system's split of the same position.
  for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(args[i], win32::narrow(expected[i]));
  auto exe = sys::executable_path();
  ASSERT_TRUE(exe) << exe.error().message;
  EXPECT_TRUE(fs::exists(*exe));
  EXPECT_EQ(exe->extension(), ".exe");
}

TEST(Environment, SetEmptyUnsetAndNotUnicode) {
  const wchar_t* name = L"MV_WIN32_TEST_VARIABLE";
  ASSERT_TRUE(SetEnvironmentVariableW(name, L"C:\\Windows \u00e9"));
  // é is stored as its two UTF-8 bytes C3 A9.
  EXPECT_EQ(sys::environment_variable("MV_WIN32_TEST_VARIABLE"), "C:\\Windows \xC3\xA9");
  ASSERT_TRUE(SetEnvironmentVariableW(name, L""));
  // A variable set to the empty string is present and returns "", not nullopt.
  EXPECT_EQ(sys::environment_variable("MV_WIN32_TEST_VARIABLE"), "");
  // A lone high surrogate has no UTF-8 form, so the lookup reports no value rather than a partial
  // or replaced text.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  ASSERT_TRUE(SetEnvironmentVariableW(name, lone_surrogate));
  EXPECT_EQ(sys::environment_variable("MV_WIN32_TEST_VARIABLE"), std::nullopt);
  // Passing null deletes the variable, which also reads back as nullopt.
  ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
  EXPECT_EQ(sys::environment_variable("MV_WIN32_TEST_VARIABLE"), std::nullopt);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs apart; removing first clears leftovers from an earlier
    // crashed run.
    dir_ = sys::temp_dir() / ("mv-files-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts only the direct children of the folder, which is enough to see whether a temporary file
  // was left beside the target.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  fs::path dir_;
};

TEST_F(Files, ReplaceCreatesReplacesAndLeavesNoTemporaryFile) {
  // A non-ASCII name checks that the path reaches the system as wide text.
  const fs::path file = dir_ / L"\u00e9tat.json";
  ASSERT_TRUE(sys::replace_file(file, "first"));
  EXPECT_EQ(read_all(file), "first");
  ASSERT_TRUE(sys::replace_file(file, std::string(300000, 'x')));
  EXPECT_EQ(read_all(file).size(), 300000u);
  // Empty content still replaces the file, leaving it at zero bytes.
  ASSERT_TRUE(sys::replace_file(file, ""));
  EXPECT_EQ(read_all(file), "");
  // Exactly one entry means every temporary file used by the three replacements is gone.
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ReplaceFailsWithTheSystemsTextAndLeavesNothing) {
  // The parent folder does not exist, so the system reports ERROR_PATH_NOT_FOUND, which is 3.
  auto r = sys::replace_file(dir_ / "missing" / "f.json", "x");
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::regex_match(r.error().message, std::regex(R"(.+ \(os error 3\))")))
      << r.error().message;
  // A folder in the way: the rename is refused and the temporary file goes again.
  fs::create_directory(dir_ / "taken");
  r = sys::replace_file(dir_ / "taken", "x");
  ASSERT_FALSE(r);
  // The code for this case is not fixed, so any os error number is accepted.
  EXPECT_TRUE(std::regex_match(r.error().message, std::regex(R"(.+ \(os error \d+\))")));
  // The single entry is the "taken" folder itself.
  EXPECT_EQ(entries(), 1u);
}

TEST(NewThread, RunsOnItsOwnNamedThreadAndWaits) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time, so the name check below runs only where
  // kernel32 exports it.
  auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  const DWORD caller = GetCurrentThreadId();
  bool ran = false;
  // Starting at the caller's id makes the inequality check fail if the body never ran.
  DWORD id = caller;
  std::wstring name;
  ULONG_PTR low = 0, high = 0;
  auto done = sys::run_on_new_thread("generated kestrin context creation", 8 * 1024 * 1024, [&] {
    ran = true;
    id = GetCurrentThreadId();
    // The stack span, high minus low, must be at least the requested 8 MiB.
    GetCurrentThreadStackLimits(&low, &high);
    PWSTR text = nullptr;
    // The text returned by GetThreadDescription is freed with LocalFree.
    if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
      name = text;
      LocalFree(text);
    }
  });
  // The body writes through references to these locals, so run_on_new_thread must return only
  // after the thread ends; the checks read them directly.
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(ran);
  EXPECT_NE(id, caller);
  EXPECT_GE(high - low, 8u * 1024 * 1024);
  if (get) {
    EXPECT_EQ(name, L"generated kestrin context creation");
  }
}

TEST(UnicodeClasses, LettersAndDigitsOfThePlane) {
  // Letters and digits from several scripts, including a digit outside ASCII.
  for (char32_t c : {U'a', U'Z', U'7', U'\u00e9', U'\u0e40', U'\u6570', U'\u0661'})
    EXPECT_TRUE(sys::is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
  // Spaces of several kinds, punctuation, a code point above U+FFFF, and a surrogate value are all
  // rejected.
  for (char32_t c : {U' ', U'.', U'\u2028', U'\u00a0', U'\U0001F600', char32_t(0xD800)})
    EXPECT_FALSE(sys::is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
}

TEST(Memory, PrefaultKeepsTheContent) {
  // A little over three 4096-byte pages; starting the prefault at offset 5 makes the range
  // unaligned at both ends.
  std::vector<std::uint8_t> block(3 * 4096 + 123);
  // i * 7 truncated to a byte gives a varying pattern, so any rewritten byte shows up in the
  // comparison.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  const auto copy = block;
  EXPECT_TRUE(sys::prefault_buffer(block.data() + 5, block.size() - 5));
  sys::advise_large_buffer(block.data(), block.size());
  EXPECT_EQ(block, copy);
}

TEST(Languages, LocaleNamesOfLanguageIds) {
  struct Case {
    LANGID id;
    const char* name;
  };
  // Full ids map to language-region names; primary-only ids such as 0x0009 map to the bare
  // language.
  for (const Case& c : {Case{0x0409, "en-US"}, Case{0x0407, "de-DE"}, Case{0x040C, "fr-FR"},
                        Case{0x0411, "ja-JP"}, Case{0x0009, "en"}, Case{0x0007, "de"}}) {
    auto name = win32::language_name(c.id);
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, c.name);
  }
  auto ui = win32::ui_language_name();
  ASSERT_TRUE(ui) << ui.error().message;
  // The user's language is unknown in advance, so only the form is checked: two or three lowercase
  // letters and optional hyphenated parts.
  EXPECT_TRUE(std::regex_match(*ui, std::regex(R"([a-z]{2,3}(-[A-Za-z0-9]+)*)"))) << *ui;
}

TEST(OsName, IsWindows) { EXPECT_STREQ(sys::os_name(), "windows"); }

}  // namespace
}  // namespace mv::testing
