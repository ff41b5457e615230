#include "peers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/base64.hpp"

extern char** environ;

namespace mv::testing {
namespace {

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
  std::vector<std::string> args = argv;
  auto envs = environment_with(env);
  auto c_args = c_strings(args);
  auto c_env = c_strings(envs);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  CommandResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "mv-update-test-XXXXXX").string();
  check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string random_bytes(std::size_t n) {
  static std::mt19937_64 rng(std::random_device{}());
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
}

Peer Peer::start(std::vector<std::string> args, const fs::path& log) {
  int in_pipe[2], out_pipe[2];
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
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error(std::string("cannot start the peer: ") + std::strerror(rc));

  std::string line;
  char c;
  while (read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  close(out_pipe[0]);
  if (!line.starts_with("PORT ")) {
    close(in_pipe[1]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw std::runtime_error("the peer did not start: " + line);
  }
  return Peer(pid, in_pipe[1], static_cast<std::uint16_t>(std::stoi(line.substr(5))), log);
}

Peer Peer::serve(const fs::path& routes, const fs::path& log, std::optional<Tls> tls) {
  std::vector<std::string> args = {"serve", "--routes", routes.string(), "--log", log.string()};
  if (tls) args.insert(args.end(), {"--cert", tls->cert.string(), "--key", tls->key.string()});
  return start(std::move(args), log);
}

Peer Peer::proxy(const fs::path& log, std::optional<std::string> auth) {
  std::vector<std::string> args = {"proxy", "--log", log.string()};
  if (auth) args.insert(args.end(), {"--auth", *auth});
  return start(std::move(args), log);
}

Peer::Peer(Peer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      port_(other.port_),
      log_(std::move(other.log_)) {}

Peer::~Peer() {
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the peer ends when its input closes
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Peer::origin(const char* scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<nlohmann::json> Peer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

SigningKey::SigningKey(const fs::path& dir) : dir_(dir), secret_(dir / "test.key") {
  const auto pub = dir / "test.pub";
  auto r = run_command({"minisign", "-G", "-W", "-p", pub.string(), "-s", secret_.string()});
  if (r.status != 0) throw std::runtime_error("minisign -G failed: " + r.err);
  pubkey_ = base64_of(read_file(pub));
}

std::string SigningKey::sign(const fs::path& file,
                             const std::optional<std::string>& trusted_comment, bool legacy) const {
  const auto sig = fs::path(file.string() + ".minisig");
  std::vector<std::string> args = {"minisign", "-S",          "-s", secret_.string(),
                                   "-m",       file.string(), "-x", sig.string()};
  if (trusted_comment) args.insert(args.end(), {"-t", *trusted_comment});
  if (legacy) args.push_back("-l");
  auto r = run_command(args);
  if (r.status != 0) throw std::runtime_error("minisign -S failed: " + r.err);
  return read_file(sig);
}

std::string base64_of(std::string_view text) { return base64::encode(text); }

TestPki::TestPki(const fs::path& dir) {
  auto openssl = [](std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    auto r = run_command(args);
    if (r.status != 0) throw std::runtime_error("openssl failed: " + r.err);
  };
  auto key = [&](const fs::path& path) {
    openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             path.string()});
  };
  ca_cert = dir / "ca.pem";
  const auto ca_key = dir / "ca.key";
  key(ca_key);
  openssl({"req", "-x509", "-new", "-key", ca_key.string(), "-out", ca_cert.string(), "-days", "2",
           "-subj", "/CN=Marrowvale Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
           "-addext", "keyUsage=critical,keyCertSign,cRLSign"});

  auto issue = [&](const std::string& name, const std::string& san) {
    Peer::Tls tls{dir / (name + ".pem"), dir / (name + ".key")};
    key(tls.key);
    const auto csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
    write_file(ext, "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
    openssl(
        {"req", "-new", "-key", tls.key.string(), "-out", csr.string(), "-subj", "/CN=" + name});
    openssl({"x509", "-req", "-in", csr.string(), "-CA", ca_cert.string(), "-CAkey",
             ca_key.string(), "-CAcreateserial", "-out", tls.cert.string(), "-days", "2",
             "-extfile", ext.string()});
    return tls;
  };
  server = issue("server", "IP:127.0.0.1,DNS:localhost");
  wrong_host = issue("wrong", "DNS:wrong.example");

  self_signed = {dir / "self.pem", dir / "self.key"};
  key(self_signed.key);
  openssl({"req", "-x509", "-new", "-key", self_signed.key.string(), "-out",
           self_signed.cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
           "subjectAltName=IP:127.0.0.1"});
}

void write_routes(const fs::path& path, const nlohmann::json& routes) {
  // Written whole and renamed, so a server never reads a half-written file.
  const auto temp = fs::path(path.string() + ".tmp");
  write_file(temp, routes.dump());
  fs::rename(temp, path);
}

fs::path peer_script() { return fs::path(MV_SOURCE_DIR_PATH) / "tests/fixtures/update/peer.py"; }
fs::path update_tool() { return MV_UPDATE_TOOL_PATH; }
fs::path package_kind_tool() { return MV_PACKAGE_KIND_TOOL_PATH; }

}  // namespace mv::testing

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace mv::testing {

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
