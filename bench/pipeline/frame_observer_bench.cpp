// Cost of the frame observer on the host's video path, beside what it is measured against: a
// relaxed atomic load behind a call into another image (the price of an observer outside a run) and an uncontended
// mutex pair with an atomic increment (the price of counting under a lock).
//
// Their goals are in bench/goals.json. A counted frame reads the device's continuous clock once. On
// the phone that read is a counter load of a few nanoseconds; here the real clock is a system call
// of the Linux host (tens of nanoseconds in a virtual machine), so the counted path is measured on
// the virtual device clock, whose read is an atomic load, and again on the real clock beside the
// clock read alone.

#include <benchmark/benchmark.h>


#include "anchors/anchors.h"
#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/media/media.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace orn;

// The floating-view manager's layer, found by the tracker in a run that outlasts the benchmark.
struct TrackedLayer {
  runtime::Class* managerClass =
      runtime::registerClass("Runner.PiPFloatingManager", runtime::rootClass(), "/bench/Runner.app/Runner");
  runtime::Id manager = runtime::make<runtime::Object>(managerClass);
  std::shared_ptr<media::SampleBufferDisplayLayer> layer = media::SampleBufferDisplayLayer::create();
  std::shared_ptr<media::SampleBufferDisplayLayer> untagged = media::SampleBufferDisplayLayer::create();
  runtime::Id source = media::PictureInPictureContentSource::alloc();
  runtime::Id controller = media::PictureInPictureController::alloc();

  TrackedLayer() {
    using runtime::Object;
    runtime::send<Object*(Object*, Object*)>(source.get(), runtime::sel("initWithSampleBufferDisplayLayer:playbackDelegate:"),
                                             layer.get(), manager.get());
    runtime::send<Object*(Object*)>(controller.get(), runtime::sel("initWithContentSource:"), source.get());
  }

  void startRun() {
    ORNStartPipelineForDuration("bench", 3600);
    ORNTrackPipeline(controller.get());
  }
};

TrackedLayer& tracked() {
  static TrackedLayer instance;
  return instance;
}

const media::SampleBuffer frame =
    media::makeVideoFrame({1280, 720}, media::kPixelFormat32BGRA, media::MediaTime::make(1, 30));

void BM_RelaxedLoadAndCall(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(orn::bench::anchorLoadFlag());
}
BENCHMARK(BM_RelaxedLoadAndCall);

void BM_MutexPairAndIncrement(benchmark::State& state) {
  for (auto _ : state) orn::bench::anchorLockAndIncrement();
}
BENCHMARK(BM_MutexPairAndIncrement);

void BM_ObserveFrameInactive(benchmark::State& state) {
  ORNStopPipeline();
  runtime::Object* layer = tracked().layer.get();
  for (auto _ : state) ORNObserveFrame(layer, &frame);
}
BENCHMARK(BM_ObserveFrameInactive);

void BM_ObserveFrameUntaggedLayer(benchmark::State& state) {
  tracked().startRun();
  runtime::Object* layer = tracked().untagged.get();
  for (auto _ : state) ORNObserveFrame(layer, &frame);
  ORNStopPipeline();
}
BENCHMARK(BM_ObserveFrameUntaggedLayer);

void BM_ObserveFrameCounted(benchmark::State& state) {
  dispatch::useVirtualClock();
  tracked().startRun();
  runtime::Object* layer = tracked().layer.get();
  for (auto _ : state) ORNObserveFrame(layer, &frame);
  ORNStopPipeline();
  dispatch::useRealClock();
}
BENCHMARK(BM_ObserveFrameCounted);

void BM_ObserveFrameCountedRealClock(benchmark::State& state) {
  tracked().startRun();
  runtime::Object* layer = tracked().layer.get();
  for (auto _ : state) ORNObserveFrame(layer, &frame);
  ORNStopPipeline();
}
BENCHMARK(BM_ObserveFrameCountedRealClock);

void BM_PipelineClock(benchmark::State& state) {
  dispatch::useVirtualClock();
  for (auto _ : state) benchmark::DoNotOptimize(ORNPipelineNow());
  dispatch::useRealClock();
}
BENCHMARK(BM_PipelineClock);

void BM_PipelineClockRealClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ORNPipelineNow());
}
BENCHMARK(BM_PipelineClockRealClock);

}  // namespace
