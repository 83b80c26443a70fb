#pragma once

#include "platform/dispatch/main_queue.h"

#include <gtest/gtest.h>

// Every test starts on a fresh virtual device and leaves nothing scheduled behind it.
class FreshDevice : public ::testing::Test {
 protected:
  void SetUp() override { orn::dispatch::resetForTesting(); }
  void TearDown() override { orn::dispatch::resetForTesting(); }
};
