#pragma once
// A host's floating-view pipeline as the probe meets it: a picture-in-picture controller whose
// content source's display layer is driven by a playback delegate, on a fresh virtual device.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

#include "platform/media/media.h"
#include "platform/runtime/runtime.h"

namespace orn::pipeline::testing {

inline constexpr std::string_view kManagerClass = "Runner.PiPFloatingManager";
// The manager class declares 40 instance variables: the second has a 200-character name, the third
// no name and the fourth no encoding.
inline constexpr std::size_t kManagerIvars = 40;

runtime::Class* managerClass();
// A delegate of another class.
runtime::Class* otherDelegateClass();

struct FloatingPipeline {
  std::shared_ptr<media::SampleBufferDisplayLayer> layer;
  runtime::Id delegate;            // the content source's playback delegate (held weakly there)
  runtime::Id controllerDelegate;  // the controller's own delegate (held weakly there)
  runtime::Id source;
  runtime::Id controller;
};

// A controller over a sample-buffer content source with `delegate` as its playback delegate (none
// when null); `controllerDelegate`, when given, is the controller's own delegate.
FloatingPipeline makePipeline(runtime::Id delegate, runtime::Id controllerDelegate = nullptr);

// A video frame of 1280 × 720 BGRA at `seconds`.
media::SampleBuffer videoFrame(double seconds);

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static runtime::Id newManager() { return runtime::make<runtime::Object>(managerClass()); }
  // Seconds of awake virtual time.
  static void advance(double seconds);
  static nlohmann::ordered_json snapshot();
};

}  // namespace orn::pipeline::testing
