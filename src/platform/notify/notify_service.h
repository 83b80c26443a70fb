#pragma once
// The operating system's notification service (the phone's notify(3)), distinct from the in-process
// notification centre: system-wide named notifications, each name with one 64-bit state word.
//
// A client registers a name and gets a 32-bit token; every post of that name then calls the
// client's handler with the token, asynchronously on the main queue. The client reads the name's
// state through its token and cancels the token when done. A delivery that was already queued on
// the main queue when its token was cancelled still runs, as on the phone: the client has to
// recognise a token it no longer holds. Posts are not coalesced here; on the phone they may be.
//
// The system side (here the simulated device) posts a name together with its new state.
// A registration or a state query can be made to fail for a name, as the phone's service
// sometimes refuses. Every function is safe from any thread.

#include <cstdint>
#include <functional>
#include <string_view>

namespace orn::notify {

// The service's statuses, with the phone's values.
enum class NotifyStatus : std::uint32_t {
  Ok = 0,
  InvalidName = 1,
  InvalidToken = 2,
  InvalidPort = 3,
  InvalidFile = 4,
  InvalidSignal = 5,
  InvalidRequest = 6,
  NotAuthorized = 7,
  OptDisable = 8,
  ServerNotFound = 9,
  NullInput = 10,
  Failed = 1000000,
};

using NotifyToken = std::int32_t;
using NotifyHandler = std::function<void(NotifyToken token)>;

struct NotifyRegistration {
  NotifyStatus status;
  NotifyToken token;  // -1 unless the status is Ok
};

struct NotifyStateReading {
  NotifyStatus status;
  std::uint64_t state;  // 0 unless the status is Ok
};

// Registers for `name`, with delivery of every post on the main queue. InvalidName for an empty
// name, InvalidRequest without a handler, Failed once the tokens are used up.
NotifyRegistration registerDispatch(std::string_view name, NotifyHandler handler);

// The current state of the token's name; InvalidToken for a token not registered (or cancelled).
NotifyStateReading getState(NotifyToken token);

// Ends the registration; InvalidToken for a token not registered (or already cancelled).
NotifyStatus cancel(NotifyToken token);

// The system posts `name` with its new state: the state is set first, then every registration of
// the name gets a delivery queued on the main queue. InvalidName for an empty name.
NotifyStatus postState(std::string_view name, std::uint64_t state);

// From now on, registrations for `name` fail with `status` (Ok makes them succeed again).
void failRegistrations(std::string_view name, NotifyStatus status);
// From now on, state queries of tokens of `name` fail with `status` (Ok makes them succeed again).
void failStateQueries(std::string_view name, NotifyStatus status);

// A fresh service for the next test: no registrations, every state 0, no failures. Tokens keep
// counting, so a token from before is never handed out again.
void resetServiceForTesting();

}  // namespace orn::notify
