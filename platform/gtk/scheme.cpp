#include "platform/gtk/scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/gtk/gobject.hpp"
#include "platform/gtk/ui.hpp"

namespace mv::platform::gtk {

namespace {

// Holds the engine request until it is finished. The engine's objects are not
// thread-safe, so the last reference is always dropped on the UI thread.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(GRef<WebKitURISchemeRequest>::ref(request)) {}
  ~PendingRequest() {
    if (on_ui_thread()) return;
    std::function<void()> release = [r = std::move(request_)] {};
    ui_post_if_running(release);  // else released here: no loop, nobody else uses it
  }
  WebKitURISchemeRequest* get() const { return request_.get(); }

 private:
  GRef<WebKitURISchemeRequest> request_;
};

Bytes read_body(WebKitURISchemeRequest* request) {
  Bytes body;
  auto stream = GRef<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  std::uint8_t buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.insert(body.end(), buffer, buffer + n);
  }
  return body;
}

void finish(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto answer = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.entries)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The engine reads the MIME type from the response object, not from the header map;
  // both are set so the page sees the same Content-Type either way.
  if (const std::string* type = response.headers.find("Content-Type"))
    webkit_uri_scheme_response_set_content_type(answer.get(), type->c_str());
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

}  // namespace

SchemeRequest read_scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  out.method = method && *method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  out.url = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<Headers*>(data)->add(name, value);
        },
        &out.headers);
  }
  out.body = read_body(request);
  return out;
}

SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingRequest>(request);
  return SchemeResponder([pending](SchemeResponse response) mutable {
    auto task = [pending = std::move(pending), response = std::move(response)]() mutable {
      finish(pending->get(), response);
      pending.reset();
    };
    if (on_ui_thread())
      task();
    else
      ui_post(std::move(task));
  });
}

}  // namespace mv::platform::gtk