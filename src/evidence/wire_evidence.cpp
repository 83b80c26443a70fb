// Wire-shape evidence: the shape of the car display's Pigeon messages as standard-codec bytes,
// walked at most every 2 seconds per channel and direction, stored when it changes, and kept as
// the channel's latest shape for its samples and warning views.

#include <atomic>
#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/known_pigeon_channel.h"
#include "evidence/wire_shape.h"
#include "model/host_call.h"
#include "platform/foundation/foundation.h"

using nlohmann::ordered_json;
using namespace orn::evidence;

namespace {

constexpr double kWalkIntervalSeconds = 2.0;
constexpr std::size_t kMaximumRateKeys = 32;

std::atomic<void (*)()> walkPause{nullptr};

// Whether this channel and direction may be walked now; arms the next time when it may.
bool admitWalk(const std::string& key, double now) {
  std::lock_guard lock(evidenceLock());
  auto& limits = evidenceState().wireRateLimits;
  const auto known = limits.find(key);
  if (known == limits.end() && limits.size() >= kMaximumRateKeys) return false;
  if (known != limits.end() && now < known->second) return false;
  limits.insert_or_assign(key, now + kWalkIntervalSeconds);
  return true;
}

WireWalk walkOf(const orn::foundation::Data& message) {
  const std::span<const std::byte> bytes = message.bytes();
  if (bytes.size() > kWireMessageLimit) return walkStandardMessage({}, bytes.size());
  return walkStandardMessage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, bytes.size());
}

// The observer's work once a run is open; kept out of ORNEvidenceWire so that the host's messages
// outside a measurement pay only for the flag test.
[[gnu::noinline]] void recordWireShape(std::string_view channel, std::string_view direction,
                                       orn::runtime::Object* message) {
  // The name first: the store's window test reads the clock, and most channels are not Pigeon's.
  if (!isKnownPigeonChannel(channel) || !storeActive()) return;
  const auto* data = orn::foundation::valueAs<orn::foundation::Data>(message);
  if (data == nullptr) return;
  const std::uint64_t generation = currentGeneration();
  const std::string key = std::string(channel) + std::string(direction);
  if (!admitWalk(key, ORNEvidenceNow())) return;
  const WireWalk walk = walkOf(*data);
  if (const auto pause = walkPause.load(std::memory_order_relaxed)) pause();
  ORNGuardedHostCall(
      [&] {
        const ordered_json details = wireEventDetails(channel, direction, walk);
        std::lock_guard lock(evidenceLock());
        if (currentGeneration() != generation) return;  // a new run began during the walk
        auto& latest = evidenceState().latestWireShapeByChannel;
        const double seen = ORNEvidenceNow() - evidenceStart();
        if (const auto stored = ORNEvidenceWrite("wire", "pigeon-wire-shape", key, details, true)) {
          latest.insert_or_assign(std::string(channel), ordered_json{{"id", (*stored)["id"]},
                                                                     {"elapsed", (*stored)["elapsed"]},
                                                                     {"status", (*stored)["status"]},
                                                                     {"lastSeenElapsed", seen}});
        } else if (const auto known = latest.find(channel); known != latest.end()) {
          known->second["lastSeenElapsed"] = seen;
        }
      },
      [] {});
}

}  // namespace

void orn::evidence::setWireWalkPauseForTesting(void (*pause)()) { walkPause.store(pause, std::memory_order_relaxed); }

void ORNEvidenceWire(std::string_view channel, std::string_view direction, orn::runtime::Object* message) {
  if (evidenceRunOpen()) recordWireShape(channel, direction, message);
}
