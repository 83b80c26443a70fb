// The layer generation tag: the run in which a display layer was found to belong to the
// floating-view manager, kept on the layer itself as an associated number.
//
// The frame path reads it for every frame. Only this file writes the tag, always under the
// pipeline lock, so the last few layers' tags are remembered here: a remembered layer is known by
// its address while a weak reference to it is alive (a live object's address cannot be reused),
// and its tag needs no association lookup.

#include <array>

#include "common/never_destroyed.h"
#include "pipeline/pipeline_state.h"
#include "platform/foundation/number.h"

namespace orn::pipeline {
namespace {

constexpr char kLayerGenerationKey = 0;  // its address is the key

struct RememberedTag {
  const runtime::Object* layer = nullptr;
  runtime::WeakId alive;
  std::uint64_t generation = 0;
};

// Guarded by the pipeline lock. Lives for the process, as the frame path that reads it does.
struct RememberedTags {
  std::array<RememberedTag, 4> entries;
  std::size_t nextSlot = 0;
};

RememberedTags& rememberedTags() {
  static NeverDestroyed<RememberedTags> tags;
  return *tags;
}

std::uint64_t readTag(runtime::Object* layer) {
  const runtime::Id tag = layer->associated(&kLayerGenerationKey);
  const auto* number = foundation::valueAs<foundation::Number>(tag.get());
  return number != nullptr ? number->uint64Value() : 0;
}

void remember(runtime::Object* layer, std::uint64_t generation) {
  RememberedTags& tags = rememberedTags();
  for (RememberedTag& entry : tags.entries) {
    if (entry.layer == layer) {
      entry = {layer, layer->weak(), generation};
      return;
    }
  }
  tags.entries[tags.nextSlot] = {layer, layer->weak(), generation};
  tags.nextSlot = (tags.nextSlot + 1) % tags.entries.size();
}

}  // namespace

std::uint64_t layerGeneration(runtime::Object* layer) {
  for (const RememberedTag& entry : rememberedTags().entries) {
    if (entry.layer == layer && !entry.alive.expired()) return entry.generation;
  }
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
