// Cost of the warning trace on the host's channel path: one admitted payload of about 256 nodes,
// sanitised and stored (its goal, in CPU time, is in bench/goals.json); a payload refused by the
// rates, beside a relaxed atomic load; and a payload while no measurement runs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace.h"
#include "warning/warning_trace_internal.h"

namespace {

using namespace orn;
using runtime::Id;

Id text(std::string_view value) { return runtime::make<foundation::String>(value); }

Id dictionary(std::vector<std::pair<std::string_view, Id>> entries) {
  std::vector<foundation::Dictionary::Entry> made;
  for (auto& [key, value] : entries) made.emplace_back(text(key), std::move(value));
  return runtime::make<foundation::Dictionary>(std::move(made));
}

// Twenty-two alerts of five fields under "data", with a few keys beside them: about 256 nodes.
Id payload(int variant) {
  std::vector<Id> alerts;
  for (int index = 0; index < 22; ++index) {
    alerts.push_back(dictionary({{"id", foundation::Number::of(variant * 100 + index)},
                                 {"type", text("speed-camera")},
                                 {"distance", foundation::Number::of(120.5 + index)},
                                 {"heading", foundation::Number::of(90)},
                                 {"label", text("Còn 300 m")}}));
  }
  return dictionary({{"data", dictionary({{"alerts", runtime::make<foundation::Array>(std::move(alerts))}})},
                     {"route", text("r-1")},
                     {"accessToken", text("secret")}});
}

struct Payloads {
  Id first = payload(1);
  Id second = payload(2);
  std::uint32_t nodes = 0;

  Payloads() {
    ORNWarningTraceSanitizerState state;
    ORNWarningTraceSanitize(first.get(), "", false, 0, state);
    nodes = state.nodes;
  }
};

const Payloads& payloads() {
  static const Payloads made;
  return made;
}

void openScope(int epoch) {
  ORNWarningTraceSetScopeForDuration(true, "bench-" + std::to_string(epoch), 3600);
}

// Every iteration is admitted: sixteen channels in turn, one second apart on the virtual clock, and
// each channel alternates between the two payloads so that none is a duplicate. A new epoch every
// 3000 seconds keeps the scope open; the store fills to its 1500 events and then gives up its
// oldest. The clock's step is timed with the payload (a lock and three atomic additions): pausing
// the timer around it would cost more, two reads of the process's CPU clock.
void BM_AdmittedPayloadSanitisedAndStored(benchmark::State& state) {
  dispatch::useVirtualClock();
  const Payloads& made = payloads();
  const std::vector<std::string> channels = [] {
    std::vector<std::string> names;
    for (int index = 0; index < 16; ++index) names.push_back("app.halvora/alerts-" + std::to_string(index));
    return names;
  }();
  static int epoch = 0;  // every run of the benchmark, repetitions included, begins an epoch of its own
  std::int64_t iteration = 0;
  openScope(++epoch);
  for (auto _ : state) {
    if (iteration % 3000 == 2999) {
      state.PauseTiming();
      openScope(++epoch);
      state.ResumeTiming();
    }
    dispatch::advanceVirtualTime(1.0);
    const Id& sent = (iteration / 16) % 2 == 0 ? made.first : made.second;
    ORNWarningTracePayload(channels[static_cast<std::size_t>(iteration % 16)], "update", sent.get());
    ++iteration;
  }
  state.counters["nodes"] = made.nodes;
  state.counters["storedEvents"] = static_cast<double>(ORNWarningTraceCounters()["retainedEvents"].get<std::uint64_t>());
  ORNWarningTraceSetScope(false, "");
}
BENCHMARK(BM_AdmittedPayloadSanitisedAndStored);

// Over the allowance: the same channel with the clock standing still is refused by its interval.
void BM_RefusedPayloadOverTheAllowance(benchmark::State& state) {
  dispatch::useVirtualClock();
  openScope(1'000'000);
  const Id& sent = payloads().first;
  ORNWarningTracePayload("app.halvora/flood", "update", sent.get());  // admitted; the rest are not
  for (auto _ : state) ORNWarningTracePayload("app.halvora/flood", "update", sent.get());
  ORNWarningTraceSetScope(false, "");
}
BENCHMARK(BM_RefusedPayloadOverTheAllowance);

void BM_PayloadWithTheScopeClosed(benchmark::State& state) {
  ORNWarningTraceSetScope(false, "");
  const Id& sent = payloads().first;
  for (auto _ : state) ORNWarningTracePayload("app.halvora/flood", "update", sent.get());
}
BENCHMARK(BM_PayloadWithTheScopeClosed);

void BM_RelaxedAtomicLoad(benchmark::State& state) {
  static std::atomic<bool> flag{false};
  for (auto _ : state) benchmark::DoNotOptimize(flag.load(std::memory_order_relaxed));
}
BENCHMARK(BM_RelaxedAtomicLoad);

}  // namespace
