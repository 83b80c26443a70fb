// The runtime lock with the state it guards, and the asset tags on images.

#include "evidence/runtime_evidence_state.h"

#include "common/never_destroyed.h"
#include "platform/foundation/foundation.h"

namespace orn::evidence {
namespace {

constexpr char kAssetTagKey = 0;  // its address is the key

}  // namespace

// Both live for the process: image factories and location deliveries run on host threads while it
// exits.
std::recursive_mutex& runtimeLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}

RuntimeEvidenceState& runtimeEvidenceState() {
  static NeverDestroyed<RuntimeEvidenceState> state;
  return *state;
}

std::optional<AssetTag> assetTagOf(const runtime::Object* image) {
  if (image == nullptr) return std::nullopt;
  const runtime::Id attached = image->associated(&kAssetTagKey);
  const auto* record = foundation::valueAs<foundation::Dictionary>(attached.get());
  if (record == nullptr) return std::nullopt;
  const auto* run = foundation::valueAs<foundation::Number>(record->objectForKey("run"));
  const auto* name = foundation::valueAs<foundation::String>(record->objectForKey("assetName"));
  if (run == nullptr || name == nullptr) return std::nullopt;
  return AssetTag{run->uint64Value(), name->utf8()};
}

void attachAssetTag(runtime::Object* image, const AssetTag& tag) {
  image->setAssociated(&kAssetTagKey, runtime::make<foundation::Dictionary>(std::vector<foundation::Dictionary::Entry>{
                                          {runtime::make<foundation::String>("run"), foundation::Number::of(tag.run)},
                                          {runtime::make<foundation::String>("assetName"),
                                           runtime::make<foundation::String>(tag.assetName)},
                                      }));
}

}  // namespace orn::evidence
