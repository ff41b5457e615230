/*
 * Runs submitted tasks on a fixed set of threads that share one queue under one mutex. wake_
 * signals new work or shutdown, and idle_ signals an empty queue with no task running.
 */
#include "app/worker_pool.hpp"

#include <exception>

namespace mv::app {

WorkerPool::WorkerPool(unsigned threads) {
  // Clamped so that at least one thread takes tasks.
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // After stopping_ is set, threads keep taking tasks until the queue is empty, so the
      // destructor finishes queued work.
      if (queue_.empty()) return;  // stopping and nothing left
      task = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the pop, so drain never sees an empty queue while a taken
      // task is uncounted.
      ++busy_;
    }
    // A task's exception must not end the process; handlers report their own errors.
    try {
      task();
    } catch (...) {
    }
    {
      std::lock_guard lock(mutex_);
      --busy_;
      if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace mv::app
