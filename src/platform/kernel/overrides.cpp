/*
 * Drops the replacements one by one by calling each reset function in turn. The list is kept by
 * hand, so a new override needs its reset added here.
 */
#include "platform/kernel/overrides.h"

#include "platform/kernel/callstack.h"
#include "platform/kernel/device.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/process.h"

namespace orn::kernel {

void resetAllOverrides() {
  resetProcessCpuNanoseconds();
  resetTaskVmInfo();
  resetProcessIdentifier();
  resetMachineName();
  resetThermalState();
  resetOperatingSystemVersion();
  resetReturnAddresses();
  resetAddressLocator();
  resetImageHeaderReader();
  resetFunctionFinder();
}

}  // namespace orn::kernel
