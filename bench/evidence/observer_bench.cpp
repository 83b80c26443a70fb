// Cost of the evidence observers on the host's paths when no measurement runs, beside a relaxed
// atomic load behind a call into another image (the price of any observer that returns at once): the wire observer
// (every binary-messenger message of the host) and the location-request observer. Their goals are
// in bench/goals.json; scripts/bench reads them from there.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "anchors/anchors.h"
#include "evidence/evidence.h"
#include "evidence/known_pigeon_channel.h"
#include "platform/foundation/foundation.h"
#include "platform/location/location_manager.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace orn;

void BM_RelaxedLoadAndCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orn::bench::anchorLoadFlag());
}
BENCHMARK(BM_RelaxedLoadAndCall);

void BM_EvidenceWireInactive(benchmark::State& state) {
  ORNEvidenceStop();
  const runtime::Id message = runtime::make<foundation::Data>(std::vector<std::byte>(256, std::byte{0x0C}));
  const std::string_view channel = evidence::kKnownPigeonChannels.front();
  for (auto _ : state) ORNEvidenceWire(channel, "wire-out", message.get());
}
BENCHMARK(BM_EvidenceWireInactive);

void BM_GPSRequestInactive(benchmark::State& state) {
  ORNEvidenceStop();
  const auto manager = location::LocationManager::create();
  for (auto _ : state) ORNObserveGPSRequest(manager.get(), "startUpdatingLocation", nullptr);
}
BENCHMARK(BM_GPSRequestInactive);

}  // namespace
