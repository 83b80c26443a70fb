// Frames pushed into display layers: which are counted, which are sampled and what a sample holds.

#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline_fixture.h"
#include "platform/dispatch/clock.h"
#include "platform/kernel/loader.h"

namespace orn::pipeline::testing {
namespace {

using nlohmann::ordered_json;

// Builds on the shared pipeline fixture: a run is started, a controller is tracked so that its
// layer gets a tag, and frames are then pushed by calling the observer directly while the virtual
// clock moves only when told to.
class FrameObserver : public PipelineTest {
 protected:
  // A run with the manager's layer tagged.
  FloatingPipeline trackedPipeline(double duration = 900) {
    // The run must start before the controller is tracked, because a tag counts only in the run in
    // which it was set.
    ORNStartPipelineForDuration("session", duration);
    FloatingPipeline pipeline = makePipeline(newManager());
    ORNTrackPipeline(pipeline.controller.get());
    return pipeline;
  }

  // `fps` frames a second for `seconds` on `layer`, on the virtual clock.
  static void pushFrames(runtime::Object* layer, int fps, double seconds) {
    // Rounded instead of cut, because the product of a rate and a fraction of a second can land
    // just below a whole number.
    const int frames = static_cast<int>(std::lround(fps * seconds));
    for (int frame = 0; frame < frames; ++frame) {
      const media::SampleBuffer buffer = videoFrame(frame / static_cast<double>(fps));
      ORNObserveFrame(layer, &buffer);
      // The clock moves after the push, so the first frame arrives at elapsed time 0 and frame n
      // at n / fps.
      advance(1.0 / fps);
    }
  }
};

TEST_F(FrameObserver, ThirtyFramesASecondFor200SecondsGive6000FramesAnd12Samples) {
  const FloatingPipeline pipeline = trackedPipeline();
  pushFrames(pipeline.layer.get(), 30, 200);

  const ordered_json pipelineSnapshot = snapshot();
  EXPECT_EQ(pipelineSnapshot["framesEnqueued"], 6000U);
  const ordered_json& samples = pipelineSnapshot["frameSamples"];
  // With at least 2 seconds between samples, 12 samples are reached in well under a minute. The
  // limit on their number therefore ends the sampling here, not the 120-second detail window.
  ASSERT_EQ(samples.size(), 12U);
  EXPECT_NEAR(samples[0]["elapsed"].get<double>(), 0.0, 1e-9) << "the first frame is sampled";
  for (std::size_t index = 0; index < samples.size(); ++index) {
    EXPECT_LT(samples[index]["elapsed"].get<double>(), 120.0);
    if (index > 0) {
      // The small allowance covers the rounding that builds up when 1/30 of a second is added
      // again and again.
      EXPECT_GE(samples[index]["elapsed"].get<double>() - samples[index - 1]["elapsed"].get<double>(), 2.0 - 1e-9);
    }
  }
}

TEST_F(FrameObserver, CountsOnlyTheTaggedLayerOfTheCurrentRun) {
  const FloatingPipeline pipeline = trackedPipeline();
  const auto untagged = media::SampleBufferDisplayLayer::create();
  // Of these three pushes only the middle one counts: the first layer has no tag and the last is
  // null. The missing buffer does not matter for the count.
  ORNObserveFrame(untagged.get(), nullptr);
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  ORNObserveFrame(nullptr, nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);

  ORNStartPipelineForDuration("next", 900);
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 0U) << "a tag from an earlier run does not count";
  // Tracking the same controller again renews the layer's tag for the new run, and counting
  // resumes from 0.
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);

  ORNStopPipeline();
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  // A stopped run keeps its count readable, but the frame pushed after the stop is not added.
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);
}

TEST_F(FrameObserver, CountingGoesOnAfterTheDetailWindowUntilTheDeadline) {
  const FloatingPipeline pipeline = trackedPipeline(120);
  // In a run of 120 seconds a frame at 119 counts, and one at exactly 120 does not: the deadline
  // itself is already outside.
  advance(119);
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  advance(1);
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U) << "no frame counts at the deadline";

  const FloatingPipeline longer = trackedPipeline(900);
  // At 300 seconds the run of 900 is still live but the detail window is over, so the frame is
  // counted without a sample.
  advance(300);
  ORNObserveFrame(longer.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);
  EXPECT_EQ(snapshot()["frameSamples"].size(), 0U) << "no sample after the detail window";
}

// One kind of buffer and the fields its sample must hold. A field that does not apply is expected
// to be absent, not null. An empty optional stands for a frame pushed without a buffer.
struct BufferCase {
  const char* name;
  std::optional<media::SampleBuffer> buffer;
  ordered_json expected;  // the sample's keys beside elapsed, layerClass, stack and pixelBytesRead
};

class FrameSampleContents : public FrameObserver, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(FrameSampleContents, DescribeFormatAndTimingNeverPixels) {
  const FloatingPipeline pipeline = trackedPipeline();
  const auto& buffer = GetParam().buffer;
  // The parameter owns the buffer, so the pointer stays valid throughout the call; an empty
  // optional becomes a null pointer.
  ORNObserveFrame(pipeline.layer.get(), buffer ? &*buffer : nullptr);

  ordered_json sample = snapshot()["frameSamples"].at(0);
  EXPECT_EQ(sample["layerClass"], "AVSampleBufferDisplayLayer");
  // The probe's own image is among the callers the filter admits, with its build UUID.
  ASSERT_FALSE(sample["stack"].empty());
  EXPECT_EQ(sample["stack"][0]["image"], "Orrindel.so");
  EXPECT_TRUE(sample["stack"][0].contains("uuid"));
  EXPECT_LE(sample["stack"].size(), 12U);
  EXPECT_EQ(sample["pixelBytesRead"], false);
  // With the shared keys removed, the rest is compared as a whole, so an unexpected extra key
  // fails just like a missing one.
  for (const char* common : {"elapsed", "layerClass", "stack", "pixelBytesRead"}) sample.erase(common);
  EXPECT_EQ(sample, GetParam().expected);
}

// A numeric time becomes seconds, as 1501 / 1000 gives 1.501. Indefinite, infinite and invalid
// times leave the key out. Audio has a media type and subtype but no dimensions or pixel format,
// and a buffer with neither format nor numeric time adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Buffers, FrameSampleContents,
    ::testing::Values(
        BufferCase{"video",
                   media::makeVideoFrame({1280, 720}, media::kPixelFormat32BGRA, media::MediaTime::make(1501, 1000)),
                   {{"mediaType", 1986618469U},
                    {"mediaSubtype", media::kVideoCodecH264},
                    {"width", 1280},
                    {"height", 720},
                    {"pixelFormat", media::kPixelFormat32BGRA},
                    {"presentationSeconds", 1.501}}},
        BufferCase{"audio", media::makeAudioBuffer(media::MediaTime::make(3, 1)),
                   {{"mediaType", media::kMediaTypeAudio},
                    {"mediaSubtype", media::kAudioFormatLinearPCM},
                    {"presentationSeconds", 3.0}}},
        BufferCase{"indefinite",
                   media::makeVideoFrame({640, 360}, media::kPixelFormat420BiPlanarVideoRange, media::MediaTime::indefinite()),
                   {{"mediaType", 1986618469U},
                    {"mediaSubtype", media::kVideoCodecH264},
                    {"width", 640},
                    {"height", 360},
                    {"pixelFormat", media::kPixelFormat420BiPlanarVideoRange}}},
        BufferCase{"infinite", media::SampleBuffer{std::nullopt, std::nullopt, media::MediaTime::positiveInfinity()},
                   ordered_json::object()},
        BufferCase{"invalid", media::SampleBuffer{std::nullopt, std::nullopt, media::MediaTime::invalid()},
                   ordered_json::object()},
        BufferCase{"none", std::nullopt, ordered_json::object()}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

// A run that stops, or a new one that starts, while a frame sample is being built outside the
// lock: the loader's first lookup of the sample's stack walk is the moment. The sample is thrown
// away, in whichever run the snapshot shows, and the next run samples its own first frame.
struct RunChange {
  const char* name;
  void (*change)();
  std::uint64_t framesAfter;  // in the run the snapshot shows
};

class RunChangeWhileSampling : public FrameObserver, public ::testing::WithParamInterface<RunChange> {
 protected:
  void TearDown() override {
    // The test's locator refers to a local variable of the test body. An assertion that fails
    // there returns early, so the locator is also removed here before anything else can walk a
    // stack.
    kernel::resetAddressLocator();
    FrameObserver::TearDown();
  }
};

TEST_P(RunChangeWhileSampling, ThrowsTheSampleAway) {
  const FloatingPipeline pipeline = trackedPipeline();
  int lookups = 0;
  kernel::overrideAddressLocator([&lookups](std::uintptr_t) -> std::optional<kernel::ImageLocation> {
    // Only the first lookup changes the run; later ones just report that no image was found. The
    // change calls back into the pipeline on the same thread, so it would hang or fail if the
    // sample were built under a lock that is not recursive.
    if (lookups++ == 0) GetParam().change();
    return std::nullopt;
  });
  const media::SampleBuffer buffer = videoFrame(0);
  ORNObserveFrame(pipeline.layer.get(), &buffer);
  // Without a lookup the run would never have changed and the checks below would prove nothing.
  ASSERT_GT(lookups, 0) << "the stack walk asked the loader";

  ordered_json after = snapshot();
  EXPECT_EQ(after["frameSamples"], ordered_json::array());
  // The frame is counted before its sample is built. A stop therefore leaves the count at 1, while
  // a restart shows the new run, which has 0.
  EXPECT_EQ(after["framesEnqueued"], GetParam().framesAfter);

  // The normal locator returns before the next run, so its first sample is built without another
  // change of run.
  kernel::resetAddressLocator();
  ORNStartPipelineForDuration("next", 900);
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), &buffer);
  EXPECT_EQ(snapshot()["frameSamples"].size(), 1U) << "the next run samples its first frame";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RunChangeWhileSampling,
    ::testing::Values(RunChange{"Stop", [] { ORNStopPipeline(); }, 1},
                      RunChange{"Restart", [] { ORNStartPipelineForDuration("restarted", 900); }, 0}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(FrameObserver, CountersFollowTheFramesWithoutTheLock) {
  ordered_json counters = ORNPipelineCounters();
  // Before the first frame the age is null, not 0, so that it cannot be mistaken for a frame that
  // has just arrived.
  EXPECT_TRUE(counters["lastFrameAgeSeconds"].is_null());
  EXPECT_FALSE(counters["frameCounterActive"].get<bool>());

  const FloatingPipeline pipeline = trackedPipeline();
  counters = ORNPipelineCounters();
  EXPECT_TRUE(counters["lastFrameAgeSeconds"].is_null()) << "no frame yet";
  EXPECT_TRUE(counters["frameDetailActive"].get<bool>());

  ORNObserveFrame(pipeline.layer.get(), nullptr);
  advance(3);
  counters = ORNPipelineCounters();
  EXPECT_EQ(counters["framesEnqueued"], 1U);
  EXPECT_NEAR(counters["lastFrameAgeSeconds"].get<double>(), 3.0, 1e-6);

  // Together with the 3 seconds above this makes 123: past the detail window of 120 but well
  // before the deadline at 900, so the two flags now differ.
  advance(120);
  counters = ORNPipelineCounters();
  EXPECT_TRUE(counters["frameCounterActive"].get<bool>());
  EXPECT_FALSE(counters["frameDetailActive"].get<bool>());
  EXPECT_EQ(counters["renderedFPSMeasured"], false);
}

TEST_F(FrameObserver, SnapshotOfARunWithoutManagerIsEmptyButComplete) {
  ORNStartPipelineForDuration("session", 900);
  // The delegate is of another class than the manager, so tracking this controller leaves its
  // layer untagged and the frame below is not counted.
  const FloatingPipeline pipeline = makePipeline(runtime::make<runtime::Object>(otherDelegateClass()));
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  ORNStopPipeline();

  const ordered_json pipelineSnapshot = snapshot();
  EXPECT_EQ(pipelineSnapshot["active"], false);
  EXPECT_EQ(pipelineSnapshot["framesEnqueued"], 0U);
  // Empty parts keep their JSON type, an array or an object, so a reader need not handle missing
  // keys.
  EXPECT_EQ(pipelineSnapshot["frameSamples"], ordered_json::array());
  EXPECT_EQ(pipelineSnapshot["managerMetadata"], ordered_json::object());
  EXPECT_TRUE(pipelineSnapshot["channelCoverage"].contains("catalog"));
  EXPECT_EQ(pipelineSnapshot["interpretation"],
            "Frame enqueue count is not display FPS. Capture only layers associated with Runner.PiPFloatingManager.");
}

// Four rendering threads push frames while the main thread starts, stops and restarts runs: every
// count belongs to the run it was made in (run under the tsan preset as well).
TEST_F(FrameObserver, FramesFromSeveralThreadsAcrossRunsCountOnlyInTheirRun) {
  const FloatingPipeline pipeline = trackedPipeline();
  const auto untagged = media::SampleBufferDisplayLayer::create();
  std::atomic<bool> rendering{true};
  std::atomic<std::uint64_t> pushed{0};
  std::vector<std::thread> renderers;
  for (int thread = 0; thread < 4; ++thread) {
    // The index is captured by value because the loop goes on changing its variable while the
    // thread runs; the rest is shared by reference and must outlive the threads.
    renderers.emplace_back([&, thread] {
      const media::SampleBuffer buffer = videoFrame(thread);
      while (rendering.load()) {
        // Three threads push into the manager's layer and the fourth into an untagged one, whose
        // frames must never show up in a count.
        ORNObserveFrame(thread == 3 ? untagged.get() : pipeline.layer.get(), &buffer);
        if (thread != 3) pushed.fetch_add(1);  // frames on the manager's layer
      }
    });
  }
  // Waits for further pushes instead of a fixed time, so each phase is known to have had frames on
  // the manager's layer, however the threads are scheduled.
  const auto waitForFrames = [&pushed](std::uint64_t more) {
    const std::uint64_t target = pushed.load() + more;
    while (pushed.load() < target) std::this_thread::yield();
  };

  for (int round = 0; round < 20; ++round) {
    waitForFrames(200);
    ORNStopPipeline();
    // Read once the stop has returned. A frame that was under way during the stop must not raise
    // the count afterwards, which the 200 further pushes give it the chance to do.
    const std::uint64_t stopped = snapshot()["framesEnqueued"].get<std::uint64_t>();
    waitForFrames(200);
    EXPECT_EQ(snapshot()["framesEnqueued"], stopped) << "no frame counts after a stop";

    ORNStartPipelineForDuration("round", 900);
    waitForFrames(200);
    // The threads push into the layer all the time, but its tag is still that of the previous run.
    EXPECT_EQ(snapshot()["framesEnqueued"], 0U) << "the layer is not yet tagged for the new run";
    ORNTrackPipeline(pipeline.controller.get());
    waitForFrames(200);
    EXPECT_GT(snapshot()["framesEnqueued"].get<std::uint64_t>(), 0U);
  }
  rendering = false;
  // The threads use this function's locals, so they must end before those go away. Destroying a
  // thread that is still joinable would also end the process.
  for (auto& renderer : renderers) renderer.join();
  // The limit must hold even when several threads ask for a sample at the same time.
  EXPECT_LE(snapshot()["frameSamples"].size(), 12U);
}

}  // namespace
}  // namespace orn::pipeline::testing
