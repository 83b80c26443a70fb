/*
 * Keeps one process-wide atomic flag, initially true; the release store and acquire load let
 * threads share it without a lock.
 */
#include "platform/net/network.h"

#include <atomic>

namespace orn::net {
namespace {

std::atomic<bool>& reachableFlag() noexcept {
  static std::atomic<bool> reachable{true};
  return reachable;
}

}  // namespace

void setNetworkReachable(bool reachable) noexcept { reachableFlag().store(reachable, std::memory_order_release); }

bool networkReachable() noexcept { return reachableFlag().load(std::memory_order_acquire); }

}  // namespace orn::net
