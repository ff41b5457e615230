/*
 * Implements the shell's update check. check_for_update validates the options, then tries each
 * configured endpoint in turn: it expands the endpoint's placeholders, fetches it through
 * ManifestResponse, and keeps the first manifest that reads. It then applies the version rule,
 * picks the platform's package with choose_package, and returns a PendingUpdate holding what a
 * download needs, or an empty optional. update_metadata turns a PendingUpdate into the JSON the
 * shell reports.
 */
#include "update/check.hpp"

#include <algorithm>
#include <limits>

#include "update/http_client.hpp"
#include "update/json_read.hpp"

namespace mv::update {
namespace {

// The search resumes after the inserted text, so a replacement containing `from` is not expanded
// again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Clamps to the largest count milliseconds can hold, so a large unsigned value such as 2^64-1
// cannot wrap negative in the cast.
std::chrono::milliseconds to_duration(std::uint64_t ms) {
  constexpr auto max =
      static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, max)));
}

// A release description is a few kilobytes; a body beyond this is not one, and is not
// read further.
constexpr std::size_t kMaxManifest = std::size_t{16} << 20;

// Reads the body of a 2xx answer; other statuses are not read at all.
class ManifestResponse : public ResponseHandler {
 public:
  // Returning false for non-2xx statuses and 204 skips the body. The status is kept so
  // check_for_update can act on it.
  bool on_head(const ResponseHead& head) override {
    status = head.status;
    return status >= 200 && status <= 299 && status != 204;
  }
  bool on_chunk(std::span<const std::uint8_t> chunk) override {
    // This is written as a subtraction because body never exceeds kMaxManifest, so the difference
    // cannot wrap, while adding the sizes could overflow.
    if (chunk.size() > kMaxManifest - body.size()) {
      too_large = true;
      return false;
    }
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return true;
  }
  int status = 0;
  bool too_large = false;
  std::string body;
};

}  // namespace

// Percent-encodes control bytes, bytes of 0x7f and above, and '+'. For example, "1.0.0+build.5"
// becomes "1.0.0%2Bbuild.5".
std::string encode_version_for_url(const SemVer& version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version.to_string()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7f || c == '+') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

// Both the percent-encoded and the literal brace spellings are replaced. Only the version is
// encoded; target, arch and bundle_type go in as given. For example,
// "{{target}}/{{arch}}/{{current_version}}" with "linux", "x86_64" and 1.2.0 becomes
// "linux/x86_64/1.2.0".
std::string expand_endpoint(std::string_view href, const SemVer& current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type) {
  const std::string version = encode_version_for_url(current_version);
  std::string text(href);
  replace_all(text, "%7B%7Bcurrent_version%7D%7D", version);
  replace_all(text, "%7B%7Btarget%7D%7D", target);
  replace_all(text, "%7B%7Barch%7D%7D", arch);
  replace_all(text, "%7B%7Bbundle_type%7D%7D", bundle_type);
  replace_all(text, "{{current_version}}", version);
  replace_all(text, "{{target}}", target);
  replace_all(text, "{{arch}}", arch);
  replace_all(text, "{{bundle_type}}", bundle_type);
  return text;
}

// Example: with current 1.2.0 and announced 1.1.0, this is an update only when allow_downgrades is
// set. Any different version then counts; otherwise the announced version must be strictly
// greater.
bool is_update(const SemVer& current, const SemVer& announced, bool allow_downgrades) {
  if (allow_downgrades) return announced.differs(current);
  return announced.total_order(current) == std::strong_ordering::greater;
}

Result<ChosenPackage> choose_package(const UpdateManifest& manifest,
                                     const std::optional<std::string>& target,
                                     std::string_view os_name, std::string_view arch,
                                     std::optional<InstalledBy> installer_kind) {
  // A manifest without a platforms object supplies one package for all platforms.
  if (!manifest.platforms) return ChosenPackage{*manifest.url, *manifest.signature};
  const auto& platforms = *manifest.platforms;
  // An explicit target must match a key exactly and gets no fallback.
  if (target) {
    auto it = platforms.find(*target);
    if (it == platforms.end()) {
      return fail("the platform `" + *target +
                  "` was not found in the response `platforms` object");
    }
    return ChosenPackage{it->second.url, it->second.signature};
  }
  std::vector<std::string> keys;
  const std::string base = std::string(os_name) + "-" + std::string(arch);
  // With an installer kind, "<os>-<arch>-<kind name>" is tried before plain "<os>-<arch>".
  if (installer_kind) keys.push_back(base + "-" + std::string(installer_kind_name(installer_kind)));
  keys.push_back(base);
  for (const auto& key : keys) {
    if (auto it = platforms.find(key); it != platforms.end()) {
      return ChosenPackage{it->second.url, it->second.signature};
    }
  }
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  list += "]";
  return fail("None of the fallback platforms `" + list +
              "` were found in the response `platforms` object");
}

Result<std::optional<PendingUpdate>> check_for_update(const UpdaterSettings& settings,
                                                      const CheckContext& context,
                                                      const CheckOptions& options) {
  // 1. Options, in order; the first failure ends the check.
  auto extra_headers = merge_headers_replacing(options.headers);
  // A header-merge failure ends the check before any request is sent.
  if (!extra_headers) return std::unexpected(extra_headers.error());
  std::optional<std::chrono::milliseconds> timeout;
  if (options.timeout_ms) timeout = to_duration(*options.timeout_ms);
  std::optional<Url> proxy;
  if (options.proxy) {
    auto parsed = Url::parse(*options.proxy);
    if (!parsed) return std::unexpected(parsed.error());
    proxy = std::move(*parsed);
  }
  if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  if (!context.executable_path) return fail("the path of the running executable is unknown");
  auto exe = context.executable_path();
  if (!exe) return std::unexpected(exe.error());
  // A path with no parent, or whose parent is itself (a root such as "/"), has no folder to
  // extract into.
  if (!exe->has_parent_path() || exe->parent_path() == *exe) {
    return fail("Failed to determine updater package extract path.");
  }

  // 2. Request headers.
  const HeaderList request_headers = with_default_headers(*extra_headers, "application/json");

  // 3. Endpoints in order.
  const std::string target = options.target.value_or(context.os_name);
  const std::string_view bundle_type = installer_kind_name(context.installer_kind);
  HttpClientOptions client_options{
      .accept_invalid_certs = settings.dangerous_accept_invalid_certs,
      .accept_invalid_hostnames = settings.dangerous_accept_invalid_hostnames,
      .timeout = timeout,
      .proxy = proxy,
      .ca_file = context.ca_file,
  };
  std::optional<Error> last_error;
  std::optional<UpdateManifest> manifest;
  nlohmann::ordered_json raw;
  for (const auto& endpoint : settings.endpoints) {
    auto url = Url::parse(expand_endpoint(endpoint.href(), context.current_version, target,
                                          context.arch, bundle_type));
    if (!url) return std::unexpected(url.error());

    ManifestResponse response;
    // No connection state is carried between endpoints.
    HttpClient client(client_options);  // a fresh client for every request
    auto sent = client.get(*url, request_headers, response);
    // A body over the limit ends the whole check and the next endpoint is not tried. This is
    // tested before `sent`, since stopping the body also makes the request fail.
    if (response.too_large) {
      return fail("error reading response body: the release description is larger than " +
                  std::to_string(kMaxManifest >> 20) + " MiB");
    }
    if (!sent) {
      // A 2xx whose body broke off is not "no response": the body could not be read.
      if (response.status >= 200 && response.status <= 299) return std::unexpected(sent.error());
      last_error = sent.error();
      continue;
    }
    if (response.status == 204) return std::optional<PendingUpdate>();
    // Other statuses move on without setting last_error. If every endpoint answers, say, 404, the
    // result is the "Could not fetch" error.
    if (response.status < 200 || response.status > 299) continue;

    auto doc = json_read::parse(response.body);
    // A body that is not JSON ends the check, while JSON that read_manifest rejects only moves on
    // to the next endpoint.
    if (!doc) return fail("error decoding response body: " + doc.error().message);
    auto read = read_manifest(*doc);
    if (!read) {
      last_error = read.error();
      continue;
    }
    // A success clears the errors of earlier endpoints, so last_error below is set only when no
    // endpoint succeeded.
    last_error.reset();
    manifest = std::move(*read);
    raw = std::move(doc->value);
    break;
  }

  // 4. The outcome of the endpoint loop.
  if (last_error) return std::unexpected(*last_error);
  if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

  // 6. Version rule; 7. the package is chosen whatever the rule said.
  const bool update =
      is_update(context.current_version, manifest->version, settings.allow_downgrades);
  // The package is chosen before the version rule takes effect, so a manifest lacking this
  // platform fails even when there is no update.
  auto chosen = choose_package(*manifest, options.target, context.os_name, context.arch,
                               context.installer_kind);
  if (!chosen) return std::unexpected(chosen.error());
  if (!update) return std::optional<PendingUpdate>();

  // 8.
  PendingUpdate pending;
  pending.current_version = context.current_version.to_string();
  pending.version = manifest->version.to_string();
  pending.date = manifest->pub_date;
  pending.notes = manifest->notes;
  pending.download_url = std::move(chosen->url);
  pending.signature = std::move(chosen->signature);
  pending.raw_manifest = std::move(raw);
  pending.headers = std::move(*extra_headers);
  pending.proxy = std::move(proxy);
  pending.settings = settings;
  pending.product_name = context.product_name;
  pending.process_args = context.process_args;
  pending.ca_file = context.ca_file;
  return std::optional<PendingUpdate>(std::move(pending));
}

nlohmann::ordered_json update_metadata(const PendingUpdate& update,
                                       std::optional<std::uint32_t> rid) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // rid is emitted only when given. date and body become JSON null when the manifest lacks them.
  if (rid) out["rid"] = *rid;
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  out["date"] = update.date ? nlohmann::ordered_json(update.date->to_string()) : nullptr;
  out["body"] = update.notes ? nlohmann::ordered_json(*update.notes) : nullptr;
  out["rawJson"] = update.raw_manifest;
  return out;
}

}  // namespace mv::update
