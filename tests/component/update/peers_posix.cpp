// Peers and tools on a POSIX host: started with posix_spawn, stopped by closing their input.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "peers.hpp"

// The process environment, copied for spawned tools.
extern char** environ;

namespace mv::testing {
namespace {

// Drops inherited entries whose name appears in extra, then appends extra; environ {PATH=/bin,
// HOME=/h} with extra {PATH:/x} gives HOME=/h, PATH=/x.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    if (!extra.contains(name)) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// The pointers point into items' own buffers, so items must outlive the result and stay unchanged;
// the trailing nullptr ends the list as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// Input comes from /dev/null so no tool waits for input; output and errors go to files in a
// temporary folder that is removed when this returns.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env) {
  TempDir dir;
  const auto out_path = dir / "out", err_path = dir / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Copied because c_strings needs writable strings.
  std::vector<std::string> args = argv;
  auto envs = environment_with(env);
  auto c_args = c_strings(args);
  auto c_env = c_strings(envs);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  CommandResult result;
  // A process killed by a signal reports 128 plus its number, e.g. SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "mv-update-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and makes the folder readable only by this user.
  check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  path_ = templ;
}

Peer Peer::start(std::vector<std::string> args, const fs::path& log) {
  int in_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps these pipe ends out of other children; the dup2 actions give the peer plain
  // descriptors 0 and 1.
  check(pipe2(in_pipe, O_CLOEXEC) == 0 && pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  args.insert(args.begin(), {"python3", peer_script().string()});
  auto c_args = c_strings(args);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, c_args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the child's ends here lets the read below see end of file if the peer dies.
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("cannot start the peer: ") + std::strerror(rc));

  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  close(out_pipe[0]);
  // Without a port line the peer is killed and reaped before throwing.
  if (!line.starts_with("PORT ")) {
    close(in_pipe[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("the peer did not start: " + line);
  }
  return Peer(pid, in_pipe[1], static_cast<std::uint16_t>(std::stoi(line.substr(5))), log);
}

Peer::~Peer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the peer ends when its input closes
  if (pid_ > 0) {
    // After its input closes, SIGTERM and the wait make sure the process is gone before the
    // destructor returns.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string host_path(const fs::path& path) { return path.string(); }

bool running_under_wine() { return false; }

// On POSIX the transport is libcurl, so its words are used.
std::string transport_words(std::string curl, std::string) { return curl; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

// Binding port 0 lets the kernel choose a free loopback port; the socket closes without listening,
// so connecting to that port finds nothing.
std::uint16_t closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace mv::testing
