#pragma once

#include "platform/dispatch/timer.h"

#include <cstdint>
#include <functional>

// The main run loop: asynchronous tasks, delayed tasks and repeating timers, all run on the main
// thread in due-time order (ties in submission order; a timer keeps the place it got when it was
// scheduled). Asynchronous tasks are due when posted; delayed tasks and timers are scheduled on
// uptime, so they do not fall due while the device sleeps.
//
// The main thread is the process's initial thread, as on the phone: the thread that runs main()
// (and load-time initialisers). Only it may run the loop.
namespace orn::dispatch {

// From any thread; runs on the main thread after what is already due, in FIFO order.
void mainAsync(std::function<void()> task);
// From any thread; runs on the main thread once `seconds` of uptime have passed (0 if negative).
void mainAfter(double seconds, std::function<void()> task);

bool isMainThread();

// On the virtual clock timers fire at their nominal dates unless told to use their tolerance,
// which shows that a caller copes with late firings.
enum class TimerLateness { Nominal, UseTolerance };
void setVirtualTimerLateness(TimerLateness lateness);
TimerLateness virtualTimerLateness();

// Held by work on another thread whose result comes back through mainAsync (a background
// computation, a network exchange). While any is held the virtual loop does not jump its clock:
// it runs what is due now and waits, in real time, for the result, as a device would.
class WorkInFlight {
 public:
  WorkInFlight();
  ~WorkInFlight();
  WorkInFlight(const WorkInFlight&) = delete;
  WorkInFlight& operator=(const WorkInFlight&) = delete;

 private:
  std::uint64_t epoch_;  // a hold taken before resetForTesting no longer counts after it
};

// Running the loop, on the main thread only (std::logic_error otherwise). Each returns true when it
// reached its goal, false when `realTimeoutSeconds` of real time ran out first. Exceptions thrown
// by a task leave through these calls; the loop stays usable. On the virtual clock, when nothing is
// due now the loop jumps the clock to the next due item, except while work is in flight
// (WorkInFlight, the utility queue); with nothing scheduled it waits, in real time, for work that
// other threads post.
inline constexpr double kDefaultRealTimeout = 30.0;

// Until `done` holds; it is checked first, after every item, and at least every 10 ms of waiting.
bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = kDefaultRealTimeout);
// Until uptime reaches the deadline; items due at the deadline itself run. The virtual clock ends
// exactly at the deadline.
bool runFor(double seconds, double realTimeoutSeconds = kDefaultRealTimeout);
bool runUntilUptime(double uptime, double realTimeoutSeconds = kDefaultRealTimeout);
// Until nothing is due now and no work is in flight, without moving the clock.
bool runUntilIdle(double realTimeoutSeconds = kDefaultRealTimeout);

// Makes the next test independent of the last, on the main thread: drops what waits on the utility
// queue (after the running task ends), every main-loop task and timer (timers become invalid),
// the background tasks and the holds of WorkInFlight; then a fresh virtual clock with timebase 1/1
// and nominal timer lateness.
void resetForTesting();

}  // namespace orn::dispatch
