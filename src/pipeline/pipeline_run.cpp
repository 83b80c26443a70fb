// Start and stop of a pipeline run, and the examination of controllers during one. Runs are not
// recorded yet: the tracker keeps the state it has at load, so no run is ever live and every
// read-out describes a tracker that was never started.

#include "pipeline/pipeline.h"

void ORNStartPipelineForDuration(std::string_view /*scope*/, double /*duration*/) {}

void ORNStopPipeline() {}

void ORNTrackPipeline(orn::runtime::Object* /*controller*/) {}
