// The load-time activation seen from real host processes that receive Orrindel.so through
// LD_PRELOAD: only the target host is intercepted and starts the probe.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "launch/host_process.h"

namespace {

struct HostRun {
  orn::host::HostExit exit;
  nlohmann::json report;
};

HostRun runHost(const char* executable) {
  // The probe loads before the host's libraries, as the phone's injector loads it; in a build with
  // AddressSanitizer its runtime then does not come first, which it accepts when told so.
  orn::host::HostProcess host(
      {executable, {}, {{"LD_PRELOAD", ORN_PROBE_LIBRARY}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}}});
  std::string output;
  while (const auto line = host.readLine()) output += *line + '\n';
  return {host.wait(), nlohmann::json::parse(output, nullptr, false)};
}

TEST(ActivationThroughPreload, TargetHostIsInterceptedAndStartsTheProbe) {
  HostRun run = runHost(ORN_TARGET_HOST);
  ASSERT_TRUE(run.exit.exited);
  ASSERT_EQ(run.exit.code, 0);
  ASSERT_TRUE(run.report.is_object());
  EXPECT_EQ(run.report["rowsWithClass"], 27);
  EXPECT_EQ(run.report["intercepted"], 27);
  EXPECT_EQ(run.report["probeStarted"], true);
}

TEST(ActivationThroughPreload, OtherOrUnbundledHostsStayInert) {
  for (const char* host : {ORN_OTHER_HOST, ORN_UNBUNDLED_HOST}) {
    SCOPED_TRACE(host);
    HostRun run = runHost(host);
    ASSERT_TRUE(run.exit.exited);
    ASSERT_EQ(run.exit.code, 0);
    ASSERT_TRUE(run.report.is_object());
    EXPECT_EQ(run.report["rowsWithClass"], 27);
    EXPECT_EQ(run.report["intercepted"], 0);
    EXPECT_EQ(run.report["probeStarted"], false);
  }
}

}  // namespace
