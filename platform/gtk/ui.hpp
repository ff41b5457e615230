#pragma once
// The UI thread of the desktop backend. GTK is single-threaded: everything that touches
// a widget or a web view runs on the thread that runs the main loop, and the only way
// there from another thread is ui_post().
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace mv::gtk {

// Queues `task` to run on the UI thread, after everything queued before it. Any thread.
void ui_post(std::function<void()> task);
bool on_ui_thread();
// True while the main loop runs.
bool ui_running();

// Marks the calling thread as the UI thread (the thread that initialises GTK and later
// runs the loop).
void set_ui_thread();
void set_ui_running(bool running);

// Runs `fn` on the UI thread and waits for its result. Runs it in place when already on
// the UI thread or when no loop runs yet (nothing else can touch GTK then).
template <class Fn>
auto ui_call(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_ui_thread() || !ui_running()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  auto future = task->get_future();
  ui_post([task] { (*task)(); });
  return future.get();
}

}  // namespace mv::gtk
