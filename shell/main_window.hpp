#pragma once
// The shell's single window "main" and the rule for pop-ups the game page asks for.
#include <functional>
#include <string>

#include "app/app.hpp"
#include "base/error.hpp"
#include "base/url.hpp"

namespace mv::shell {

// `PopupPolicy`: sign-in pop-ups (https on `signInHost`) open in the engine's own
// pop-up window; other http, https and mailto URLs go to the system's default program;
// everything else is dropped.
class PopupPolicy {
 public:
  using Opener = std::function<Result<void>(const std::string&)>;
  PopupPolicy(std::string sign_in_host, Opener open);
  platform::NewWindowDecision operator()(const Url& url,
                                         const platform::NewWindowFeatures& features) const;

 private:
  std::string sign_in_host_;
  Opener open_;
};

// The setup hook: creates "main" from its definition with `PopupPolicy` attached.
Result<void> setup_main_window(app::ShellApp& app);

}  // namespace mv::shell