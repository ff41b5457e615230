#include "platform/gtk/ui.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace mv::gtk {

namespace {
std::atomic<std::thread::id> g_ui_thread{};
std::atomic<bool> g_running{false};

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void ui_post(std::function<void()> task) {
  // An idle source at default priority: sources of equal priority run in the order they
  // were added, so posted tasks keep their order, and input/redraw are not starved.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
}

bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }
bool ui_running() { return g_running.load(); }
void set_ui_thread() { g_ui_thread.store(std::this_thread::get_id()); }
void set_ui_running(bool running) { g_running.store(running); }

}  // namespace mv::gtk
