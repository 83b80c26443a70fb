#pragma once
// Device time since the host's launch: continuous time, which goes on while the device sleeps, so
// that a drive's timeline reads as a watch on the tester's wrist would.

namespace orn::host {

class LaunchClock {
 public:
  // Launch is now.
  LaunchClock();

  double secondsSinceLaunch() const;

 private:
  double launch_;
};

}  // namespace orn::host
