// The warning-view scanner: finds the host's warning views when they lay out (their class's layout
// method is intercepted) and by a walk over the windows at the start of a measurement, and reads
// them on a one-second poll and shortly after layout, within 4 milliseconds of the main thread per
// scan and 64 nodes per view. What it reads (distances parsed from labels, image identities and
// sizes, attachment and visibility) goes to the UI evidence; no label text and no image byte is
// kept. Everything here runs on the main thread.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/runtime_evidence.h"
#include "evidence/runtime_evidence_state.h"
#include "evidence/value_description.h"
#include "model/guarded_getters.h"
#include "model/host_call.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

using nlohmann::ordered_json;
using orn::runtime::Object;
using namespace orn::evidence;
namespace foundation = orn::foundation;
namespace dispatch = orn::dispatch;

namespace {

constexpr std::string_view kWarningViewClass = "Runner.WarningAlertView";
constexpr std::string_view kLocationEngineClass = "HVLocationEngine.LocationEngine";
constexpr int kWarningPollSeconds = 1;
constexpr double kPollTolerance = 0.2;
constexpr int kMaximumViews = 8;
constexpr int kMaximumNodesPerView = 64;
constexpr int kSoftScanBudgetMilliseconds = 4;
constexpr double kScanBudgetSeconds = kSoftScanBudgetMilliseconds / 1000.0;
constexpr double kLayoutSampleMinimumIntervalSeconds = 0.25;
constexpr std::size_t kDiscoveryWindows = 8;
constexpr std::size_t kDiscoveryEntries = 256;
constexpr std::size_t kMostDistances = 4;
constexpr std::size_t kMostImages = 4;
constexpr std::size_t kLongestLabel = 32;
constexpr double kLargestDistanceMeters = 200000;
constexpr double kLeastVisibleAlpha = 0.01;
constexpr const char* kImageIdentityBasis = "per-run object ID, not a Halvora sign code or content hash";

// The scanner's state; main thread only.
struct Scanner {
  bool hooked = false;
  orn::runtime::Class* warningViewClass = nullptr;
  foundation::WeakSet rememberedViews;
  std::uint64_t rotation = 0;
  std::uint64_t uiScans = 0;
  std::uint64_t uiNodesRead = 0;
  double lastScanUptime = 0;
  bool scanScheduled = false;
  std::uint64_t scanSequence = 0;
  std::shared_ptr<dispatch::Timer> pollTimer;
};

Scanner& scanner() {
  static Scanner state;
  return state;
}

// A distance as warning labels write it: "350 m", "1,2 km", "1.25KM", with spaces around.
const foundation::RegularExpression& distancePattern() {
  static const foundation::RegularExpression pattern =
      *foundation::RegularExpression::compile("^\\s*([0-9]{1,5}(?:[.,][0-9]{1,3})?)\\s*(km|m)\\s*$",
                                              {.caseInsensitive = true});
  return pattern;
}

bool isKind(const Object* object, std::string_view className) {
  const orn::runtime::Class* cls = orn::runtime::lookUpClass(className);
  return cls != nullptr && orn::runtime::isKindOfClass(object, cls);
}

// The host's subviews of `view`, at most `room` of them: an array's own elements, or as many
// elements as there is room for read through the host's accessors (whatever count it reports).
std::vector<orn::runtime::Id> subviewsOf(Object* view, std::size_t room) {
  std::vector<orn::runtime::Id> found;
  Object* subviews = readGuardedObject(view, "subviews");
  if (subviews == nullptr || room == 0) return found;
  if (const auto* array = foundation::valueAs<foundation::Array>(subviews)) {
    for (const orn::runtime::Id& element : array->elements()) {
      if (found.size() == room) break;
      if (element) found.push_back(element);
    }
    return found;
  }
  const std::uint64_t count = readGuardedUnsigned(subviews, "count").value_or(0);
  for (std::uint64_t index = 0; index < count && index < room; ++index) {
    if (orn::runtime::Id element = orn::runtime::retain(readGuardedElement(subviews, index))) {
      found.push_back(std::move(element));
    }
  }
  return found;
}

// The meters a label's text gives, when it reads as one distance of 0 to 200 km.
std::optional<double> distanceOf(std::string_view text) {
  const std::size_t length = foundation::utf16Length(text);
  if (length < 1 || length > kLongestLabel) return std::nullopt;
  const auto match = distancePattern().firstMatch(text);
  if (!match || match->ranges.size() < 3 || !match->ranges[1] || !match->ranges[2]) return std::nullopt;
  std::string number = foundation::substringWithRange(text, *match->ranges[1]);
  std::ranges::replace(number, ',', '.');
  // Read whatever the host's locale says of decimal points.
  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc()) return std::nullopt;
  const std::string unit = foundation::lowercased(foundation::substringWithRange(text, *match->ranges[2]));
  const double meters = value * (unit == "km" ? 1000.0 : 1.0);
  if (!std::isfinite(meters) || meters < 0 || meters > kLargestDistanceMeters) return std::nullopt;
  return meters;
}

struct ViewReading {
  ordered_json distances = ordered_json::array();
  ordered_json images = ordered_json::array();
  std::uint64_t imageCount = 0;
  std::uint64_t unidentified = 0;
};

void readLabel(Object* label, ViewReading& reading) {
  if (reading.distances.size() >= kMostDistances) return;
  const auto text = readGuardedObjectResult(label, "text");
  const auto* string = text ? foundation::valueAs<foundation::String>(*text) : nullptr;
  if (string == nullptr) return;
  if (const auto meters = distanceOf(string->utf8())) reading.distances.push_back(*meters);
}

void readImageView(Object* imageView, ViewReading& reading) {
  if (reading.images.size() >= kMostImages) return;
  Object* image = readGuardedObject(imageView, "image");
  if (image != nullptr) ++reading.imageCount;
  const auto id = ORNEvidenceObject(image, "image");
  const auto size = readGuardedSize(image, "size");
  if (id && size && std::isfinite(size->width) && std::isfinite(size->height)) {
    ordered_json entry = {{"imageObjectID", *id}, {"widthPoints", size->width}, {"heightPoints", size->height}};
    if (const auto tag = assetTagOf(image); tag && tag->run == ORNEvidenceGeneration()) {
      entry["observedAssetName"] = tag->assetName;
    }
    reading.images.push_back(std::move(entry));
  } else if (image != nullptr) {
    ++reading.unidentified;
  }
}

bool isHiddenOrClear(Object* node) {
  return readGuardedBool(node, "isHidden").value_or(false) ||
         readGuardedDouble(node, "alpha").value_or(1.0) < kLeastVisibleAlpha;
}

// The content summary of one warning view, read breadth first until 64 nodes or the deadline.
ordered_json readView(Object* root, double deadline) {
  Scanner& state = scanner();
  std::vector<orn::runtime::Id> queue{orn::runtime::retain(root)};
  ViewReading reading;
  std::size_t index = 0;
  while (index < kMaximumNodesPerView && index < queue.size() && dispatch::uptimeSeconds() < deadline) {
    Object* node = queue[index].get();
    ++state.uiNodesRead;
    ++index;
    if (node != root && isHiddenOrClear(node)) continue;
    if (isKind(node, "UILabel")) readLabel(node, reading);
    if (isKind(node, "UIImageView")) readImageView(node, reading);
    for (orn::runtime::Id& subview : subviewsOf(node, kMaximumNodesPerView - queue.size())) {
      queue.push_back(std::move(subview));
    }
  }
  return ordered_json{
      {"class", ORNClassLabel(root)},
      {"attached", readGuardedObject(root, "window") != nullptr},
      {"hidden", readGuardedBool(root, "isHidden").value_or(false)},
      {"distancesMeters", std::move(reading.distances)},
      {"images", std::move(reading.images)},
      {"imageIdentityBasis", kImageIdentityBasis},
      {"imageCount", reading.imageCount},
      {"unidentifiedImages", reading.unidentified},
      {"scanTruncated", index < queue.size()},
      {"imageBytesRead", false},
  };
}

void stopPoll(Scanner& state) {
  if (state.pollTimer) state.pollTimer->invalidate();
  state.pollTimer.reset();
}

// Reads the remembered views, starting one further each time, within the scan's budget.
void scan() {
  Scanner& state = scanner();
  if (!storeActive()) {
    stopPoll(state);
    return;
  }
  state.lastScanUptime = dispatch::uptimeSeconds();
  if (!state.hooked) ORNRuntimeEvidenceInstall();
  ORNHookLocationDelegate(orn::runtime::lookUpClass(kLocationEngineClass));
  const double deadline = dispatch::uptimeSeconds() + kScanBudgetSeconds;
  const std::vector<orn::runtime::Id> views = state.rememberedViews.allObjects();
  for (std::size_t k = 0; k < views.size(); ++k) {
    if (dispatch::uptimeSeconds() >= deadline) break;
    Object* view = views[(state.rotation + k) % views.size()].get();
    const auto id = ORNEvidenceObject(view, "warning-view");
    if (!id) continue;
    ++state.uiScans;
    ORNEvidenceUI(id, readView(view, deadline));
  }
  ++state.rotation;
}

// After each layout pass of a warning view: remembers the view and asks for one scan, no sooner
// than 0.25 s after the last one began.
void observeLayout(Object* view) {
  Scanner& state = scanner();
  if (!dispatch::isMainThread() || !storeActive() || state.warningViewClass == nullptr ||
      !orn::runtime::isKindOfClass(view, state.warningViewClass)) {
    return;
  }
  if (state.rememberedViews.count() < kMaximumViews || state.rememberedViews.containsObject(view)) {
    state.rememberedViews.addObject(view);
  }
  if (state.scanScheduled || dispatch::uptimeSeconds() - state.lastScanUptime < kLayoutSampleMinimumIntervalSeconds) return;
  state.scanScheduled = true;
  const std::uint64_t sequence = ++state.scanSequence;
  const std::uint64_t generation = ORNEvidenceGeneration();
  dispatch::mainAsync([sequence, generation] {
    Scanner& current = scanner();
    if (current.scanSequence != sequence) return;
    current.scanScheduled = false;
    if (ORNEvidenceGeneration() == generation) ORNGuardedHostCall(scan, [] {});
  });
}

// Any object that lays out: the layout observer looks only at warning views.
void observeLayoutGuarded(Object* view) {
  ORNGuardedHostCall([view] { observeLayout(view); }, [] {});
}

// The windows of the connected window scenes, at most 8, and their views breadth first, offered
// to the layout observer within the scan's budget.
void discoverWarningViews() {
  std::vector<orn::runtime::Id> entries;
  Object* scenes = readGuardedObject(hostSharedApplication(), "connectedScenes");
  if (const auto* list = foundation::valueAs<foundation::Array>(scenes)) {
    for (const orn::runtime::Id& scene : list->elements()) {
      if (!isKind(scene.get(), "UIWindowScene")) continue;
      const auto* windows = foundation::valueAs<foundation::Array>(readGuardedObject(scene.get(), "windows"));
      if (windows == nullptr) continue;
      for (const orn::runtime::Id& window : windows->elements()) {
        if (entries.size() < kDiscoveryWindows && window) entries.push_back(window);
      }
    }
  }
  const double deadline = dispatch::uptimeSeconds() + kScanBudgetSeconds;
  for (std::size_t taken = 0; taken < entries.size() && taken < kDiscoveryEntries && dispatch::uptimeSeconds() < deadline;
       ++taken) {
    Object* entry = entries[taken].get();
    observeLayoutGuarded(entry);
    for (orn::runtime::Id& subview : subviewsOf(entry, kDiscoveryEntries - entries.size())) entries.push_back(std::move(subview));
  }
}

}  // namespace

void ORNRuntimeEvidenceInstall() {
  if (!dispatch::isMainThread()) return;
  Scanner& state = scanner();
  if (state.hooked) return;
  orn::runtime::Class* cls = orn::runtime::lookUpClass(kWarningViewClass);
  const orn::runtime::Class* views = orn::runtime::lookUpClass("UIView");
  if (cls == nullptr || views == nullptr || !cls->isSubclassOf(views)) return;
  const orn::runtime::SEL layout = orn::runtime::sel("layoutSubviews");
  const orn::runtime::Method* method = cls->findMethod(layout);
  if (method == nullptr) return;
  const auto signature = orn::runtime::parseMethodSignature(method->types());
  if (!signature || signature->numberOfArguments() != 2 || signature->returnType.encoding != "v") return;
  // Defined on the class itself, so that the interception leaves the platform's views alone.
  cls->addMethod(layout, method->implementation(), method->types());
  auto saved = std::make_shared<orn::runtime::IMP>();
  auto replacement = orn::runtime::ClosureImplementation::make<void()>([saved](Object* self, orn::runtime::SEL cmd) {
    orn::runtime::callImp<void()>(*saved, self, cmd);
    observeLayoutGuarded(self);
  });
  if (!replacement || !orn::runtime::hookMessage(cls, layout, replacement.get(), saved.get())) return;
  replacement.release();  // an installed interception stays for the life of the process
  state.warningViewClass = cls;
  state.hooked = true;
}

void ORNRuntimeEvidenceBegin() {
  ORNRuntimeEvidenceInstall();
  Scanner& state = scanner();
  state.rotation = 0;
  state.uiNodesRead = 0;
  state.uiScans = 0;
  state.lastScanUptime = 0;
  state.scanScheduled = false;
  ++state.scanSequence;
  {
    std::lock_guard lock(runtimeLock());
    runtimeEvidenceState().assetNamesTagged = 0;
  }
  state.rememberedViews.removeAllObjects();
  ORNObserveSleepSnapshot(hostSharedApplication(), "isIdleTimerDisabled");
  ORNGuardedHostCall(discoverWarningViews, [] {});
  stopPoll(state);
  state.pollTimer = dispatch::scheduleRepeatingTimer(kWarningPollSeconds, kPollTolerance,
                                                     [] { ORNGuardedHostCall(scan, [] {}); });
  ORNGuardedHostCall(scan, [] {});
}

void ORNRuntimeEvidenceEnd() {
  Scanner& state = scanner();
  ++state.scanSequence;
  state.scanScheduled = false;
  stopPoll(state);
  state.rememberedViews.removeAllObjects();
}

ordered_json ORNRuntimeEvidenceDiagnostics() {
  ordered_json classes = ordered_json::array();
  std::uint64_t tagged = 0;
  {
    std::lock_guard lock(runtimeLock());
    const RuntimeEvidenceState& shared = runtimeEvidenceState();
    for (const std::string& name : shared.locationDelegateClasses) classes.push_back(name);
    tagged = shared.assetNamesTagged;
  }
  const Scanner& state = scanner();
  return ordered_json{
      {"warningClassHooked", state.hooked},
      {"retainedWarningViews", std::uint64_t{state.rememberedViews.count()}},
      {"uiScans", state.uiScans},
      {"uiNodesRead", state.uiNodesRead},
      {"gpsDelegateClasses", std::move(classes)},
      {"warningPollSeconds", kWarningPollSeconds},
      {"maximumViews", kMaximumViews},
      {"maximumNodesPerView", kMaximumNodesPerView},
      {"softScanBudgetMilliseconds", kSoftScanBudgetMilliseconds},
      {"layoutSampleMinimumIntervalSeconds", kLayoutSampleMinimumIntervalSeconds},
      {"gpsStartedByProbe", false},
      {"flagsChangedByProbe", false},
      {"imageBytesRead", false},
      {"assetNamesTagged", tagged},
  };
}
