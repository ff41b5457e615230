#pragma once
// `ProcessControl`: the page's restart command (and exit, which no page is granted).
#include "app/plugin.hpp"

namespace mv::state {

class ProcessControl : public app::Plugin {
 public:
  static constexpr int kRestartExitCode = 2147483647;
  std::string_view name() const override { return "process"; }
  bool handle(app::Invocation& inv) override;
};

}  // namespace mv::state