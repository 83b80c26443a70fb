// Runs of the pipeline tracker: their window and generation, the guarded getter, and what
// examining a picture-in-picture controller finds out about the floating-view manager.

#include <cmath>
#include <limits>
#include <string>

#include "pipeline/pipeline.h"
#include "pipeline_fixture.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"

namespace orn::pipeline::testing {
namespace {

using runtime::Object;
using runtime::SEL;

struct DurationCase {
  double requested;
  double runsFor;
};

class PipelineDuration : public PipelineTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(PipelineDuration, RunIsLiveUntilItsNormalisedDeadline) {
  ORNStartPipelineForDuration("session", GetParam().requested);
  const std::uint64_t generation = ORNCurrentPipelineGeneration();
  EXPECT_NE(generation, 0U);
  advance(GetParam().runsFor - 0.5);
  EXPECT_EQ(ORNCurrentPipelineGeneration(), generation);
  advance(0.5);
  EXPECT_EQ(ORNCurrentPipelineGeneration(), 0U) << "the deadline ends the run without a stop";
  EXPECT_FALSE(snapshot()["active"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Durations, PipelineDuration,
                         ::testing::Values(DurationCase{120, 120}, DurationCase{900, 900}, DurationCase{1800, 1800},
                                           DurationCase{3600, 3600}, DurationCase{600, 1800}, DurationCase{0, 1800},
                                           DurationCase{-120, 1800},
                                           DurationCase{std::numeric_limits<double>::quiet_NaN(), 1800}));

TEST_F(PipelineTest, StartWithoutDurationRunsForTwoMinutes) {
  ORNStartPipeline("session");
  advance(119.9);
  EXPECT_NE(ORNCurrentPipelineGeneration(), 0U);
  advance(0.1);
  EXPECT_EQ(ORNCurrentPipelineGeneration(), 0U);
}

TEST_F(PipelineTest, EachStartBeginsANewGenerationAndStopEndsTheRun) {
  ORNStartPipelineForDuration("first", 900);
  const std::uint64_t first = ORNCurrentPipelineGeneration();
  ORNStartPipelineForDuration("second", 900);
  EXPECT_EQ(ORNCurrentPipelineGeneration(), first + 1);
  ORNStopPipeline();
  EXPECT_EQ(ORNCurrentPipelineGeneration(), 0U);
  EXPECT_FALSE(snapshot()["active"].get<bool>());
}

TEST_F(PipelineTest, UnusableTimebaseNeverLetsARunBeLive) {
  dispatch::setTimebase({1, 0});
  EXPECT_EQ(ORNPipelineNow(), std::numeric_limits<double>::infinity());
  ORNStartPipelineForDuration("session", 900);
  EXPECT_EQ(ORNCurrentPipelineGeneration(), 0U);
  const FloatingPipeline pipeline = makePipeline(newManager());
  ORNTrackPipeline(pipeline.controller.get());
  EXPECT_TRUE(snapshot()["managerMetadata"].empty());
}

// --- ORNTrackPipeline -------------------------------------------------------------------------

TEST_F(PipelineTest, ManagerMetadataNamesAtMost32DeclaredIvarsOncePerRun) {
  ORNStartPipelineForDuration("session", 900);
  const FloatingPipeline pipeline = makePipeline(newManager());
  for (int examined = 0; examined < 3; ++examined) ORNTrackPipeline(pipeline.controller.get());

  const auto metadata = snapshot()["managerMetadata"];
  ASSERT_EQ(metadata.size(), 1U);
  const auto& record = metadata[std::string(kManagerClass)];
  EXPECT_EQ(record["class"], kManagerClass);
  EXPECT_EQ(record["valuesRead"], false);
  const auto& ivars = record["ivarMetadata"];
  ASSERT_EQ(ivars.size(), 32U);
  EXPECT_EQ(ivars[0], (nlohmann::ordered_json{{"name", "_ivar0"}, {"encoding", "d"}}));
  EXPECT_EQ(ivars[1]["name"], std::string(160, 'n'));
  EXPECT_EQ(ivars[2]["name"], "_ivar4") << "ivars without a name or an encoding are skipped";
  EXPECT_EQ(ivars[31]["name"], "_ivar33");
}

TEST_F(PipelineTest, ManagerMetadataIsTakenOnlyInTheFirst120Seconds) {
  ORNStartPipelineForDuration("session", 900);
  const FloatingPipeline pipeline = makePipeline(newManager());
  advance(120);
  ORNTrackPipeline(pipeline.controller.get());
  EXPECT_TRUE(snapshot()["managerMetadata"].empty());

  ORNStartPipelineForDuration("next", 900);
  ORNTrackPipeline(pipeline.controller.get());
  EXPECT_EQ(snapshot()["managerMetadata"].size(), 1U) << "a new run records the manager again";
}

TEST_F(PipelineTest, NothingIsExaminedOutsideALiveRun) {
  const FloatingPipeline pipeline = makePipeline(newManager());
  ORNTrackPipeline(pipeline.controller.get());
  ORNStartPipelineForDuration("session", 900);
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 0U) << "a layer examined before the run is not tagged";
  EXPECT_TRUE(snapshot()["managerMetadata"].empty());
}

TEST_F(PipelineTest, ControllerDelegateStandsInForAMissingPlaybackDelegate) {
  ORNStartPipelineForDuration("session", 900);
  FloatingPipeline pipeline = makePipeline(runtime::make<Object>(otherDelegateClass()), newManager());
  pipeline.delegate.reset();  // the source's playback delegate is gone
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), nullptr);
  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);
  EXPECT_TRUE(snapshot()["managerMetadata"].contains(std::string(kManagerClass)));
}

TEST_F(PipelineTest, LayerThatStopsBelongingToTheManagerLosesItsTag) {
  ORNStartPipelineForDuration("session", 900);
  FloatingPipeline pipeline = makePipeline(newManager());
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), nullptr);

  // The same layer, now driven by another class's delegate.
  pipeline.delegate = runtime::make<Object>(otherDelegateClass());
  const runtime::Id source = media::PictureInPictureContentSource::alloc();
  runtime::send<Object*(Object*, Object*)>(source.get(), runtime::sel("initWithSampleBufferDisplayLayer:playbackDelegate:"),
                                           pipeline.layer.get(), pipeline.delegate.get());
  runtime::send<void(Object*)>(pipeline.controller.get(), runtime::sel("setContentSource:"), source.get());
  ORNTrackPipeline(pipeline.controller.get());
  ORNObserveFrame(pipeline.layer.get(), nullptr);

  EXPECT_EQ(snapshot()["framesEnqueued"], 1U);
}

TEST_F(PipelineTest, ControllerOfAnotherShapeIsExaminedWithoutHarm) {
  ORNStartPipelineForDuration("session", 900);
  const runtime::Id stranger = runtime::make<Object>(runtime::rootClass());
  ORNTrackPipeline(stranger.get());
  ORNTrackPipeline(nullptr);
  EXPECT_TRUE(snapshot()["managerMetadata"].empty());
}

}  // namespace
}  // namespace orn::pipeline::testing
