/*
 * Serves the embedded front end over the fallback scheme. serve_asset reduces the request URL to a
 * decoded path and has find_asset pick an asset through a fallback chain. asset_bytes inflates the
 * asset when it is stored Brotli-compressed, and content_type_for types it by the key that
 * matched. page_origin builds the Access-Control-Allow-Origin text that callers pass to
 * serve_asset. Each failure becomes a 500 plain-text response carrying the error message.
 */
#include "bridge/assets.hpp"

#include <brotli/decode.h>

#include <memory>

#include "base/url.hpp"
#include "bridge/text.hpp"

namespace mv::bridge {

std::string page_origin(std::string_view start_url, std::string_view os_name,
                        bool use_https_scheme) {
  auto url = Url::parse(start_url);
  if (!url) return "null";
  const std::string_view scheme = url->scheme();
  if (scheme == "data") return "null";
  // Every scheme other than http and https is treated as one the shell serves, so host, port and
  // path are dropped.
  if (scheme != "http" && scheme != "https") {
    // The local scheme form without a path.
    if (os_name == "windows")
      return std::string(use_https_scheme ? "https" : "http") + "://" + std::string(scheme) +
             ".localhost";
    return std::string(scheme) + "://localhost";
  }
  if (!url->host() || url->host()->empty()) return "null";
  std::string origin = std::string(scheme) + "://" + std::string(*url->host());
  // The port is appended only when the parsed URL holds one.
  if (url->port()) origin += ":" + std::to_string(*url->port());
  return origin;
}

Result<const app::EmbeddedAsset*> find_asset(const app::AssetTable& assets,
                                             std::string_view request_path) {
  // Example: "/play" tries "/play", "/play.html", "/play/index.html", then "/index.html", and "/"
  // starts from "index.html". Because of the last fallback, any path resolves while the table
  // holds "/index.html".
  std::string p(request_path);
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  if (p.empty()) p = "index.html";
  for (const std::string& candidate :
       {p, p + ".html", p + "/index.html", std::string("index.html")})
    if (auto it = assets.find("/" + candidate); it != assets.end()) return &it->second;
  return fail("asset not found: " + p);
}

Result<platform::Bytes> asset_bytes(const app::EmbeddedAsset& asset) {
  // Uncompressed assets are copied out as they are.
  if (!asset.brotli) return platform::Bytes(asset.data, asset.data + asset.size);
  struct Free {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, Free> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("failed to start the Brotli decoder");
  platform::Bytes out;
  std::size_t available_in = asset.size;
  const std::uint8_t* next_in = asset.data;
  std::uint8_t buffer[16384];
  // Each pass decodes into the 16 KiB buffer. NEEDS_MORE_OUTPUT loops for another buffer; since
  // all input is given up front, NEEDS_MORE_INPUT means the stream ended early.
  for (;;) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Appended before the result is checked, so the bytes of the final, successful pass are kept.
    out.insert(out.end(), buffer, next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("asset data is truncated");
    return fail(std::string("asset data is corrupt: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

std::string content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html"},        {"htm", "text/html"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/vnd.microsoft.icon"},
      {"wasm", "application/wasm"}, {"txt", "text/plain"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},        {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},       {"xml", "application/xml"},
      {"pdf", "application/pdf"},
  };
  // Only the last path segment's extension counts, so a dot in a folder such as "/v1.2/app" is
  // ignored. The extension is lowercased, so "LOGO.PNG" gives image/png; no dot or an unlisted
  // extension gives application/octet-stream.
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, type] : types)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

platform::SchemeResponse serve_asset(const app::AssetTable* assets,
                                     const platform::SchemeRequest& request,
                                     const std::string& origin,
                                     const std::optional<std::string>& csp) {
  platform::SchemeResponse r;
  // Set before any failure, so error responses carry the header too.
  r.headers.set("Access-Control-Allow-Origin", origin);
  // "kestrin://localhost/<path>?query#fragment" -> "/<path>"
  std::string_view url = request.url;
  url = url.substr(0, url.find_first_of("?#"));
  constexpr std::string_view prefix = "kestrin://localhost";
  if (url.starts_with(prefix)) url.remove_prefix(prefix.size());
  const std::string path = percent_decode_lossy(url);

  // Captures r by reference, so the CORS header set above stays on error responses; it returns a
  // copy of r.
  auto fail_with = [&](const std::string& message) {
    r.status = 500;
    r.headers.set("Content-Type", "text/plain");
    r.body.assign(message.begin(), message.end());
    return r;
  };
  if (!assets) return fail_with("asset not found: " + path);
  auto asset = find_asset(*assets, path);
  if (!asset) return fail_with(asset.error().message);
  auto bytes = asset_bytes(**asset);
  if (!bytes) return fail_with(bytes.error().message);
  // Find the key that matched to type it by its own extension.
  std::string key;
  // Scans the table for the entry find_asset returned to recover its key. The key decides the
  // type, so "/play" served from "/play.html" is typed text/html.
  for (const auto& [k, v] : *assets)
    if (&v == *asset) key = k;
  r.status = 200;
  r.headers.set("Content-Type", content_type_for(key));
  // The policy header is added only to successful responses.
  if (csp) r.headers.set("Content-Security-Policy", *csp);
  r.body = std::move(*bytes);
  return r;
}

}  // namespace mv::bridge
