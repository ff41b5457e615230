// marrowvale-update: shows a release exactly as the shell will see it, before it is
// published. Every step runs the shell's own update code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "base/base64.hpp"
#include "options.hpp"
#include "platform/system.hpp"
#include "shipped.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/minisign.hpp"
#include "update/package_kind.hpp"
#include "update/running_context.hpp"

namespace mv::tools {
namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int failed(const Error& e) {
  std::cerr << e.message << '\n';
  return kFailed;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(last_os_error());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes through a temporary name, so a package file exists only complete.
Result<void> write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(last_os_error());
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return std::unexpected(last_os_error());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  return {};
}

int run_verify(const ToolOptions& o) {
  auto signature_file = read_file(*o.signature_file);
  if (!signature_file) return failed(signature_file.error());
  auto package = read_file(o.operand);
  if (!package) return failed(package.error());
  // The manifest carries the signature file as base64 of its text.
  const std::string signature = base64::encode(*signature_file);
  auto ok = update::verify_update(
      std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size()), signature,
      *o.pubkey, *o.version, o.require_signed_version);
  if (!ok) return failed(ok.error());
  std::cout << "ok\n";
  return 0;
}

struct CheckSetup {
  update::UpdaterSettings settings;
  update::CheckContext context;
  update::CheckOptions options;
};

Result<CheckSetup> prepare_check(const ToolOptions& o) {
  const Shipped defaults = shipped();
  nlohmann::ordered_json section = defaults.updater;
  auto set = [&](const char* key, const char* alias, nlohmann::ordered_json value) {
    if (alias) section.erase(alias);
    section[key] = std::move(value);
  };
  set("endpoints", nullptr, nlohmann::ordered_json::array({o.operand}));
  if (o.pubkey) set("pubkey", nullptr, *o.pubkey);
  if (!section.contains("pubkey")) set("pubkey", nullptr, "");  // a check alone needs no key
  if (o.allow_downgrades) set("allowDowngrades", "allow-downgrades", true);
  if (o.insecure_transport) {
    set("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol", true);
  }
  if (o.require_signed_version) set("requireSignedVersion", "require-signed-version", true);

  CheckSetup s;
  auto settings = update::UpdaterSettings::from_json(section);
  if (!settings) return std::unexpected(settings.error());
  s.settings = std::move(*settings);

  // What the shell built beside this tool would send, then what the command line changes.
  s.context = update::running_check_context(defaults.version, defaults.product_name);
  if (o.current_version) {
    auto v = SemVer::parse(*o.current_version);
    if (!v) return std::unexpected(v.error());
    s.context.current_version = std::move(*v);
  }
  if (o.installer_kind) {
    auto kind = update::installer_kind_from_name(*o.installer_kind);
    if (!kind) return fail("unknown installer kind " + *o.installer_kind);
    s.context.installer_kind = *kind;
  }
  if (o.os) s.context.os_name = *o.os;
  if (o.arch) s.context.arch = *o.arch;
  if (o.cacert) s.context.ca_file = *o.cacert;

  s.options.headers = o.headers;
  s.options.timeout_ms = o.timeout_ms;
  s.options.proxy = o.proxy;
  s.options.target = o.target;
  return s;
}

std::string to_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int run_check(const ToolOptions& o) {
  auto setup = prepare_check(o);
  if (!setup) return failed(setup.error());
  auto found = update::check_for_update(setup->settings, setup->context, setup->options);
  if (!found) return failed(found.error());
  std::cout << (*found ? to_text(update::update_metadata(**found)) : "null") << '\n';
  return 0;
}

int run_fetch(const ToolOptions& o) {
  auto setup = prepare_check(o);
  if (!setup) return failed(setup.error());
  auto found = update::check_for_update(setup->settings, setup->context, setup->options);
  if (!found) return failed(found.error());
  if (!*found) {
    // Nothing was fetched, so nothing was proven: not a success.
    std::cout << "null\n";
    return kFailed;
  }
  auto receiver = [](const update::DownloadEvent& event) {
    if (auto* s = std::get_if<update::DownloadStarted>(&event)) {
      std::printf("Started %s\n",
                  s->content_length ? std::to_string(*s->content_length).c_str() : "unknown");
    } else if (auto* p = std::get_if<update::DownloadProgress>(&event)) {
      std::printf("Progress %zu\n", p->chunk_length);
    } else {
      std::printf("Finished\n");
    }
  };
  auto package = update::download_update(**found, {}, receiver);
  std::fflush(stdout);
  if (!package) return failed(package.error());
  if (o.out) {
    if (auto written = write_file(*o.out, package->bytes); !written) return failed(written.error());
  }
  std::printf("ok\n");
  return 0;
}

}  // namespace
}  // namespace mv::tools

int main(int argc, char** argv) {
  using namespace mv::tools;
  mv::sys::record_startup(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  auto options = parse_options(args);
  if (!options) {
    std::cerr << "marrowvale-update: " << options.error().message << '\n' << kUsage;
    return kUsageError;
  }
  if (options->command == "verify") return run_verify(*options);
  if (options->command == "check") return run_check(*options);
  return run_fetch(*options);
}
