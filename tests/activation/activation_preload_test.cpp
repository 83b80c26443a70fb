// The load-time activation seen from real host processes that receive liborrindel.so through
// LD_PRELOAD: only the target host is intercepted and starts the probe.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct HostRun {
  int exitCode = -1;
  nlohmann::json report;
};

HostRun runHost(const std::string& executable) {
  const std::string command = "LD_PRELOAD=" ORN_PROBE_LIBRARY " " + executable;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  HostRun run;
  if (!pipe) return run;
  std::string output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  run.exitCode = pclose(pipe.release());
  run.report = nlohmann::json::parse(output, nullptr, false);
  return run;
}

TEST(ActivationThroughPreload, TargetHostIsInterceptedAndStartsTheProbe) {
  HostRun run = runHost(ORN_TARGET_HOST);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_TRUE(run.report.is_object());
  EXPECT_EQ(run.report["rowsWithClass"], 27);
  EXPECT_EQ(run.report["intercepted"], 27);
  EXPECT_EQ(run.report["probeStarted"], true);
}

TEST(ActivationThroughPreload, OtherOrUnbundledHostsStayInert) {
  for (const char* host : {ORN_OTHER_HOST, ORN_UNBUNDLED_HOST}) {
    SCOPED_TRACE(host);
    HostRun run = runHost(host);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.report.is_object());
    EXPECT_EQ(run.report["rowsWithClass"], 27);
    EXPECT_EQ(run.report["intercepted"], 0);
    EXPECT_EQ(run.report["probeStarted"], false);
  }
}

}  // namespace
