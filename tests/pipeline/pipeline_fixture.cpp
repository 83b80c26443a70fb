/*
 * Builds the picture-in-picture objects that the pipeline tests observe and gives each test a
 * clean virtual clock. A layer and a playback delegate go into a content source, the source into a
 * controller, and the caller gets all of them back together, so they stay alive as long as the
 * result. The classes are registered once per process and shared by the tests.
 */
#include "pipeline_fixture.h"

#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"

namespace orn::pipeline::testing {

runtime::Class* managerClass() {
  // The static initializer registers the class on the first call only; later calls return the same
  // pointer.
  static runtime::Class* cls = [] {
    std::vector<runtime::Ivar> ivars;
    for (std::size_t index = 0; index < kManagerIvars; ++index) {
      ivars.push_back({"_ivar" + std::to_string(index), index % 2 == 0 ? "d" : "@\"AVSampleBufferDisplayLayer\""});
    }
    // Three entries are deliberately irregular: a name of 200 characters, an empty name and an
    // empty type. Code that lists the variables has to cope with them.
    ivars[1].name = std::string(200, 'n');
    ivars[2].name.clear();
    ivars[3].types.clear();
    return runtime::registerClass(kManagerClass, runtime::rootClass(), "/test/Runner.app/Runner", std::move(ivars));
  }();
  return cls;
}

runtime::Class* otherDelegateClass() {
  static runtime::Class* cls =
      runtime::registerClass("Runner.MapPreviewDelegate", runtime::rootClass(), "/test/Runner.app/Runner", {{"_x", "d"}});
  return cls;
}

FloatingPipeline makePipeline(runtime::Id delegate, runtime::Id controllerDelegate) {
  using runtime::Object;
  using runtime::sel;
  using runtime::send;
  FloatingPipeline pipeline;
  pipeline.layer = media::SampleBufferDisplayLayer::create();
  pipeline.delegate = std::move(delegate);
  pipeline.source = media::PictureInPictureContentSource::alloc();
  // The initializers are called through message sends, as a host would do it, so methods replaced
  // at run time are reached too.
  EXPECT_NE(send<Object*(Object*, Object*)>(pipeline.source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"),
                                            pipeline.layer.get(), pipeline.delegate.get()),
            nullptr);
  pipeline.controller = media::PictureInPictureController::alloc();
  EXPECT_NE(send<Object*(Object*)>(pipeline.controller.get(), sel("initWithContentSource:"), pipeline.source.get()), nullptr);
  pipeline.controllerDelegate = std::move(controllerDelegate);
  // Without a controller delegate the setter is not called at all, not even with null.
  if (pipeline.controllerDelegate) {
    send<void(Object*)>(pipeline.controller.get(), sel("setDelegate:"), pipeline.controllerDelegate.get());
  }
  return pipeline;
}

media::SampleBuffer videoFrame(double seconds) {
  // Time is counted in 600ths of a second and any remainder is cut off: 0.5 seconds becomes 300 /
  // 600.
  return media::makeVideoFrame({1280, 720}, media::kPixelFormat32BGRA,
                               media::MediaTime::make(static_cast<std::int64_t>(seconds * 600), 600));
}

void PipelineTest::SetUp() { dispatch::resetForTesting(); }

void PipelineTest::TearDown() {
  ORNStopPipeline();
  dispatch::resetForTesting();
}

void PipelineTest::advance(double seconds) { dispatch::advanceVirtualTime(seconds); }

nlohmann::ordered_json PipelineTest::snapshot() { return ORNPipelineSnapshot(); }

}  // namespace orn::pipeline::testing
