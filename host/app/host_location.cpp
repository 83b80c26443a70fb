/*
 * Requests to the location manager go out as message sends, and the current delegate is kept alive
 * here. The first start creates the manager and installs an Engine through replaceDelegate; the
 * delegate calls refuse until then, and stopUpdating refuses unless updates run. A refusal comes
 * back as text, success as an empty optional.
 */
#include "app/host_location.h"

#include "app/runner_classes.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::sel;
using runtime::send;

const std::string kNoManager = "the host has no location manager yet: location was never started";

runtime::Class* classFor(HostLocation::Delegate kind) {
  const LocationEngineClasses& classes = runnerClasses().locationEngines;
  return kind == HostLocation::Delegate::Engine ? classes.engine : classes.routeEngine;
}

}  // namespace

void HostLocation::startUpdating(std::optional<bool> backgroundAllowed, std::optional<bool> pausesAutomatically) {
  // The delegate is set before any setting or start request goes out, so it is in place when
  // updates begin.
  if (!manager_) {
    manager_ = location::LocationManager::create();
    replaceDelegate(Delegate::Engine);
  }
  if (backgroundAllowed) send<void(bool)>(manager_.get(), sel("setAllowsBackgroundLocationUpdates:"), *backgroundAllowed);
  if (pausesAutomatically) {
    send<void(bool)>(manager_.get(), sel("setPausesLocationUpdatesAutomatically:"), *pausesAutomatically);
  }
  send<void()>(manager_.get(), sel("startUpdatingLocation"));
  updating_ = true;
}

std::optional<std::string> HostLocation::stopUpdating() {
  if (!updating_) return "the host's location manager is not updating";
  send<void()>(manager_.get(), sel("stopUpdatingLocation"));
  updating_ = false;
  return std::nullopt;
}

std::optional<std::string> HostLocation::replaceDelegate(Delegate kind) {
  if (!manager_) return kNoManager;
  runtime::Id delegate = LocationEngine::create(classFor(kind), counts_);
  // The manager must switch before delegate_ is assigned: the assignment releases the old engine,
  // which the manager would otherwise still have as its delegate.
  send<void(Object*)>(manager_.get(), sel("setDelegate:"), delegate.get());
  delegate_ = std::move(delegate);
  return std::nullopt;
}

std::optional<std::string> HostLocation::releaseDelegate() {
  if (!manager_) return kNoManager;
  if (!delegate_) return "the host holds no delegate of its location manager";
  delegate_.reset();
  return std::nullopt;
}

}  // namespace orn::host
