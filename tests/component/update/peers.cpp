/*
 * Helpers shared by every platform: file reading and writing, random bytes, peer command lines,
 * request logs, minisign keys and signatures, a short-lived openssl certificate authority and
 * routes files. Peer::start, run_command and the TempDir constructor come from peers_posix.cpp or
 * peers_win32.cpp, so each helper here builds arguments and leaves starting processes to those.
 * Every tool failure surfaces as std::runtime_error with the tool's error text.
 */
#include "peers.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "base/base64.hpp"

namespace mv::testing {

// Errors go into ec and are ignored, so the destructor never throws, even when the folder is
// already gone.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked once after the write, so a failure to open or to write both report the same message.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string random_bytes(std::size_t n) {
  // One generator for the process, seeded once; each byte keeps the low 8 bits of a 64-bit draw.
  static std::mt19937_64 rng(std::random_device{}());
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(rng());
  return out;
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

// Exchanging in -1 leaves the moved-from Peer with nothing to close or stop in its destructor.
Peer::Peer(Peer&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      port_(other.port_),
      log_(std::move(other.log_)) {}

std::string Peer::origin(const char* scheme) const {
  // Wine's certificate check matches host names only, never an IP address.
  const bool by_name = std::string_view(scheme) == "https" && running_under_wine();
  return std::string(scheme) + (by_name ? "://localhost:" : "://127.0.0.1:") +
         std::to_string(port_);
}

// The log is reread on each call, so it shows every request so far; a non-empty line that is not
// JSON makes parse throw.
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
  // "-W" makes the secret key without a password, so sign needs no prompt.
  auto r = run_command({"minisign", "-G", "-W", "-p", pub.string(), "-s", secret_.string()});
  if (r.status != 0) throw std::runtime_error("minisign -G failed: " + r.err);
  // The whole public-key file, comment line included, is base64-encoded.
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

// Keys are P-256 EC keys and every certificate is valid for two days.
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

  // The extension file adds the subjectAltName and serverAuth usage; "-CAcreateserial" makes the
  // CA's serial file on first use.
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
  // Both certificates are signed by the CA made above, which must exist first.
  server = issue("server", "IP:127.0.0.1,DNS:localhost");
  wrong_host = issue("wrong", "DNS:wrong.example");

  // This pair never involves the CA: openssl signs the certificate with its own key.
  self_signed = {dir / "self.pem", dir / "self.key"};
  key(self_signed.key);
  openssl({"req", "-x509", "-new", "-key", self_signed.key.string(), "-out",
           self_signed.cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
           "subjectAltName=IP:127.0.0.1,DNS:localhost"});
}

// The rename replaces an existing routes file in one step.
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
