#include "platform/gtk/ui.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace mv::platform::gtk {

namespace {
std::atomic<std::thread::id> g_ui_thread{};
std::shared_mutex g_state;  // guards g_running against posts racing the loop's end
bool g_running = false;

std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;
bool g_scheduled = false;

void run_queued() {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(g_queue_mutex);
      batch.swap(g_queue);
      g_scheduled = false;
    }
    if (batch.empty()) return;
    for (auto& task : batch) task();
    // One batch per dispatch while the loop runs, so input and drawing keep their turn.
    if (ui_running()) return;
  }
}

gboolean dispatch(gpointer) {
  run_queued();
  return G_SOURCE_REMOVE;
}
}  // namespace

void ui_post(std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(task));
  if (!g_scheduled) {
    g_scheduled = true;
    // Default priority, like the engine's own work: neither starved nor starving.
    g_idle_add_full(G_PRIORITY_DEFAULT, dispatch, nullptr, nullptr);
  }
}

bool ui_post_if_running(std::function<void()>& task) {
  std::shared_lock lock(g_state);
  if (!g_running) return false;
  ui_post(std::move(task));
  return true;
}

bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }

bool ui_running() {
  std::shared_lock lock(g_state);
  return g_running;
}

void set_ui_thread() { g_ui_thread.store(std::this_thread::get_id()); }

void ui_started() {
  std::unique_lock lock(g_state);
  g_running = true;
}

void ui_stopped() {
  {
    std::unique_lock lock(g_state);
    g_running = false;
  }
  run_queued();
}

}  // namespace mv::platform::gtk