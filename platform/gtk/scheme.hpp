#pragma once
// Carries requests of the shell's own URL schemes between the engine and the portable
// scheme handlers.
#include <webkit2/webkit2.h>

#include "platform/webview.hpp"

namespace mv::platform::gtk {

// Reads method, URL, headers and body of an engine request. UI thread.
SchemeRequest read_scheme_request(WebKitURISchemeRequest* request);

// A responder that finishes `request` with the handler's answer. It may be called from
// any thread; the engine request is finished on the UI thread and kept alive until then.
SchemeResponder make_scheme_responder(WebKitURISchemeRequest* request);

}  // namespace mv::platform::gtk