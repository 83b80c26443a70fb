/*
 * Creates the process's one probe object under a registered runtime class, and answers small
 * questions about its stored lists, the host application and permitted durations. The first use of
 * the singleton triggers class registration, and installation goes through that same path. The
 * class is cached after one attempt, so later calls reuse its outcome.
 */
#include "session/probe.h"

#include <dlfcn.h>

#include <mutex>

#include "common/never_destroyed.h"
#include "model/guarded_getters.h"
#include "platform/runtime/runtime.h"
#include "session/session_internal.h"

// Declared in the header but defined here, so code elsewhere can't construct one, while make can
// still reach the public constructor.
struct ORNProbe::Token {
  explicit Token() = default;
};

namespace {

// The probe's image: the library that holds this code.
std::string probeImagePath() {
  // Looks up the image containing this very function; a failed lookup gives an empty path.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&probeImagePath), &info) != 0 && info.dli_fname) return info.dli_fname;
  return {};
}

orn::runtime::Class* probeClass() {
  static orn::runtime::Class* cls = [] {
    using orn::runtime::Ivar;
    // Names and type encodings that mirror the C++ fields by hand: run_, a 64-bit unsigned
    // integer, appears as "Q". A field whose type changes needs the same change here.
    std::vector<Ivar> ivars = {
        {"_button", "@\"UIButton\""},       {"_timer", "@\"NSTimer\""},
        {"_window", "{Window=dddB}"},      {"_running", "B"},
        {"_saving", "B"},                  {"_run", "Q"},
        {"_treeCount", "Q"},               {"_session", "@\"NSString\""},
        {"_phaseKey", "@\"NSString\""},    {"_events", "@\"NSMutableArray\""},
        {"_samples", "@\"NSMutableArray\""}, {"_trees", "@\"NSMutableArray\""},
        {"_inventory", "@\"NSArray\""},    {"_started", "d"},
        {"_wallStarted", "d"},             {"_previousCPU", "d"},
        {"_previousTime", "d"},            {"_previousCadence", "d"},
        {"_duration", "d"},                {"_previousPhase", "i"},
        {"_phaseRevision", "Q"},           {"_previousPhaseRevision", "Q"},
        {"_previousLockRevision", "Q"},    {"_previousProtectedData", "@\"NSNumber\""},
        {"_gapSampleAt", "d"},
    };
    auto* registered = orn::runtime::registerClass("ORNProbe", orn::runtime::rootClass(), probeImagePath(), std::move(ivars));
    // If registration gives nothing, a class already known under this name is used; if that is
    // missing too, null is what stays cached.
    return registered ? registered : orn::runtime::lookUpClass("ORNProbe");
  }();
  return cls;
}

}  // namespace

ORNProbe::ORNProbe(const Token&) : Object(probeClass()), lists_(std::make_unique<Lists>()) {}

// Defined here because destroying the unique_ptr needs the complete Lists type, which the header
// only declares.
ORNProbe::~ORNProbe() = default;

ORNProbe& ORNProbe::shared() {
  // Never released, so that nothing at process exit can outlive it.
  static const orn::NeverDestroyed<std::shared_ptr<ORNProbe>> instance(orn::runtime::make<ORNProbe>(Token{}));
  return **instance;
}

// These accessors return references to the live lists, not copies, so their contents change when
// another measurement starts.
const nlohmann::ordered_json& ORNProbe::events() const noexcept { return lists_->events; }
const nlohmann::ordered_json& ORNProbe::samples() const noexcept { return lists_->samples; }
const nlohmann::ordered_json& ORNProbe::trees() const noexcept { return lists_->trees; }
const nlohmann::ordered_json& ORNProbe::inventory() const noexcept { return lists_->inventory; }

void ORNInstall() { ORNProbe::shared().install(); }

namespace orn::session {

long long applicationState() {
  static const runtime::SEL selector = runtime::sel("applicationState");
  return runtime::send<long long()>(hostSharedApplication(), selector);
}

bool protectedDataAvailable() {
  static const runtime::SEL selector = runtime::sel("isProtectedDataAvailable");
  return runtime::send<bool()>(hostSharedApplication(), selector);
}

double validatedDuration(double duration) noexcept {
  // Matches exactly: 120 is kept, while 600 or NaN falls through to the default. Validating a
  // result again leaves it unchanged, so repeated calls do no harm.
  for (double allowed : {900.0, 120.0, 1800.0, 3600.0}) {
    if (duration == allowed) return duration;
  }
  return kDefaultDuration;
}

}  // namespace orn::session
