/*
 * Checks that device properties come from uname until a setting replaces them, and that a reset
 * brings the system's answers back. The settings outlive a single call, so the fixture clears them
 * after each test to keep one test from affecting the next.
 */
#include "platform/kernel/device.h"

#include "platform/kernel/overrides.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

namespace kernel = orn::kernel;

class DeviceProperties : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uname(&names_), 0); }
  void TearDown() override { kernel::resetAllOverrides(); }

  utsname names_{};
};

TEST_F(DeviceProperties, DefaultsComeFromTheSystem) {
  EXPECT_EQ(kernel::machineName(), std::string(names_.machine));
  EXPECT_EQ(kernel::operatingSystemVersion(), std::string(names_.release));
  EXPECT_EQ(kernel::thermalState(), kernel::ThermalState::nominal);
}

TEST_F(DeviceProperties, SettingsHoldUntilReset) {
  kernel::setThermalState(kernel::ThermalState::critical);
  kernel::setOperatingSystemVersion("17.4.1");
  kernel::overrideMachineName("iPhone15,3");
  // Compared as a number because the value 3 itself is relied upon, not just the enumerator's
  // name.
  EXPECT_EQ(static_cast<int>(kernel::thermalState()), 3);
  EXPECT_EQ(kernel::operatingSystemVersion(), "17.4.1");
  EXPECT_EQ(kernel::machineName(), "iPhone15,3");

  // An empty override is not the same as no override: it makes the call answer with nothing, while
  // resetAllOverrides restores the real name.
  kernel::overrideMachineName(std::nullopt);
  EXPECT_FALSE(kernel::machineName().has_value()) << "the identification call can fail";

  kernel::resetAllOverrides();
  EXPECT_EQ(kernel::thermalState(), kernel::ThermalState::nominal);
  EXPECT_EQ(kernel::operatingSystemVersion(), std::string(names_.release));
  EXPECT_EQ(kernel::machineName(), std::string(names_.machine));
}

}  // namespace
