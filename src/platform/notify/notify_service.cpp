/*
 * Simulates the system's notification service with one process-wide set of tables guarded by a
 * single mutex. registerDispatch() ties a token to a name and handler, postState() stores the
 * name's state and queues a handler call per matching registration, and getState() goes from token
 * to name to state. Handlers run later from the main queue, outside the mutex, so they can call
 * these functions.
 */
#include "platform/notify/notify_service.h"

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/main_queue.h"

namespace orn::notify {
namespace {

struct Registration {
  std::string name;
  // Shared with queued deliveries, so cancelling does not destroy a handler that is still due to
  // run.
  std::shared_ptr<const NotifyHandler> handler;
};

struct Service {
  std::mutex mutex;
  // Counts up without reusing values, so a cancelled token cannot come to mean a newer
  // registration.
  NotifyToken nextToken = 0;
  std::map<NotifyToken, Registration> registrations;  // in token order, so deliveries go in registration order
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::uint64_t, std::less<>> states;
  std::map<std::string, NotifyStatus, std::less<>> registrationFailures;
  std::map<std::string, NotifyStatus, std::less<>> queryFailures;
};

Service& service() {
  static Service instance;
  return instance;
}

// Takes no lock: its callers hold the mutex already.
template <class Map>
NotifyStatus failureFor(const Map& failures, std::string_view name) {
  const auto found = failures.find(name);
  return found == failures.end() ? NotifyStatus::Ok : found->second;
}

template <class Map>
void setFailure(Map& failures, std::string_view name, NotifyStatus status) {
  Service& shared = service();
  std::lock_guard lock(shared.mutex);
  // Ok is stored as absence, which failureFor() reads back as Ok.
  if (status == NotifyStatus::Ok) {
    if (const auto found = failures.find(name); found != failures.end()) failures.erase(found);
  } else {
    failures.insert_or_assign(std::string(name), status);
  }
}

}  // namespace

NotifyRegistration registerDispatch(std::string_view name, NotifyHandler handler) {
  constexpr NotifyToken kNoToken = -1;
  if (name.empty()) return {NotifyStatus::InvalidName, kNoToken};
  if (!handler) return {NotifyStatus::InvalidRequest, kNoToken};
  Service& shared = service();
  std::lock_guard lock(shared.mutex);
  // Checked before a token is drawn, so a refused registration uses none up.
  if (const NotifyStatus failure = failureFor(shared.registrationFailures, name); failure != NotifyStatus::Ok) {
    return {failure, kNoToken};
  }
  // Stops before the increment could overflow: the last token given out is 2147483646.
  if (shared.nextToken == std::numeric_limits<NotifyToken>::max()) return {NotifyStatus::Failed, kNoToken};
  const NotifyToken token = shared.nextToken++;
  shared.registrations.emplace(token,
                               Registration{std::string(name), std::make_shared<const NotifyHandler>(std::move(handler))});
  return {NotifyStatus::Ok, token};
}

NotifyStateReading getState(NotifyToken token) {
  Service& shared = service();
  std::lock_guard lock(shared.mutex);
  const auto registration = shared.registrations.find(token);
  if (registration == shared.registrations.end()) return {NotifyStatus::InvalidToken, 0};
  const std::string& name = registration->second.name;
  if (const NotifyStatus failure = failureFor(shared.queryFailures, name); failure != NotifyStatus::Ok) {
    return {failure, 0};
  }
  const auto state = shared.states.find(name);
  // A name that has had no post reads 0 with status Ok.
  return {NotifyStatus::Ok, state == shared.states.end() ? 0 : state->second};
}

NotifyStatus cancel(NotifyToken token) {
  Service& shared = service();
  std::lock_guard lock(shared.mutex);
  return shared.registrations.erase(token) == 1 ? NotifyStatus::Ok : NotifyStatus::InvalidToken;
}

NotifyStatus postState(std::string_view name, std::uint64_t state) {
  if (name.empty()) return NotifyStatus::InvalidName;
  Service& shared = service();
  // Deliveries are queued under the lock, so posts from different threads reach every client in
  // the same order as their states were set.
  std::lock_guard lock(shared.mutex);
  // Stored even with no registrations, so a client registering later reads it.
  shared.states.insert_or_assign(std::string(name), state);
  for (const auto& [token, registration] : shared.registrations) {
    if (registration.name != name) continue;
    // Carries the token, not the state. After posts of 5 and then 7 before the main queue runs,
    // the handler is called twice and getState() gives 7 both times.
    dispatch::mainAsync([handler = registration.handler, token = token] { (*handler)(token); });
  }
  return NotifyStatus::Ok;
}

void failRegistrations(std::string_view name, NotifyStatus status) {
  // Just a reference to the map is taken here; setFailure() locks before reading or changing it.
  setFailure(service().registrationFailures, name, status);
}

void failStateQueries(std::string_view name, NotifyStatus status) { setFailure(service().queryFailures, name, status); }

void resetServiceForTesting() {
  Service& shared = service();
  std::lock_guard lock(shared.mutex);
  shared.registrations.clear();
  shared.states.clear();
  shared.registrationFailures.clear();
  shared.queryFailures.clear();
}

}  // namespace orn::notify
