#pragma once
// The UI thread of the desktop backend. GTK is single-threaded: everything that touches
// a widget or a web view runs on the thread that runs the main loop, and the only way
// there from another thread is ui_post(). Waiting for the UI thread is portable code's
// business (run_on_ui in platform/backend.hpp).
#include <functional>

namespace mv::platform::gtk {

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

}  // namespace mv::platform::gtk