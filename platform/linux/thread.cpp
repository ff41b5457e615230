// Threads with a chosen name and stack size.
#include <pthread.h>

#include "platform/system.hpp"

namespace mv::sys {

namespace {

// Linux keeps at most 15 bytes of a thread name (16 with the terminator).
constexpr std::size_t kMaxThreadName = 15;

struct ThreadStart {
  std::string name;
  const std::function<void()>* body;
};

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->body)();
  return nullptr;
}

}  // namespace

Result<void> run_on_new_thread(const std::string& name, std::size_t stack_size,
                               const std::function<void()>& body) {
  ThreadStart start{name.substr(0, kMaxThreadName), &body};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(os_error(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(os_error(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace mv::sys