#pragma once
// The shell side of the command bridge: state shared by the web view host and the
// built-in command groups, and the entry points of both routes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/app.hpp"
#include "app/invocation.hpp"
#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/permissions.hpp"
#include "platform/webview.hpp"

namespace mv::bridge {

inline constexpr std::string_view kChannelPlugin = "__KESTRIN_CHANNEL__";

struct Core {
  // The system whose page forms the bridge speaks and whose local origins it accepts
  // ("windows": https://<scheme>.localhost and the runtime's web messages). The running
  // system's own, unless the shell was installed for another.
  std::string os_name;
  std::shared_ptr<PendingPayloadStore> store = std::make_shared<PendingPayloadStore>();
  EventRegistry events;
  std::mutex devtools_mutex;
  std::set<std::string, std::less<>> devtools_open;  // web view labels
};

// The bridge state of `app`; nullptr when the bridge was not installed.
Core* core_of(const app::ShellApp& app);
// The system whose page forms the bridge speaks: the core's, else the running system's.
std::string os_name_of(const app::ShellApp& app);
// The shell-wide payload store; nullptr when the bridge was not installed.
std::shared_ptr<PendingPayloadStore> payload_store(const app::ShellApp& app);
// The permission table of the settings; an empty table (everything refused) if none.
const PagePermissionTable& permission_table(const app::ShellApp& app);

// "state not managed for field `<field>` on command `<command>`. You must call
// `.manage()` before using this command".
Error state_not_managed(std::string_view field, std::string_view command);

// Processes one decoded call from `webview` (classify, invoke key, permission,
// dispatch). Runs on the UI thread; `respond` may be used later from any thread.
void process(app::ShellApp& app, const std::shared_ptr<platform::WebView>& webview,
             app::BridgeCall call, app::CallResponder respond);

// The "ipc" scheme handler.
void handle_scheme_request(app::ShellApp& app, const std::string& webview_label,
                           platform::SchemeRequest request, platform::SchemeResponder respond);

// The message-route handler.
void handle_message(app::ShellApp& app, const std::string& webview_label,
                    const std::string& source_url, const std::string& text);

// The script that answers a message-route call with `result` (Part of the message
// route; exposed for tests).
std::string message_answer_script(PendingPayloadStore& store, std::string_view command,
                                  std::uint32_t callback, std::uint32_t error,
                                  bool custom_protocol_blocked, const app::BridgeResult& result);

}  // namespace mv::bridge