#pragma once
// The evidence tests' device: a fresh virtual main loop and clock, and a run of the evidence store
// open for 900 seconds for every test.

#include <gtest/gtest.h>

#include "evidence/evidence.h"
#include "platform/dispatch/main_queue.h"

namespace orn::evidence::testing {

class EvidenceRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    ORNEvidenceStart(900);
  }
  void TearDown() override {
    ORNEvidenceStop();
    dispatch::resetForTesting();
  }
};

}  // namespace orn::evidence::testing
