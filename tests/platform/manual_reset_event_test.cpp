/*
 * Checks that a set event satisfies repeated waits until it is reset, and that a set from another
 * thread ends a wait.
 */
#include "platform/manual_reset_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace miroha::platform {
namespace {

TEST(ManualResetEvent, StaysSetUntilReset) {
  ManualResetEvent event(false);
  EXPECT_FALSE(event.wait(0));
  event.set();
  EXPECT_TRUE(event.wait(0));
  EXPECT_TRUE(event.wait(0));
  event.reset();
  EXPECT_FALSE(event.wait(1));
}

TEST(ManualResetEvent, WakesAWaiterWhenSetFromAnotherThread) {
  ManualResetEvent event(false);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.set();
  });
  // The limit makes a lost wake-up fail the test instead of hanging it.
  EXPECT_TRUE(event.wait(5000));
  setter.join();
}

}  // namespace
}  // namespace miroha::platform
