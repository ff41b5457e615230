/*
 * Carries a callable to the UI thread and blocks until its result is ready; Window::call and
 * WebView::call build on this, checking on the UI thread that the native object still exists
 * before invoking the method on it.
 */
#pragma once
#include <functional>
#include <future>
#include <type_traits>

namespace mv::platform {

template <class Fn>
auto run_on_ui(Backend& backend, Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  // Posting from the UI thread and then waiting would block the loop that must run the task.
  if (backend.on_ui_thread()) return fn();
  // Held by shared_ptr because std::function needs a copyable callable and packaged_task is
  // move-only.
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  auto future = task->get_future();
  std::function<void()> run = [task] { (*task)(); };
  // Checking running() and then posting would race the loop's end and wait forever.
  if (!backend.post_if_running(run)) run();
  // Also rethrows any exception `fn` threw.
  return future.get();
}

template <class Method, class... Args>
auto Window::call(Method method, Args&&... args) const {
  using R = std::invoke_result_t<Method, NativeWindow&, Args...>;
  return run_on_ui(backend_, [&]() -> R {
    // Checked on the UI thread, so no other UI work can destroy it before the call.
    if (native_->destroyed()) return fail("the window has been destroyed");
    return std::invoke(method, *native_, std::forward<Args>(args)...);
  });
}

template <class Method, class... Args>
auto WebView::call(Method method, Args&&... args) const {
  using R = std::invoke_result_t<Method, NativeWebView&, Args...>;
  return run_on_ui(backend_, [&]() -> R {
    if (native_->destroyed()) return fail("the web view has been destroyed");
    return std::invoke(method, *native_, std::forward<Args>(args)...);
  });
}

}  // namespace mv::platform
