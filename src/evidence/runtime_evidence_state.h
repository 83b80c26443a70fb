#pragma once
// The runtime evidence's own state beside the store: the runtime lock and what it guards (the
// location-delegate classes whose delivery is observed, the asset tags attached in the run), and
// the asset tag that images carry.
//
// Rules: the runtime lock is never held while the evidence lock is taken; the location-delegate
// classes last for the process, the asset-tag count is reset at every begin of the scanning.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/runtime/object.h"

namespace orn::evidence {

inline constexpr std::size_t kMaximumLocationDelegateClasses = 8;
inline constexpr std::uint64_t kMaximumAssetTags = 128;

struct RuntimeEvidenceState {
  std::set<std::string> locationDelegateClasses;  // hooked for the process
  std::uint64_t assetNamesTagged = 0;             // new asset tags in this run
};

// The runtime lock, re-entrant, and the state it guards.
std::recursive_mutex& runtimeLock();
RuntimeEvidenceState& runtimeEvidenceState();

// The asset tag attached to an image: the evidence generation it was attached in and the asset's
// file name.
struct AssetTag {
  std::uint64_t run = 0;
  std::string assetName;
};

std::optional<AssetTag> assetTagOf(const runtime::Object* image);
// Replaces the image's asset tag; it lives as long as the image.
void attachAssetTag(runtime::Object* image, const AssetTag& tag);

}  // namespace orn::evidence
