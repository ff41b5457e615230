#pragma once
#include <future>
#include <type_traits>

namespace mv {

template <class Fn>
auto run_on_ui(Backend& backend, Fn&& fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (backend.on_ui_thread() || !backend.running()) return fn();
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<Fn>(fn));
  auto future = task->get_future();
  backend.post([task] { (*task)(); });
  return future.get();
}

}  // namespace mv
