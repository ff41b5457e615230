// Operating-system services on Linux and other POSIX systems.
#include "platform/system.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace mv::sys {

namespace {
// Guards the arguments and executable path that record_startup writes and executable_path reads.
std::mutex g_startup_mutex;
std::vector<std::string> g_args;
std::filesystem::path g_exe;

// The variable counts only when it holds an absolute path; otherwise HOME is joined with the
// fallback, so with XDG_CONFIG_HOME unset and HOME=/home/u the result is /home/u/.config.
Result<std::filesystem::path> home_relative(const char* env, const char* fallback) {
  if (const char* v = std::getenv(env); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return fail("could not determine the home directory");
  return std::filesystem::path(home) / fallback;
}
}  // namespace

Result<void> secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom can fill fewer bytes than asked for; the loop resumes after the bytes already
    // filled.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<std::string> environment_variable(const char* name) {
  // An unset variable gives nullopt, while a variable set to empty gives an empty string.
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

Result<std::filesystem::path> roaming_data_dir() {
  return home_relative("XDG_CONFIG_HOME", ".config");
}
Result<std::filesystem::path> local_data_dir() {
  return home_relative("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : p;
}

void record_startup(int argc, char** argv) {
  std::lock_guard lock(g_startup_mutex);
  g_args.assign(argv, argv + argc);
  std::error_code ec;
  // The path is read now: a restart after the file was replaced starts the new file.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) g_exe = exe;
}

Result<std::filesystem::path> executable_path() {
  std::lock_guard lock(g_startup_mutex);
  // Empty when record_startup has not run or the link could not be read.
  if (g_exe.empty()) return fail("No such file or directory (os error 2)");
  return g_exe;
}

const std::vector<std::string>& startup_args() { return g_args; }

Result<void> spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::vector<std::string> argv_s;
  argv_s.push_back(program.string());
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Double fork so the child is re-parented and never becomes our zombie.
  int pipefd[2];
  // The pipe carries posix_spawn's error code back from the middle child; close-on-exec keeps it
  // out of the started program.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return std::unexpected(last_os_error());
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(pipefd[0]);
    close(pipefd[1]);
    return std::unexpected(os_error(e));
  }
  if (pid == 0) {
    // The middle child starts a new session, spawns the program by its path without a PATH search,
    // reports the code and exits.
    setsid();
    pid_t inner;
    int rc = posix_spawn(&inner, argv[0], nullptr, nullptr, argv.data(), environ);
    int err = rc;
    (void)!write(pipefd[1], &err, sizeof err);
    _exit(0);
  }
  close(pipefd[1]);
  int err = 0;
  ssize_t n = read(pipefd[0], &err, sizeof err);
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A short read, as when the middle child dies before writing, counts as success; only a full,
  // nonzero code fails.
  if (n == sizeof err && err != 0) return std::unexpected(os_error(err));
  return {};
}

void exit_process(int code) {
  std::fflush(nullptr);
  // Open streams are flushed first, since _Exit runs no atexit handlers or static destructors.
  std::_Exit(code);
}

const char* os_name() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unix";
#endif
}

}  // namespace mv::sys
