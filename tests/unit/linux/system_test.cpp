// The Linux services behind platform/system.hpp that the portable code cannot see fail.
#include "platform/system.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <string>

namespace mv::testing {
namespace {

// What the body saw on the thread that ran it. It is written through a reference from that thread
// and read only after run_on_new_thread returns.
struct ThreadSeen {
  bool ran = false;
  bool other_thread = false;
  std::string name;
  std::size_t stack = 0;
};

// Reading seen after the call depends on run_on_new_thread waiting for the body to finish, which
// the ran flag lets the test check.
ThreadSeen run_and_look(const std::string& name, std::size_t stack) {
  ThreadSeen seen;
  const pthread_t caller = pthread_self();
  auto done = sys::run_on_new_thread(name, stack, [&] {
    seen.ran = true;
    seen.other_thread = !pthread_equal(caller, pthread_self());
    char buf[64] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen.name = buf;
    pthread_attr_t attr;
    // Asks for the running thread's real attributes; if that fails, seen.stack stays 0 and the
    // size check fails.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &seen.stack);
      pthread_attr_destroy(&attr);
    }
  });
  EXPECT_TRUE(done) << (done ? "" : done.error().message);
  return seen;
}

TEST(NewThread, RunsOnItsOwnNamedThreadWithTheStackAndWaits) {
  // Above the usual 8 MiB default, so that an ignored size shows.
  constexpr std::size_t kStack = 16 * 1024 * 1024;
  struct Case {
    std::string name, seen;
  };
  for (const Case& c : {Case{"worker", "worker"}, Case{"fifteen-letters", "fifteen-letters"},
                        Case{"generated kestrin context creation", "generated kestr"}}) {
    const auto seen = run_and_look(c.name, kStack);
    EXPECT_TRUE(seen.ran) << c.name;  // finished before the call returned
    EXPECT_TRUE(seen.other_thread) << c.name;
    EXPECT_EQ(seen.name, c.seen);
    // GE rather than EQ, because the system may round the requested stack size up.
    EXPECT_GE(seen.stack, kStack) << c.name;
  }
}

TEST(NewThread, AStackTheSystemRefusesIsAnErrorAndNothingRuns) {
  bool ran = false;
  // A 1-byte stack is below the system minimum, so creating the thread fails with EINVAL and the
  // body never runs.
  auto done = sys::run_on_new_thread("tiny", 1, [&] { ran = true; });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Invalid argument (os error 22)");
  EXPECT_FALSE(ran);
}

TEST(EnvironmentVariable, SetEmptyAndUnset) {
  const char* name = "MV_SYSTEM_TEST_VARIABLE";
  ASSERT_EQ(setenv(name, "C:\\Windows", 1), 0);
  EXPECT_EQ(sys::environment_variable(name), "C:\\Windows");
  ASSERT_EQ(setenv(name, "", 1), 0);
  // A variable set to the empty string gives "", which is distinct from an unset variable's
  // nullopt.
  EXPECT_EQ(sys::environment_variable(name), "");  // set, though empty
  ASSERT_EQ(unsetenv(name), 0);
  EXPECT_EQ(sys::environment_variable(name), std::nullopt);
}

}  // namespace
}  // namespace mv::testing
