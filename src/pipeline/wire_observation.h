#pragma once
// Whether a binary-messenger crossing has anything to record now: a pipeline run is open (its
// boundary traffic) or an evidence run is (the wire shapes). Inline and private to the probe's
// image, so that the messenger's observing operations pass a message on after two loads when no
// measurement runs.

#include <atomic>

#include "evidence/evidence_store.h"
#include "pipeline/pipeline_state.h"

namespace orn::pipeline {

[[gnu::visibility("hidden")]] inline bool wireObservationOpen() noexcept {
  return pipelineRun().active.load(std::memory_order_relaxed) || evidence::evidenceRunOpen();
}

}  // namespace orn::pipeline
