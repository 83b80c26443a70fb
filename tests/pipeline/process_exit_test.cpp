// A host that calls exit() while its threads are inside the probe ends cleanly: the probe's
// process-wide state outlives the static objects that exit() destroys.

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.h"

namespace {

class HostExit : public ::testing::TestWithParam<const char*> {};

TEST_P(HostExit, WhileItsThreadsAreInsideTheProbeEndsWithStatusZero) {
  const orn::support::ProgramResult result = orn::support::runProgram({ORN_HOST_EXITS_WHILE_OBSERVING, GetParam()});
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
}

INSTANTIATE_TEST_SUITE_P(ThreadsCalling, HostExit, ::testing::Values("frames", "wire", "warnings", "channels", "controllers"),
                         [](const auto& parameter) { return std::string(parameter.param); });

}  // namespace
