#pragma once
// Which crossing the calling thread is observing (internal to the messenger).
//
// One crossing can pass through several observing operations, all on the thread that makes it: a
// subclass's operation that calls its superclass's, an inherited operation that was already the
// superclass's observing one when the subclass was examined, a messenger that forwards to another.
// Only the outermost of them observes; the ones inside it only pass the call on, so a crossing is
// counted once whatever the order in which the classes were examined.
//
// A mark on the thread rather than recognising our own observing implementation as the saved one:
// that test catches only the inherited copy. A subclass that overrides an operation and calls its
// superclass's, or a superclass examined after its subclass, reaches the second observing
// operation through the host's own code, where only the thread knows that the crossing is already
// being observed.

namespace orn::messenger {

class ObservedCrossing {
 public:
  ObservedCrossing() noexcept : enclosing_(observing_) { observing_ = true; }
  ~ObservedCrossing() { observing_ = enclosing_; }
  ObservedCrossing(const ObservedCrossing&) = delete;
  ObservedCrossing& operator=(const ObservedCrossing&) = delete;

  // No crossing was being observed on this thread when this one began: this one observes it.
  bool outermost() const noexcept { return !enclosing_; }

 private:
  friend class HostCallback;
  static inline thread_local bool observing_ = false;
  const bool enclosing_;
};

// Host code that a crossing calls back at once (a reply or a handler run before the operation
// returns) makes crossings of its own: the mark is lifted while it runs.
class HostCallback {
 public:
  HostCallback() noexcept : enclosing_(ObservedCrossing::observing_) { ObservedCrossing::observing_ = false; }
  ~HostCallback() { ObservedCrossing::observing_ = enclosing_; }
  HostCallback(const HostCallback&) = delete;
  HostCallback& operator=(const HostCallback&) = delete;

 private:
  const bool enclosing_;
};

}  // namespace orn::messenger
