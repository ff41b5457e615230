// The "ipc" scheme: a page's call as an HTTP POST, answered with the command's result.
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "bridge/core.hpp"
#include "bridge/text.hpp"

namespace mv::bridge {

namespace {

// Every answer, including errors and preflight, carries these headers, so a page on any origin can
// read the result and the Kestrin-Response header, which cross-origin fetches otherwise hide from
// scripts.
platform::SchemeResponse with_cors(platform::SchemeResponse response) {
  response.headers.set("Access-Control-Allow-Origin", "*");
  response.headers.set("Access-Control-Expose-Headers", "Kestrin-Response");
  return response;
}

platform::SchemeResponse text_response(int status, std::string_view text) {
  platform::SchemeResponse r;
  r.status = status;
  r.headers.set("Content-Type", "text/plain");
  r.body.assign(text.begin(), text.end());
  return with_cors(std::move(r));
}

// Status is always 200; success or failure is signalled by the Kestrin-Response header, and error
// bodies are JSON as well.
platform::SchemeResponse result_response(const app::BridgeResult& result) {
  platform::SchemeResponse r;
  r.status = 200;
  switch (result.kind) {
    case app::BridgeResult::Kind::OkJson:
      r.headers.set("Content-Type", "application/json");
      r.body.assign(result.json.begin(), result.json.end());
      break;
    case app::BridgeResult::Kind::OkBytes:
      r.headers.set("Content-Type", "application/octet-stream");
      r.body = result.bytes;
      break;
    case app::BridgeResult::Kind::Err:
      r.headers.set("Content-Type", "application/json");
      r.body.assign(result.json.begin(), result.json.end());
      break;
  }
  r.headers.set("Kestrin-Response", result.is_ok() ? "ok" : "error");
  return with_cors(std::move(r));
}

// The command name: the URL's path without its leading "/", percent-decoded.
std::string command_from_url(std::string_view url) {
  auto scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  path = path.substr(0, path.find_first_of("?#"));
  return percent_decode_lossy(path);
}

// A required header with visible-ASCII text.
Result<std::string> text_header(const platform::Headers& headers, std::string_view name,
                                std::string_view missing, std::string_view not_text) {
  // Missing and non-visible-ASCII values give the caller's two distinct messages.
  const std::string* v = headers.find(name);
  if (!v) return fail(std::string(missing));
  if (!is_visible_ascii(*v)) return fail(std::string(not_text));
  return *v;
}

Result<std::uint32_t> id_header(const platform::Headers& headers, std::string_view name,
                                std::string_view which) {
  // With which "callback", the messages read "Kestrin callback header value must be a string" or
  // "...must be a numeric string".
  const std::string title = "Kestrin " + std::string(which) + " header value must be a ";
  auto text =
      text_header(headers, name, "missing " + std::string(name) + " header", title + "string");
  if (!text) return std::unexpected(text.error());
  auto id = parse_u32(*text);
  if (!id) return fail(title + "numeric string");
  return *id;
}

Result<app::BridgeCall> decode(const platform::SchemeRequest& request) {
  app::BridgeCall call;
  call.command = command_from_url(request.url);

  // A missing Content-Type, or one that is not visible ASCII, is treated as octet-stream rather
  // than rejected.
  std::string essence = "application/octet-stream";
  if (const std::string* ct = request.headers.find("Content-Type"); ct && is_visible_ascii(*ct)) {
    auto parsed = media_type_essence(*ct);
    // A visible Content-Type that cannot be parsed fails the whole call.
    if (!parsed) return fail("unknown content type");
    essence = *parsed;
  }

  auto key = text_header(request.headers, "Kestrin-Invoke-Key", "missing Kestrin-Invoke-Key header",
                         "Kestrin invoke key header value must be a string");
  if (!key) return std::unexpected(key.error());
  call.invoke_key = *key;

  auto origin = text_header(request.headers, "Origin", "missing Origin header",
                            "Origin header value must be a string");
  if (!origin) return std::unexpected(origin.error());
  // The Origin header must parse as a URL, and it becomes the call's URL.
  auto url = Url::parse(*origin);
  if (!url) return fail("Origin header is not a valid URL");
  call.call_url = *url;

  auto callback = id_header(request.headers, "Kestrin-Callback", "callback");
  if (!callback) return std::unexpected(callback.error());
  call.callback = *callback;
  auto error = id_header(request.headers, "Kestrin-Error", "error");
  if (!error) return std::unexpected(error.error());
  call.error = *error;

  // Only raw bytes and JSON bodies are accepted; any other type fails with its name.
  if (essence == "application/octet-stream") {
    call.payload = request.body;
  } else if (essence == "application/json") {
    if (request.body.empty()) {
      // An empty JSON body becomes an empty object, so a call without arguments needs no body.
      call.payload = nlohmann::json::object();
    } else {
      // Bounded: a page's body never nests deeper than the reader allows.
      auto json = json_read::parse(std::string_view(
          reinterpret_cast<const char*>(request.body.data()), request.body.size()));
      if (!json) return std::unexpected(json.error());
      call.payload = std::move(*json);
    }
  } else {
    return fail("content type " + essence + " is not implemented");
  }
  // All request headers travel with the call.
  call.headers = request.headers;
  return call;
}

}  // namespace

void handle_scheme_request(app::ShellApp& app, const std::string& webview_label,
                           platform::SchemeRequest request, platform::SchemeResponder respond) {
  // A preflight is answered at once, without looking up the web view, and allows any request
  // header.
  if (request.method == "OPTIONS") {
    platform::SchemeResponse r;
    r.headers.set("Access-Control-Allow-Headers", "*");
    respond(with_cors(std::move(r)));
    return;
  }
  if (request.method != "POST") {
    respond(text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  // An unknown label gives a 500 before the request is decoded.
  auto webview = app.web_view(webview_label);
  if (!webview) {
    respond(text_response(500, "failed to acquire webview reference"));
    return;
  }
  // This placeholder value is always overwritten, by the decode result or by the caught exception.
  Result<app::BridgeCall> call = fail("");
  try {
    call = decode(request);
  } catch (const std::exception& e) {
    // Still a decoding failure: the same answer, with the CORS headers and the reader's
    // words only.
    call = fail(json_text::untagged(e.what()));
  }
  if (!call) {
    respond(text_response(500, call.error().message));
    return;
  }
  // The responder keeps a copy of respond, so the answer can be sent whenever the command
  // finishes.
  process(app, webview, std::move(*call), app::CallResponder([respond](app::BridgeResult result) {
            respond(result_response(result));
          }));
}

}  // namespace mv::bridge
