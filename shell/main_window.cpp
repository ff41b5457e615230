/*
 * Creates the main window at setup and decides, for each pop-up request, whether the engine opens
 * it or the URL goes to the system's default program.
 */
#include "shell/main_window.hpp"

#include "platform/system.hpp"

namespace mv::shell {

PopupPolicy::PopupPolicy(std::string sign_in_host, Opener open)
    : sign_in_host_(std::move(sign_in_host)), open_(std::move(open)) {}

platform::NewWindowDecision PopupPolicy::operator()(const Url& url,
                                                    const platform::NewWindowFeatures&) const {
  auto scheme = url.scheme();
  // Only an https URL whose host equals the sign-in host is allowed; an empty sign-in host never
  // matches, and every pop-up is then denied.
  auto host = url.host();
  // The parsed host is lower-case ASCII without the port, so the comparison is exact.
  if (scheme == "https" && host && !sign_in_host_.empty() && *host == sign_in_host_)
    return platform::NewWindowDecision::Allow;
  if (scheme == "mailto" || scheme == "https" || scheme == "http") {
    if (open_) (void)open_(url.href());  // the outcome is nobody's business here
  }
  // Every other case ends in Deny, including URLs handed to the opener, so the engine never opens
  // its own window for them.
  return platform::NewWindowDecision::Deny;
}

Result<void> setup_main_window(app::ShellApp& app) {
  const platform::WindowDefinition* def = app.settings().find_window("main");
  if (!def) return fail("kestrin.conf.json: window \"main\" is missing");
  platform::WindowDefinition copy = *def;
  PopupPolicy policy(app.settings().sign_in_host,
                     [](const std::string& target) { return sys::open(target); });
  // A creation failure stops setup with the same error.
  auto window = app.create_window(copy, policy);
  if (!window) return std::unexpected(window.error());
  return {};
}

}  // namespace mv::shell
