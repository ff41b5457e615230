#pragma once
// The UI thread of the Windows backend: the thread that made the backend runs the message
// loop, and the only way there from another thread is ui_post(), which queues the task
// and wakes the loop with a message to a message-only window of its own. Modal loops
// (the task dialog, the waits for the web view runtime) dispatch that message too.
#include <functional>

namespace mv::platform::win32 {

// Queues `task` to run on the UI thread after everything queued before it. Any thread.
void ui_post(std::function<void()> task);
// Queues `task` (moving it out) when the loop runs; returns false and leaves `task` as it
// was when it does not. A task queued here always runs: the loop runs it, or the UI
// thread does when the loop ends.
bool ui_post_if_running(std::function<void()>& task);
bool on_ui_thread();
bool ui_running();

// Makes the calling thread the UI thread and creates the wake-up window. False when the
// system refuses the window.
bool ui_init();
// Runs the message loop until ui_quit(); returns its code. UI thread.
int ui_run();
// Ends the loop with `code`. UI thread.
void ui_quit(int code);
// Dispatches messages until `done()` holds; false when the loop was asked to end
// meanwhile (the quit message is kept for the loop). UI thread.
bool ui_wait(const std::function<bool()>& done);

}  // namespace mv::platform::win32
