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
// Tasks queued after the loop has ended never run.
void ui_post(std::function<void()> task);
// Queues `task` (moving it out) when the loop runs; returns false and leaves `task` as it
// was when it does not. A task queued here always runs: the loop runs it, or the UI
// thread does when the loop ends.
bool ui_post_if_running(std::function<void()>& task);
bool on_ui_thread();
// True while the main loop runs.
bool ui_running();

// Marks the calling thread as the UI thread (the thread that initialises GTK and later
// runs the loop).
void set_ui_thread();
void ui_started();
// The loop has ended: later calls run in place; tasks already queued run now. UI thread.
void ui_stopped();

// Runs `fn` on the UI thread and waits for its result. Runs it in place when already on
// the UI thread or when no loop runs (nothing else can touch GTK then).
template <class Fn>
auto ui_call(Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_ui_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  auto future = task->get_future();
  std::function<void()> run = [task] { (*task)(); };
  if (!ui_post_if_running(run)) run();
  return future.get();
}

}  // namespace mv::gtk
