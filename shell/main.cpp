// Start-up: key, bridge script, plugins, setup hook, settings, application, loop.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "app/app.hpp"
#include "bridge/install.hpp"
#include "bridge/scripts.hpp"
#include "platform/system.hpp"
#include "shell/invoke_key.hpp"
#include "shell/main_window.hpp"
#include "shell/plugins.hpp"
#include "shell/settings.hpp"

namespace {

// Builds the settings record on a worker with an 8 MiB stack and waits for it.
mv::app::ShellSettings build_settings_or_die() {
  std::optional<mv::Result<mv::app::ShellSettings>> result;
  // The thread's name appears in the panic message below; the system may shorten it.
  auto started =
      mv::sys::run_on_new_thread("generated kestrin context creation", 8 * 1024 * 1024, [&result] {
        try {
          result = mv::shell::build_shell_settings();
        } catch (const std::exception& e) {
          result = mv::fail(e.what());
        }
      });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 started.error().message.c_str());
    mv::sys::exit_process(1);
  }
  if (!result || !*result) {
    std::fprintf(stderr, "thread 'generated kestrin context creation' panicked: %s\n",
                 result ? result->error().message.c_str() : "no result");
    std::fprintf(stderr, "the generated Kestrin `Context` panicked during creation\n");
    mv::sys::exit_process(101);
  }
  return std::move(**result);
}

}  // namespace

int main(int argc, char** argv) {
  mv::sys::record_startup(argc, argv);

  // 1. The per-process key; the shell cannot start without a secure random source.
  auto key = mv::shell::make_invoke_key();
  if (!key) {
    std::fprintf(stderr, "error while running Marrowvale desktop shell: %s\n",
                 key.error().message.c_str());
    return 1;
  }
  // 2. The bridge initialisation script.
  mv::app::AppBuilder builder(*key, mv::bridge::init_script(*key, mv::sys::os_name()));
  // 3. The plugins, in their order.
  mv::shell::register_plugins(builder);
  // 4. The setup hook.
  builder.setup(mv::shell::setup_main_window);
  // 5. The settings record.
  mv::app::ShellSettings settings = build_settings_or_die();
  // 6. The application: built-in groups, then the plugins read their sections.
  mv::bridge::install(builder);
  auto app = builder.build(std::move(settings), mv::platform::make_desktop_backend());
  if (!app) {
    std::fprintf(stderr, "error while running Marrowvale desktop shell: %s\n",
                 app.error().message.c_str());
    return 1;
  }
  // 7. The loop; it never returns.
  (*app)->run();
}
