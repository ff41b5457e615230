#pragma once
// A callback that runs at most once: the first call delivers its value, later calls are
// ignored. Copies share one state, so whichever copy answers first wins. Callable from
// any thread. Dropping every copy unanswered simply never delivers.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace mv {

template <class T>
class OneShot {
 public:
  using Fn = std::function<void(T)>;
  OneShot() = default;
  explicit OneShot(Fn fn) : state_(std::make_shared<State>(std::move(fn))) {}

  void operator()(T value) const {
    if (!state_ || state_->done.exchange(true)) return;
    // Moved out so that whatever the callback holds is released once it has run.
    auto fn = std::move(state_->fn);
    if (fn) fn(std::move(value));
  }
  bool answered() const { return state_ && state_->done.load(); }

 private:
  struct State {
    explicit State(Fn f) : fn(std::move(f)) {}
    Fn fn;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace mv
