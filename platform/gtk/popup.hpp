#pragma once
// Pop-ups a page opened and the shell allowed: a related web view (same web process, so
// the opener relationship holds) in a plain window of its own. They carry none of the
// shell's scripts or routes, have no label and are not tracked. What a pop-up opens in
// turn is not put to the policy again: it opens as one more such bare pop-up.
#include <webkit2/webkit2.h>

#include "platform/webview.hpp"

namespace mv::platform::gtk {

// Decides a new-window request of `view` for `action`: null (denied) or the new web view
// (allowed), which the engine shows once it is ready. `policy` may be empty: allow.
GtkWidget* decide_new_window(WebKitWebView* view, WebKitNavigationAction* action,
                             const NewWindowHandler& policy);

}  // namespace mv::platform::gtk