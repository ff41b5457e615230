// Relaunch with real processes: the probe (relaunch_probe.cpp) restarts itself, and the
// copy it starts records the arguments and working folder it got. The test runs the probe
// under a keeper process that adopts every orphan, so it waits for the relaunched copy as
// well, however detached, and never needs a clock.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Outcome {
  int status = -1;  // the probe's exit status
  std::optional<json> first, second, released;
};

std::optional<json> read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

class Relaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mv-relaunch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // Runs the probe in `cwd` and waits until it and every process it started have ended.
  Outcome run(const std::string& mode, const std::vector<std::string>& args, const fs::path& cwd) {
    const fs::path records = root / "records";
    fs::create_directories(records);
    std::vector<std::string> argv_s = {MV_RELAUNCH_PROBE_PATH, records.string(), mode};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Prepared before fork: after it, only async-signal-safe calls are made.
    const std::string config_home = "XDG_CONFIG_HOME=" + (root / "config").string();
    std::vector<std::string> env_s = {config_home, "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = cwd.string();

    const pid_t keeper = ::fork();
    if (keeper == 0) {
      if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(120);
      const pid_t probe = ::fork();
      if (probe == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(121);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(122);
      }
      int probe_status = -1;
      for (;;) {  // the probe, then whatever it left behind
        int st = 0;
        const pid_t done = ::waitpid(-1, &st, 0);
        if (done < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (done == probe) probe_status = st;
      }
      ::_exit(WIFEXITED(probe_status) ? WEXITSTATUS(probe_status) : 123);
    }
    Outcome out;
    int st = 0;
    while (::waitpid(keeper, &st, 0) < 0 && errno == EINTR) {
    }
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    out.first = read_json(records / "first.json");
    out.second = read_json(records / "second.json");
    out.released = read_json(records / "released.json");
    return out;
  }

  fs::path root;
};

// Arguments a player's shortcut or a page could put on the command line.
const std::vector<std::string> kAwkwardArgs = {
    "two words",           "ünïcödé ✓ 漢字 🐉", "",          "--name=a b",  "-",
    "'single' \"double\"", "back\\slash\\",     "tab\there", "line\nbreak", "$HOME *"};

TEST_F(Relaunch, RestartStartsTheSameProgramWithTheSameArgumentsAfterSaving) {
  const fs::path cwd = root / "folder with spaces — ü";
  fs::create_directories(cwd);
  auto out = run("loop", kAwkwardArgs, cwd);
  EXPECT_EQ(out.status, 0);
  ASSERT_TRUE(out.first);
  ASSERT_TRUE(out.second) << "no relaunched copy";
  EXPECT_EQ((*out.second)["args"], (*out.first)["args"]);
  EXPECT_EQ((*out.second)["args"].size(), kAwkwardArgs.size() + 2);
  EXPECT_EQ((*out.second)["args"].back(), "$HOME *");
  EXPECT_EQ((*out.second)["cwd"], cwd.string());
  // The exit event saved the window state before the resources were released.
  ASSERT_TRUE(out.released);
  EXPECT_EQ((*out.released)["state_saved"], true);
}

TEST_F(Relaunch, WithTheLoopStoppedResourcesAreReleasedAndTheCopyStartsWithoutSaving) {
  auto out = run("stopped", {"a b", "ü"}, root);
  EXPECT_EQ(out.status, 0);
  ASSERT_TRUE(out.second) << "no relaunched copy";
  EXPECT_EQ((*out.second)["args"], (*out.first)["args"]);
  ASSERT_TRUE(out.released);
  EXPECT_EQ((*out.released)["state_saved"], false);
  EXPECT_FALSE(fs::exists(root / "config" / "test.relaunch" / ".window-state.json"));
}

TEST_F(Relaunch, WithoutARecordedPathNothingStartsAndTheProcessEndsWithZero) {
  auto out = run("unrecorded", {"x"}, root);
  EXPECT_EQ(out.status, 0);
  ASSERT_TRUE(out.first);
  EXPECT_FALSE(out.second) << "a copy was started: " << out.second->dump();
  ASSERT_TRUE(out.released);
  EXPECT_EQ((*out.released)["state_saved"], true);
}

}  // namespace
