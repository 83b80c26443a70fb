// Lock observation: the exported entry points, and the start and stop of the registrations.

#include "lock/lock_probe.h"

#include "lock/lock_internal.h"
#include "lock/signal_record.h"
#include "platform/runtime/assertion.h"

namespace orn::lock {

LockProbe& LockProbe::shared() {
  static LockProbe probe;
  return probe;
}

void LockProbe::assertMainThread() {
  runtime::assertMainThread("Lock observation is main-thread owned", "LockProbe");
}

// Raising the generation makes deliver refuse callbacks that were queued under the old one, even
// after a restart has set active_ again. Calling this when nothing is registered cancels nothing,
// because every token is then -1; 0 counts as a real token.
void LockProbe::stop() {
  assertMainThread();
  active_ = false;
  ++generation_;
  handler_ = nullptr;
  for (notify::NotifyToken& token : tokens_) {
    if (token >= 0) notify::cancel(token);
    token = -1;
  }
}

// stop must come first: it checks the thread, cancels old tokens and clears handler_, so the new
// handler is stored only afterwards. The new registrations then capture the generation it has just
// raised.
void LockProbe::start(LockHandler handler) {
  stop();
  records_ = nlohmann::ordered_json::array();
  signals_ = 0;
  active_ = true;
  handler_ = std::move(handler);
  for (std::size_t index = 0; index < kWatchedNotifications.size(); ++index) watch(index);
}

void LockProbe::watch(std::size_t index) {
  const std::string_view name = kWatchedNotifications[index];
  // The push lands at `index` only because start empties records_ and calls watch in ascending
  // order.
  records_.push_back(registrationRecord(name, kNoRegistration));
  const notify::NotifyRegistration registration =
      notify::registerDispatch(name, [index, generation = generation_](notify::NotifyToken token) {
        shared().deliver(index, token, generation);
      });
  // The token must be stored before the read below, which queries through it; -1 makes that read
  // report kNoRegistration.
  tokens_[index] = registration.status == notify::NotifyStatus::Ok ? registration.token : -1;
  records_[index] = registrationRecord(name, registration.status);
  // This first poll sets the baseline for later ones and does not count as a signal, since the
  // fresh record has no "rawState" yet.
  read(index, false);
}

}  // namespace orn::lock

void ORNLockStart(std::function<void(std::string_view, const nlohmann::ordered_json&)> handler) {
  orn::lock::LockProbe::shared().start(std::move(handler));
}

void ORNLockStop() { orn::lock::LockProbe::shared().stop(); }

nlohmann::ordered_json ORNLockSnapshot() { return orn::lock::LockProbe::shared().snapshot(); }
