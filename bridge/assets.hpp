#pragma once
// The fallback scheme ("kestrin"): the embedded assets of the shell's own origin.
#include <string>
#include <string_view>

#include "app/settings.hpp"
#include "base/error.hpp"
#include "platform/webview.hpp"

namespace mv::bridge {

// The text for Access-Control-Allow-Origin, from the web view's start URL.
std::string page_origin(std::string_view start_url, std::string_view os_name,
                        bool use_https_scheme);

// Finds the asset for a request path ("/", "/play", "/index.html"): p, p + ".html",
// p + "/index.html", then "index.html". Fails with "asset not found: <p>".
Result<const app::EmbeddedAsset*> find_asset(const app::AssetTable& assets,
                                             std::string_view request_path);

// The asset's bytes, decompressed when stored compressed.
Result<platform::Bytes> asset_bytes(const app::EmbeddedAsset& asset);

// Content-Type by file extension.
std::string content_type_for(std::string_view path);

// Answers one request of the fallback scheme.
platform::SchemeResponse serve_asset(const app::AssetTable* assets,
                                     const platform::SchemeRequest& request,
                                     const std::string& page_origin,
                                     const std::optional<std::string>& csp);

}  // namespace mv::bridge