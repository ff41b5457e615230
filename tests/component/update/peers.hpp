#pragma once
// Real peers for the updater's tests: loopback HTTP(S) servers and a proxy (a Python
// script in tests/fixtures/update), keys and signatures from the minisign command, and a
// small certificate authority made with openssl. Everything lives in a temporary folder
// and every process stops with the test.
//
// The peers and tools are host programs. A Windows build runs under an emulator, where
// they cannot be started directly: there host_launcher.py, started beside the test, runs
// them on the host when asked over loopback (peers_win32.cpp), and the temporary folders
// lie in a host folder it names, so both sides see the same files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mv::testing {

namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program to completion. `env` entries are added to (or replace) the environment.
// A host program gets paths in its arguments as the host writes them; a Windows build
// runs its own executables (".exe") itself.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {});

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// The HTTP transport's own words for a failure, as a test expects them: libcurl's, or on
// Windows WinHTTP's (the system's text and " (os error N)").
std::string transport_words(std::string curl, std::string winhttp);

// Whether this Windows build runs under Wine rather than Windows (false elsewhere).
bool running_under_wine();

// Sets (or, with nullopt, removes) an environment variable of this process.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// `path` as the host's programs see it, for paths inside a command text ("sh -c ...").
std::string host_path(const fs::path& path);

void write_file(const fs::path& path, std::string_view bytes);
std::string read_file(const fs::path& path);
std::string random_bytes(std::size_t n);

// A loopback peer process. Stops when destroyed.
class Peer {
 public:
  struct Tls {
    fs::path cert, key;
  };
  // An HTTP (or, with `tls`, HTTPS) server answering from a routes file.
  static Peer serve(const fs::path& routes, const fs::path& log,
                    std::optional<Tls> tls = std::nullopt);
  // A forward proxy (absolute-form requests and CONNECT) to loopback targets only.
  static Peer proxy(const fs::path& log, std::optional<std::string> auth = std::nullopt);

  Peer(Peer&& other) noexcept;
  Peer& operator=(Peer&&) = delete;
  ~Peer();

  std::uint16_t port() const { return port_; }
  std::string origin(const char* scheme = "http") const;
  // The requests seen so far, one JSON object each.
  std::vector<nlohmann::json> requests() const;

 private:
  Peer(std::int64_t pid, int stdin_fd, std::uint16_t port, fs::path log)
      : pid_(pid), stdin_fd_(stdin_fd), port_(port), log_(std::move(log)) {}
  static Peer start(std::vector<std::string> args, const fs::path& log);
  std::int64_t pid_ = -1;  // the process, or the launcher's number for it
  int stdin_fd_ = -1;
  std::uint16_t port_ = 0;
  fs::path log_;
};

// A minisign key pair made for this test (no password), and signatures made with it.
class SigningKey {
 public:
  explicit SigningKey(const fs::path& dir);
  // The public-key setting: base64 of the public-key file.
  const std::string& pubkey() const { return pubkey_; }
  // Signs `file`; returns the signature file's text (not base64).
  std::string sign(const fs::path& file,
                   const std::optional<std::string>& trusted_comment = std::nullopt,
                   bool legacy = false) const;

 private:
  fs::path dir_, secret_;
  std::string pubkey_;
};

std::string base64_of(std::string_view text);

// A certificate authority and server certificates for 127.0.0.1, made with openssl.
struct TestPki {
  explicit TestPki(const fs::path& dir);
  fs::path ca_cert;
  Peer::Tls server;       // signed by the CA, for 127.0.0.1 and localhost
  Peer::Tls self_signed;  // for 127.0.0.1, signed by itself
  Peer::Tls wrong_host;   // signed by the CA, for wrong.example only
};

// Writes a routes file for Peer::serve.
void write_routes(const fs::path& path, const nlohmann::json& routes);

// Paths of the things under test.
fs::path peer_script();
fs::path update_tool();
fs::path package_kind_tool();

}  // namespace mv::testing
