// A virtual drive keeps the host on one core: the threads running before the call are moved, and
// those started after inherit it.

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <future>
#include <thread>

#include "app/one_core.h"

namespace one_core_test {
namespace {

cpu_set_t coresOf(pthread_t thread) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  EXPECT_EQ(pthread_getaffinity_np(thread, sizeof cores, &cores), 0);
  return cores;
}

TEST(KeepOnOneCore, MovesTheThreadsAlreadyRunningAndThoseStartedLater) {
  const cpu_set_t before = coresOf(pthread_self());
  std::promise<void> release;
  std::thread earlier([done = release.get_future()] { done.wait(); });

  orn::host::keepOnOneCore();

  const cpu_set_t mainCores = coresOf(pthread_self());
  const cpu_set_t earlierCores = coresOf(earlier.native_handle());
  cpu_set_t laterCores;
  std::thread later([&laterCores] { laterCores = coresOf(pthread_self()); });
  later.join();
  release.set_value();
  earlier.join();
  pthread_setaffinity_np(pthread_self(), sizeof before, &before);

  EXPECT_EQ(CPU_COUNT(&mainCores), 1);
  EXPECT_TRUE(CPU_EQUAL(&earlierCores, &mainCores)) << "a thread already running stayed where it was";
  EXPECT_TRUE(CPU_EQUAL(&laterCores, &mainCores)) << "a thread started later did not inherit the core";
}

}  // namespace
}  // namespace one_core_test
