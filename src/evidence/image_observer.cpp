// Image evidence: an image made from a named asset carries its asset name, so that a warning view
// can name the icon it shows. Only the name is kept, and only a plain file name; the image's
// content is never read.

#include <algorithm>
#include <mutex>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/runtime_evidence_state.h"
#include "model/host_call.h"
#include "platform/foundation/utf16.h"

using orn::runtime::Object;
using namespace orn::evidence;

namespace {

constexpr std::size_t kLongestName = 512;
constexpr std::size_t kLongestAssetName = 96;
constexpr std::string_view kAssetAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-@";

// The last path component of `name` when it is 1 to 96 characters of the asset alphabet.
std::optional<std::string_view> assetNameOf(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view asset = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (asset.empty() || asset.size() > kLongestAssetName) return std::nullopt;
  const bool plain = std::ranges::all_of(asset, [](char c) { return kAssetAlphabet.find(c) != std::string_view::npos; });
  return plain ? std::optional(asset) : std::nullopt;
}

}  // namespace

void ORNObserveImageFactory(Object* image, std::string_view name) {
  if (image == nullptr || !storeActive() || orn::foundation::utf16Length(name) > kLongestName) return;
  ORNGuardedHostCall(
      [&] {
        const auto tag = assetTagOf(image);
        if (tag && tag->run == ORNEvidenceGeneration()) return;
        const auto asset = assetNameOf(name);
        if (!asset) return;
        std::lock_guard lock(runtimeLock());
        const std::uint64_t generation = ORNEvidenceGeneration();
        if (generation == 0) return;
        const auto current = assetTagOf(image);
        const bool taggedThisRun = current && current->run == generation;
        RuntimeEvidenceState& state = runtimeEvidenceState();
        if (!taggedThisRun && state.assetNamesTagged >= kMaximumAssetTags) return;
        attachAssetTag(image, AssetTag{generation, std::string(*asset)});
        if (!taggedThisRun) ++state.assetNamesTagged;
      },
      [] {});
}
