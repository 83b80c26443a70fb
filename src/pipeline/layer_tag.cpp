// The layer generation tag: the run in which a display layer was found to belong to the
// floating-view manager, kept on the layer itself as an associated number.
//
// The frame path reads it for every frame. Only this file writes the tag, always under the
// pipeline lock, so the last few layers' tags are remembered in the pipeline state: a remembered
// layer is known by its address while a weak reference to it is alive (a live object's address
// cannot be reused), and its tag needs no association lookup.

#include "pipeline/pipeline_state.h"
#include "platform/foundation/number.h"

namespace orn::pipeline {
namespace {

constexpr char kLayerGenerationKey = 0;  // its address is the key

std::uint64_t readTag(runtime::Object* layer) {
  const runtime::Id tag = layer->associated(&kLayerGenerationKey);
  const auto* number = foundation::valueAs<foundation::Number>(tag.get());
  return number != nullptr ? number->uint64Value() : 0;
}

void remember(runtime::Object* layer, std::uint64_t generation) {
  PipelineState& state = pipelineState();
  for (RememberedTag& entry : state.rememberedTags) {
    if (entry.layer == layer) {
      entry = {layer, layer->weak(), generation};
      return;
    }
  }
  state.rememberedTags[state.nextRememberedTag] = {layer, layer->weak(), generation};
  state.nextRememberedTag = (state.nextRememberedTag + 1) % state.rememberedTags.size();
}

}  // namespace

std::uint64_t readLayerGeneration(runtime::Object* layer) {
  const std::uint64_t generation = readTag(layer);
  remember(layer, generation);
  return generation;
}

void setLayerGeneration(runtime::Object* layer, std::uint64_t generation) {
  std::lock_guard lock(pipelineLock());
  layer->setAssociated(&kLayerGenerationKey, generation == 0 ? nullptr : foundation::Number::of(generation));
  remember(layer, generation);
}

}  // namespace orn::pipeline
