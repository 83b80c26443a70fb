// Cost of observing the binary messenger: a send through a replaced operation with no measurement
// running, and with its traffic recorded on a catalogued channel, each beside the same send on a
// messenger class that is not observed.
//
// A recorded crossing reads the pipeline's clock and the wall clock. On the phone those reads are
// counter loads of a few nanoseconds; here the real clocks are calls into the Linux host's clock
// (tens of nanoseconds in a virtual machine), so the recorded send is measured on the virtual
// device clock, whose reads are atomic loads, and again on the real clock.

#include <benchmark/benchmark.h>

#include <vector>

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace orn;
using runtime::Object;
using runtime::SEL;

void deliver(Object*, SEL, Object* channel, Object* message) {
  benchmark::DoNotOptimize(channel);
  benchmark::DoNotOptimize(message);
}

runtime::Class* messengerClass(const char* name) {
  runtime::Class* cls = runtime::registerClass(name, runtime::rootClass(), "/bench/Flutter");
  cls->addMethod("sendOnChannel:message:", &deliver, "v32@0:8@16@24");
  return cls;
}

struct Messengers {
  runtime::Id direct = runtime::make<Object>(messengerClass("BenchDirectMessenger"));
  runtime::Id observed = runtime::make<Object>(messengerClass("BenchObservedMessenger"));
  runtime::Id channel = runtime::make<foundation::String>("dev.halvora.bench/traffic");
  runtime::Id message = runtime::make<foundation::Data>(std::vector<std::byte>(64));
  runtime::Id methodChannel = runtime::make<Object>(runtime::rootClass());
  SEL send = runtime::sel("sendOnChannel:message:");

  Messengers() {
    ORNTrackMessenger(observed.get());
    ORNTagChannel(methodChannel.get(), "dev.halvora.bench/traffic");
  }
};

Messengers& messengers() {
  static Messengers instance;
  return instance;
}

void sendLoop(benchmark::State& state, const runtime::Id& messenger) {
  Messengers& m = messengers();
  for (auto _ : state) runtime::send<void(Object*, Object*)>(messenger.get(), m.send, m.channel.get(), m.message.get());
}

void BM_DirectSend(benchmark::State& state) { sendLoop(state, messengers().direct); }
BENCHMARK(BM_DirectSend);

void BM_ObservedSendNoMeasurement(benchmark::State& state) {
  ORNStopPipeline();
  sendLoop(state, messengers().observed);
}
BENCHMARK(BM_ObservedSendNoMeasurement);

void recordedLoop(benchmark::State& state) {
  ORNStartPipelineForDuration("bench", 3600);
  sendLoop(state, messengers().observed);
  ORNStopPipeline();
}

void BM_ObservedSendRecorded(benchmark::State& state) {
  dispatch::useVirtualClock();
  recordedLoop(state);
  dispatch::useRealClock();
}
BENCHMARK(BM_ObservedSendRecorded);

void BM_ObservedSendRecordedRealClock(benchmark::State& state) { recordedLoop(state); }
BENCHMARK(BM_ObservedSendRecordedRealClock);

}  // namespace
