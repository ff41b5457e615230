/*
 * Runs tasks from any thread on the UI thread. ui_post() appends to a mutex-guarded queue and
 * posts kWake to a message-only window only when no wake-up is already pending; that window's
 * procedure drains the queue. g_running, under its own shared mutex, tells posters whether the
 * loop still runs. ui_run() clears it and then drains what remains, so a task accepted by
 * ui_post_if_running() still runs. Tasks queued before ui_init() made the window wait for the
 * wake-up that ui_run() posts at its start.
 */
#include "platform/win32/backend/ui.hpp"

#include <windows.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace mv::platform::win32 {

namespace {

constexpr UINT kWake = WM_APP + 1;

std::atomic<DWORD> g_ui_thread{0};
std::atomic<HWND> g_wake{nullptr};
std::shared_mutex g_state;  // guards g_running against posts racing the loop's end
bool g_running = false;

std::mutex g_queue_mutex;
std::deque<std::function<void()>> g_queue;
// True from the post that sent kWake until run_queued() swaps the queue out, so a burst of posts
// costs one wake message.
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
    // Tasks run outside the lock, so a task may post again; since g_scheduled was cleared, that
    // post sends a fresh kWake.
    for (auto& task : batch) task();
    // One batch per message while the loop runs, so input and painting keep their turn.
    if (ui_running()) return;
  }
}

LRESULT CALLBACK wake_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kWake) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

bool ui_init() {
  g_ui_thread = GetCurrentThreadId();
  // A repeated call only moves the UI thread to the caller; the window is made once.
  if (g_wake.load()) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = wake_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MarrowvaleUiQueue";
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  g_wake = hwnd;
  return hwnd != nullptr;
}

void ui_post(std::function<void()> task) {
  std::lock_guard lock(g_queue_mutex);
  g_queue.push_back(std::move(task));
  if (!g_scheduled) {
    g_scheduled = true;
    if (HWND hwnd = g_wake.load()) PostMessageW(hwnd, kWake, 0, 0);
  }
}

bool ui_post_if_running(std::function<void()>& task) {
  std::shared_lock lock(g_state);
  if (!g_running) return false;
  ui_post(std::move(task));
  return true;
}

bool on_ui_thread() { return g_ui_thread.load() == GetCurrentThreadId(); }

bool ui_running() {
  std::shared_lock lock(g_state);
  return g_running;
}

int ui_run() {
  g_ui_thread = GetCurrentThreadId();
  {
    std::unique_lock lock(g_state);
    g_running = true;
  }
  // Whatever was queued before the loop started.
  if (HWND hwnd = g_wake.load()) PostMessageW(hwnd, kWake, 0, 0);
  MSG msg{};
  int code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (got == -1) {
      code = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  {
    std::unique_lock lock(g_state);
    g_running = false;
  }
  // With g_running now false, run_queued() keeps swapping until the queue stays empty, including
  // tasks that these tasks queue.
  run_queued();
  return code;
}

void ui_quit(int code) { PostQuitMessage(code); }

bool ui_wait(const std::function<bool()>& done) {
  MSG msg{};
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // Kept for the outer loop, which ends with this code.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

}  // namespace mv::platform::win32
