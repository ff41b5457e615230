// Start-up: key, bridge script, plugins, setup hook, settings, application, loop.
#include <pthread.h>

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

struct SettingsJob {
  std::optional<mv::Result<mv::ShellSettings>> result;
};

void* build_settings_thread(void* arg) {
  // Linux limits thread names to 15 characters; the full name is in the message below.
  pthread_setname_np(pthread_self(), "generated kestr");
  auto* job = static_cast<SettingsJob*>(arg);
  try {
    job->result = mv::build_shell_settings();
  } catch (const std::exception& e) {
    job->result = mv::fail(e.what());
  }
  return nullptr;
}

// Builds the settings record on a worker with an 8 MiB stack and waits for it.
mv::ShellSettings build_settings_or_die() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  SettingsJob job;
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_settings_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", mv::os_error(rc).message.c_str());
    mv::sys::exit_process(1);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "thread 'generated kestrin context creation' panicked: %s\n",
                 job.result ? job.result->error().message.c_str() : "no result");
    std::fprintf(stderr, "the generated Kestrin `Context` panicked during creation\n");
    mv::sys::exit_process(101);
  }
  return std::move(**job.result);
}

}  // namespace

int main(int argc, char** argv) {
  mv::sys::record_startup(argc, argv);

  // 1. The per-process key; the shell cannot start without a secure random source.
  auto key = mv::make_invoke_key();
  if (!key) {
    std::fprintf(stderr, "error while running Marrowvale desktop shell: %s\n", key.error().message.c_str());
    return 1;
  }
  // 2. The bridge initialisation script.
  mv::AppBuilder builder(*key, mv::bridge::init_script(*key, mv::sys::os_name()));
  // 3. The plugins, in their order.
  mv::register_plugins(builder);
  // 4. The setup hook.
  builder.setup(mv::setup_main_window);
  // 5. The settings record.
  mv::ShellSettings settings = build_settings_or_die();
  // 6. The application: built-in groups, then the plugins read their sections.
  mv::bridge::install(builder);
  auto app = builder.build(std::move(settings), mv::make_desktop_backend());
  if (!app) {
    std::fprintf(stderr, "error while running Marrowvale desktop shell: %s\n", app.error().message.c_str());
    return 1;
  }
  // 7. The loop; it never returns.
  (*app)->run();
}
