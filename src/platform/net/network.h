#pragma once
// The device's network connection: whether anything can be reached at all. The simulated device
// loses it (airplane mode, a tunnel, no signal) and gets it back; while it is gone every exchange
// fails to connect at once, as on the phone, without a packet leaving the device.

namespace orn::net {

// From any thread; reachable until told otherwise.
void setNetworkReachable(bool reachable) noexcept;
bool networkReachable() noexcept;

}  // namespace orn::net
