// marrowvale-update: shows a release exactly as the shell will see it, before it is
// published, and writes the manifest that publishes it. Every step runs the shell's own
// update code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <system_error>

#include "base/base64.hpp"
#include "base/rfc3339.hpp"
#include "base/url.hpp"
#include "base/utf8.hpp"
#include "options.hpp"
#include "platform/system.hpp"
#include "shipped.hpp"
#include "update/check.hpp"
#include "update/download.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/package_kind.hpp"
#include "update/running_context.hpp"

namespace mv::tools {
namespace {

// Exit code for any failed step; kUsageError (2) is kept for a command line that parse_options
// rejects, and --help exits 0.
constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// Prints only the error's message on stderr and hands back kFailed, so each run_* function can end
// a failed step with `return failed(...)`.
int failed(const Error& e) {
  std::cerr << e.message << '\n';
  return kFailed;
}

// Reads the whole file in binary mode, so signature text and package bytes reach the verifier
// unchanged; a file that cannot be opened gives the OS error from last_os_error().
Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(last_os_error());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes through a temporary name, so a package file exists only complete.
Result<void> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // The stream lives in its own block so it is closed before the rename. The rename then puts the
  // whole file at path in one step.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(last_os_error());
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed write leaves the stream in a failed state, so this one check reports a failed write
    // as well as a failed flush.
    if (!out.flush()) return std::unexpected(last_os_error());
  }
  std::error_code ec;
  // The error_code overload is used so a failed rename comes back as a Result instead of throwing.
  std::filesystem::rename(temp, path, ec);
  if (ec) return std::unexpected(os_error(ec.value()));
  return {};
}

// parse_options has already required --pubkey, --signature and --version for verify, so the three
// dereferences below always have values. Prints "ok" and exits 0 only when the shell's verifier
// accepts the package.
int run_verify(const ToolOptions& o) {
  auto signature_file = read_file(*o.signature_file);
  if (!signature_file) return failed(signature_file.error());
  auto package = read_file(o.operand);
  if (!package) return failed(package.error());
  // The manifest carries the signature file as base64 of its text.
  const std::string signature = base64::encode(*signature_file);
  // The package text is viewed as bytes with its full size, so NUL bytes inside the package are
  // kept.
  auto ok = update::verify_update(
      std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size()), signature,
      *o.pubkey, *o.version, o.require_signed_version);
  if (!ok) return failed(ok.error());
  std::cout << "ok\n";
  return 0;
}

// The three inputs check_for_update takes, built in one place so check and fetch ask the same
// question.
struct CheckSetup {
  update::UpdaterSettings settings;
  update::CheckContext context;
  update::CheckOptions options;
};

// Starts from the shipped updater section and lets the command line override keys in it. It then
// builds the shell's running context and applies the command-line overrides to that context.
Result<CheckSetup> prepare_check(const ToolOptions& o) {
  const Shipped defaults = shipped();
  nlohmann::ordered_json section = defaults.updater;
  // set removes the dashed alias spelling before writing the camelCase key. Only one spelling of
  // the setting is then left for from_json to read.
  auto set = [&](const char* key, const char* alias, nlohmann::ordered_json value) {
    if (alias) section.erase(alias);
    section[key] = std::move(value);
  };
  set("endpoints", nullptr, nlohmann::ordered_json::array({o.operand}));
  if (o.pubkey) set("pubkey", nullptr, *o.pubkey);
  // This is added only when no key exists yet. A shipped key is therefore kept for fetch when
  // --pubkey is not given.
  if (!section.contains("pubkey")) set("pubkey", nullptr, "");  // a check alone needs no key
  if (o.allow_downgrades) set("allowDowngrades", "allow-downgrades", true);
  if (o.insecure_transport) {
    set("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol", true);
  }
  // Flags can only turn settings on; an absent flag leaves the shipped value in force.
  if (o.require_signed_version) set("requireSignedVersion", "require-signed-version", true);

  CheckSetup s;
  auto settings = update::UpdaterSettings::from_json(section);
  if (!settings) return std::unexpected(settings.error());
  s.settings = std::move(*settings);

  // What the shell built beside this tool would send, then what the command line changes.
  s.context = update::running_check_context(defaults.version, defaults.product_name);
  // A malformed --current-version ends the setup with the parser's error instead of being ignored.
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

  // Options are copied as given. An unset target lets check_for_update fall back to the context's
  // os_name, and an unset timeout or proxy means none.
  s.options.headers = o.headers;
  s.options.timeout_ms = o.timeout_ms;
  s.options.proxy = o.proxy;
  s.options.target = o.target;
  return s;
}

// The JSON is dumped on one line, and error_handler_t::replace substitutes invalid UTF-8 in
// manifest strings instead of throwing while printing.
std::string to_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Prints what the shell would report for a found update, or "null" when there is none. Both
// outcomes exit 0, unlike fetch.
int run_check(const ToolOptions& o) {
  auto setup = prepare_check(o);
  if (!setup) return failed(setup.error());
  auto found = update::check_for_update(setup->settings, setup->context, setup->options);
  if (!found) return failed(found.error());
  // No rid is passed, so the printed object has no "rid" key.
  std::cout << (*found ? to_text(update::update_metadata(**found)) : "null") << '\n';
  return 0;
}

int run_fetch(const ToolOptions& o) {
  auto setup = prepare_check(o);
  if (!setup) return failed(setup.error());
  auto found = update::check_for_update(setup->settings, setup->context, setup->options);
  if (!found) return failed(found.error());
  // A check that found no update ends fetch with exit code kFailed.
  if (!*found) {
    // Nothing was fetched, so nothing was proven: not a success.
    std::cout << "null\n";
    return kFailed;
  }
  // Prints one line per download event: Started with the announced content length or "unknown",
  // Progress with each chunk's size, and Finished for any other event.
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
  // stdout is flushed before any error goes to stderr, so the event lines appear ahead of the
  // failure message when both streams share one output.
  std::fflush(stdout);
  if (!package) return failed(package.error());
  // Without --out the package is only downloaded, and nothing is written to disk.
  if (o.out) {
    if (auto written = write_file(*o.out, package->bytes); !written) return failed(written.error());
  }
  std::printf("ok\n");
  return 0;
}

// One --platform KEY=URL,PACKAGE_FILE,SIGNATURE_FILE. The two file names are taken from
// the right, so a URL may hold commas; a file name may not.
struct PlatformArg {
  std::string key, url, package_file, signature_file;
};

Result<PlatformArg> parse_platform(const std::string& text) {
  const auto bad = [&](const char* why) {
    return fail("invalid --platform " + text + ": " + why +
                " (expected KEY=URL,PACKAGE_FILE,SIGNATURE_FILE)");
  };
  const auto eq = text.find('=');
  if (eq == std::string::npos) return bad("no =");
  PlatformArg p;
  p.key = text.substr(0, eq);
  if (p.key.empty()) return bad("empty platform key");
  const std::string rest = text.substr(eq + 1);
  const auto last = rest.rfind(',');
  // last == 0 is rejected before last - 1 is used. 0 - 1 would wrap to npos, and rfind would then
  // find the same comma again.
  if (last == std::string::npos || last == 0) return bad("missing files");
  const auto middle = rest.rfind(',', last - 1);
  if (middle == std::string::npos) return bad("missing files");
  p.url = rest.substr(0, middle);
  p.package_file = rest.substr(middle + 1, last - middle - 1);
  p.signature_file = rest.substr(last + 1);
  // For example, "k=,a,b" yields an empty URL and is rejected here.
  if (p.url.empty() || p.package_file.empty() || p.signature_file.empty()) {
    return bad("empty part");
  }
  // Only the key and URL go into the manifest's JSON, so only they must be UTF-8; the file names
  // are just opened.
  if (!utf8::is_valid(p.key) || !utf8::is_valid(p.url)) return bad("not UTF-8");
  auto url = Url::parse(p.url);
  // The URL is parsed only to reject a bad one; the manifest keeps p.url exactly as typed.
  if (!url) return fail("invalid --platform " + text + ": URL: " + url.error().message);
  return p;
}

// The key and rule the shipped shell verifies with; --pubkey replaces the key.
Result<update::UpdaterSettings> release_settings(const ToolOptions& o) {
  // The manifest command does not accept --require-signed-version, so the shipped setting alone
  // decides the signed-version rule used below.
  nlohmann::ordered_json section = shipped().updater;
  section["endpoints"] = nlohmann::ordered_json::array();  // not this command's concern
  if (o.pubkey) section["pubkey"] = *o.pubkey;
  // Unlike prepare_check, no blank key is put in here, because without a key no package could be
  // verified.
  if (!section.contains("pubkey")) return fail("no public key configured: give --pubkey");
  return update::UpdaterSettings::from_json(section);
}

// Each step can fail before anything is printed, so run_manifest prints either a complete,
// verified manifest or nothing.
Result<std::string> make_manifest(const ToolOptions& o) {
  auto settings = release_settings(o);
  if (!settings) return std::unexpected(settings.error());
  if (!utf8::is_valid(*o.version)) return fail("--version is not UTF-8");
  std::string_view bare = *o.version;
  while (bare.starts_with('v')) bare.remove_prefix(1);  // as the shell reads it
  if (auto v = SemVer::parse(bare); !v) return fail("--version: " + v.error().message);

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the output lists version, notes, pub_date and platforms
  // in that order.
  out["version"] = *o.version;
  if (o.notes) {
    if (!utf8::is_valid(*o.notes)) return fail("--notes is not UTF-8");
    out["notes"] = *o.notes;
  }
  if (o.pub_date) {
    if (!utf8::is_valid(*o.pub_date)) return fail("--pub-date is not UTF-8");
    // The date is parsed only to validate it; the text given is written unchanged.
    auto date = DateTime::parse(*o.pub_date);
    if (!date) return fail("--pub-date " + *o.pub_date + ": " + date.error().message);
    out["pub_date"] = *o.pub_date;
  }

  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& text : o.platforms) {
    auto p = parse_platform(text);
    if (!p) return std::unexpected(p.error());
    // A repeated platform key is rejected instead of silently replacing the earlier entry.
    if (platforms.contains(p->key)) return fail("platform " + p->key + " given twice");
    // Prefixes the platform key to file and verification errors, so the failing --platform can be
    // told apart.
    const auto where = [&](const Error& e) { return Error(p->key + ": " + e.message); };
    auto signature_file = read_file(p->signature_file);
    if (!signature_file) return std::unexpected(where(signature_file.error()));
    auto package = read_file(p->package_file);
    if (!package) return std::unexpected(where(package.error()));
    // The manifest carries the signature file as base64 of its text, and the shell proves
    // it exactly so: the same verifier, key, announced version and signed-version rule.
    std::string signature = base64::encode(*signature_file);
    auto ok = update::verify_update(
        std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size()),
        signature, settings->pubkey, *o.version, settings->require_signed_version);
    if (!ok) return std::unexpected(where(ok.error()));
    platforms[p->key] = {{"url", p->url}, {"signature", std::move(signature)}};
  }
  out["platforms"] = std::move(platforms);

  // dump(2) indents by two spaces, and a trailing newline is added. The checked text is exactly
  // what gets printed.
  std::string text = out.dump(2) + "\n";
  // Whatever goes out must be what the shell's own reader accepts.
  if (auto read = update::read_manifest(text); !read) {
    return fail("the shell would not read this manifest: " + read.error().message);
  }
  return text;
}

int run_manifest(const ToolOptions& o) {
  auto text = make_manifest(o);
  if (!text) return failed(text.error());
  std::cout << *text;
  return 0;
}

}  // namespace
}  // namespace mv::tools

int main(int argc, char** argv) {
  using namespace mv::tools;
  mv::sys::record_startup(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and -h are recognised only as the first argument. Anywhere else they fail as unknown
  // options.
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
  if (options->command == "manifest") return run_manifest(*options);
  // parse_options accepts only four commands, so any command reaching this line is fetch.
  return run_fetch(*options);
}
