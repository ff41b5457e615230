#include "state/process/process.hpp"

#include "app/app.hpp"
#include "app/args.hpp"
#include "platform/system.hpp"

namespace mv::state {

bool ProcessControl::handle(app::Invocation& inv) {
  app::ShellApp& app = inv.app;
  if (inv.command == "restart") {
    // The flag is written before the request is posted, so the end of the loop sees it.
    app.set_restart_pending();
    if (!app.request_exit(kRestartExitCode)) {
      app.release_resources();
      app::relaunch();
    }
    inv.respond(app::BridgeResult::ok(nullptr));
    return true;
  }
  if (inv.command == "exit") {
    auto code = app::args::required<std::int32_t>(inv, "code");
    if (!code) {
      inv.respond(app::BridgeResult::err_message(code.error().message));
      return true;
    }
    if (!app.request_exit(*code)) {
      app.release_resources();
      sys::exit_process(*code);
    }
    inv.respond(app::BridgeResult::ok(nullptr));
    return true;
  }
  return false;
}

}  // namespace mv::state