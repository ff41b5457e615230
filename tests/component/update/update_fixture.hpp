/*
 * Gives each updater test its own temporary folder, a loopback HTTP server that reads its routes
 * from a JSON file, a signing key made on first use, and builders for manifests, updater settings,
 * check contexts and pending updates. Routes are kept in a JSON object that is written to
 * routes.json on setup and again after every route() call, so the server always reads what the
 * test last wrote. The server and the key are each created once and then reused for the rest of
 * the test. settings() and pending() both read key(), so the pubkey they carry matches the key
 * sign() uses. Recorder collects one download's events for assertions.
 */
#pragma once
// A test's own folder, loopback server, signing key and the updater inputs around them.
#include <gtest/gtest.h>

#include <memory>

#include "peers.hpp"
#include "update/check.hpp"
#include "update/download.hpp"

namespace mv::testing {

using nlohmann::json;

class UpdateFixture : public ::testing::Test {
 protected:
  TempDir dir;
  // Built after dir because members are initialised in declaration order; placed above dir, it
  // would read a folder not yet made.
  fs::path routes_file = dir / "routes.json";
  json routes = json::object();

  // Writes the empty object so the file exists before any server is started against it.
  void SetUp() override { write_routes(routes_file, routes); }

  void route(const std::string& path, json r) {
    // A path routed twice keeps only its last route, and the whole file is rewritten each time.
    routes[path] = std::move(r);
    write_routes(routes_file, routes);
  }

  // The test's plain HTTP server, started on first use.
  Peer& server() {
    // Started lazily, so tests that never call url() or server() run without a server process.
    if (!server_) server_ = std::make_unique<Peer>(Peer::serve(routes_file, dir / "http.log"));
    return *server_;
  }
  std::string url(const std::string& path) { return server().origin() + path; }

  const SigningKey& key() {
    if (!key_) {
      // The key folder is made first, since SigningKey is given a folder path to work in.
      fs::create_directories(dir / "key");
      key_ = std::make_unique<SigningKey>(dir / "key");
    }
    return *key_;
  }

  // Writes `bytes` to a file and returns the manifest form (base64) of its signature.
  std::string sign(const std::string& name, const std::string& bytes,
                   const std::optional<std::string>& comment = std::nullopt, bool legacy = false,
                   const SigningKey* with = nullptr) {
    const auto file = dir / name;
    write_file(file, bytes);
    // `with` lets a test sign with another key, for example to provoke a key mismatch; otherwise
    // the fixture's key is used, created on demand.
    return base64_of((with ? *with : key()).sign(file, comment, legacy));
  }

  // A manifest announcing `version` with one platform entry.
  static json manifest(const std::string& version, const std::string& package_url,
                       const std::string& signature,
                       const std::string& platform = "windows-x86_64") {
    return json{{"version", version},
                {"notes", "Release notes"},
                {"pub_date", "2024-05-01T12:00:00.000+00:00"},
                {"platforms", {{platform, {{"url", package_url}, {"signature", signature}}}}}};
  }

  update::UpdaterSettings settings(const std::vector<std::string>& endpoints,
                                   json extra = json::object()) {
    // The transport flag is set because the test server answers over plain HTTP.
    json section = {{"endpoints", endpoints},
                    {"pubkey", key().pubkey()},
                    {"dangerousInsecureTransportProtocol", true}};
    // update() overwrites existing keys, so `extra` can replace the endpoints, the pubkey or the
    // flag as well as add settings such as requireSignedVersion.
    section.update(extra);
    auto s = update::UpdaterSettings::from_json(section);
    // A rejected section becomes an exception carrying the parser's message, failing the test at
    // the call.
    if (!s) throw std::runtime_error(s.error().message);
    return *s;
  }

  static update::CheckContext context(
      const char* version = "1.0.0",
      std::optional<update::InstalledBy> kind = update::InstalledBy::nsis) {
    update::CheckContext ctx;
    // The optional is dereferenced without a check, so `version` must be a valid version string.
    ctx.current_version = *SemVer::parse(version);
    ctx.os_name = "windows";
    ctx.arch = "x86_64";
    ctx.installer_kind = kind;
    ctx.product_name = "Marrowvale Online";
    ctx.process_args = {"/opt/marrowvale/marrowvale", "--flag"};
    // A fixed path is returned instead of the running binary's, so results never depend on where
    // the test runs.
    ctx.executable_path = [] { return Result<fs::path>(fs::path("/opt/marrowvale/marrowvale")); };
    return ctx;
  }

  // A PendingUpdate as a check would have produced it, for download tests.
  update::PendingUpdate pending(const std::string& package_url, const std::string& signature,
                                const std::string& version = "1.2.0",
                                json extra_settings = json::object()) {
    update::PendingUpdate u;
    u.current_version = "1.0.0";
    u.version = version;
    u.download_url = *Url::parse(package_url);
    u.signature = signature;
    // No endpoints are given, but the settings still carry the fixture's pubkey, so a signature
    // made by sign() verifies.
    u.settings = settings({}, std::move(extra_settings));
    u.product_name = "Marrowvale Online";
    return u;
  }

 private:
  std::unique_ptr<Peer> server_;
  std::unique_ptr<SigningKey> key_;
};

// Records the notifications of one download.
struct Recorder {
  std::vector<std::string> events;
  std::uint64_t received = 0;
  update::DownloadReceiver receiver() {
    // The lambda captures `this`: the Recorder must outlive every call of the returned receiver.
    return [this](const update::DownloadEvent& e) {
      if (auto* s = std::get_if<update::DownloadStarted>(&e)) {
        // A missing content length is recorded as "unknown", so "Started 70000" and "Started
        // unknown" tell the two cases apart.
        events.push_back("Started " +
                         (s->content_length ? std::to_string(*s->content_length) : "unknown"));
      } else if (auto* p = std::get_if<update::DownloadProgress>(&e)) {
        events.push_back("Progress");
        received += p->chunk_length;
      } else {
        events.push_back("Finished");
      }
    };
  }
  // The events with runs of Progress folded into one "Progress*".
  std::vector<std::string> shape() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      // A run of Progress entries collapses into one: Started, Progress, Progress, Finished gives
      // Started, Progress*, Finished.
      if (e == "Progress" && !out.empty() && out.back() == "Progress*") continue;
      out.push_back(e == "Progress" ? "Progress*" : e);
    }
    return out;
  }
  std::size_t progress_count() const {
    // Counts the raw Progress entries, before any folding.
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), "Progress"));
  }
};

// A loopback port with nobody listening on it.
std::uint16_t closed_port();

}  // namespace mv::testing
