#pragma once
// Implementations made from closures, as the phone's runtime makes them from blocks: an IMP that
// carries its own context. A replacement made this way keeps the implementation it replaced among
// its own captures, so the replacement on a subclass and the one on its superclass each call their
// own saved implementation, also when the subclass's original calls the superclass's method (a
// table of saved implementations searched by the receiver's class would find the subclass's entry
// again there, and recurse).
//
// The IMP is a real function of the method's C signature, callable through send and callImp: a
// trampoline bound to one of kMaximumClosureImplementations process-wide slots, which holds the
// closure. Making and releasing one may take a lock; a call takes none, and a call into an
// implementation given up for good (release(), as an installed hook is) is not even counted, as
// nothing ever destroys its closure. Releasing waits for no call: a closure that is running when its implementation is released (on this thread or another)
// is destroyed by the last of those calls as it returns. As with the phone's blocks, release an
// implementation only once nothing can reach it any more (a replaced method stays reachable through
// the implementation saved by the next hook, so an installed hook keeps its implementation for
// good: see release()). A call that still arrives afterwards raises the runtime's exception while
// the slot is free, and reaches the slot's next closure once the slot has been reused.
//
// A replacement that keeps what it replaced:
//
//   auto saved = std::make_shared<IMP>();
//   auto replacement = ClosureImplementation::make<long long(Object*)>(
//       [saved](Object* self, SEL cmd, Object* argument) {
//         observe(argument);
//         return callImp<long long(Object*)>(*saved, self, cmd, argument);
//       });
//   if (replacement && hookMessage(cls, selector, replacement.get(), saved.get())) replacement.release();

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/runtime/class.h"

namespace orn::runtime {

// How many closure implementations can be live at once in the process, all signatures together.
inline constexpr std::size_t kMaximumClosureImplementations = 256;

namespace detail {

class ClosureBox {
 public:
  virtual ~ClosureBox() = default;
};

// A closure of the signature R(Object*, SEL, Args...): called through one function pointer, which
// the box of the closure's own type sets, so a call costs one indirect call and no test.
template <class R, class... Args>
class SignatureClosureBox : public ClosureBox {
 public:
  R operator()(Object* self, SEL cmd, Args... args) const {
    return invoke_(*this, self, cmd, std::forward<Args>(args)...);
  }

 protected:
  using Invoke = R (*)(const SignatureClosureBox&, Object*, SEL, Args...);
  explicit SignatureClosureBox(Invoke invoke) noexcept : invoke_(invoke) {}

 private:
  const Invoke invoke_;
};

template <class Closure, class R, class... Args>
class TypedClosureBox final : public SignatureClosureBox<R, Args...> {
 public:
  explicit TypedClosureBox(Closure closure)
      : SignatureClosureBox<R, Args...>(&TypedClosureBox::invoke), closure_(std::move(closure)) {}

 private:
  static R invoke(const SignatureClosureBox<R, Args...>& box, Object* self, SEL cmd, Args... args) {
    return static_cast<const TypedClosureBox&>(box).closure_(self, cmd, std::forward<Args>(args)...);
  }

  const Closure closure_;
};

// Puts the closure in a free slot; nothing when every slot is live.
std::optional<std::size_t> claimClosureSlot(std::unique_ptr<ClosureBox> box);
// Ends the slot's life: the closure goes now, or when the last running call in it returns.
void releaseClosureSlot(std::size_t slot) noexcept;
// The slot's closure stays for the life of the process: calls into it go uncounted from now on.
void makeClosureSlotPermanent(std::size_t slot) noexcept;

// The closures that stay for the life of the process, by slot (null for every other slot): a call
// finds its closure here with one load, where a counted call takes two atomic updates. Written once
// per slot, by makeClosureSlotPermanent.
extern std::array<std::atomic<const ClosureBox*>, kMaximumClosureImplementations> permanentClosures;

// One call through a slot, from entry to return (also when the closure throws).
class ClosureCall {
 public:
  // Raises the runtime's exception when the slot holds no live closure.
  explicit ClosureCall(std::size_t slot);
  ~ClosureCall();
  ClosureCall(const ClosureCall&) = delete;
  ClosureCall& operator=(const ClosureCall&) = delete;

  const ClosureBox& box() const noexcept { return *box_; }

 private:
  std::size_t slot_;
  const ClosureBox* box_ = nullptr;
};

// A closure that may hold nothing: a function pointer or a std::function.
template <class Closure>
inline constexpr bool isNullable = std::is_pointer_v<Closure>;
template <class Signature>
inline constexpr bool isNullable<std::function<Signature>> = true;

template <class Signature>
struct ClosureTrampolines;

template <class R, class... Args>
struct ClosureTrampolines<R(Args...)> {
  using Box = SignatureClosureBox<R, Args...>;

  static const Box& closureOf(const ClosureBox& box) noexcept { return static_cast<const Box&>(box); }

  // The call into a slot's closure, one function for every slot of the signature: out of line, so
  // that each of the signature's trampolines is a jump (and compiles as one).
  [[gnu::noinline]] static R callSlot(std::size_t slot, Object* self, SEL cmd, Args... args) {
    if (const ClosureBox* permanent = permanentClosures[slot].load(std::memory_order_acquire)) {
      return closureOf(*permanent)(self, cmd, std::forward<Args>(args)...);
    }
    const ClosureCall entered(slot);
    return closureOf(entered.box())(self, cmd, std::forward<Args>(args)...);
  }

  template <std::size_t Slot>
  static R call(Object* self, SEL cmd, Args... args) {
    return callSlot(Slot, self, cmd, std::forward<Args>(args)...);
  }

  template <std::size_t... Slot>
  static std::array<IMP, sizeof...(Slot)> table(std::index_sequence<Slot...>) {
    return {imp(&call<Slot>)...};
  }

  static IMP at(std::size_t slot) {
    static const std::array<IMP, kMaximumClosureImplementations> trampolines =
        table(std::make_index_sequence<kMaximumClosureImplementations>{});
    return trampolines[slot];
  }
};

}  // namespace detail

// Owns one closure implementation; destroying it (or reset) releases the closure and its slot.
class ClosureImplementation {
 public:
  ClosureImplementation() noexcept = default;

  // An implementation of the signature R(Args...) (the method's explicit arguments, as send takes
  // them) that calls `closure` with (self, cmd, args...). Empty when all slots are live, and for a
  // null function pointer or an empty std::function.
  template <class Signature, class Closure>
  static ClosureImplementation make(Closure&& closure) {
    using Trampolines = detail::ClosureTrampolines<Signature>;
    using Stored = std::decay_t<Closure>;
    if constexpr (detail::isNullable<Stored>) {
      if (closure == nullptr) return {};
    }
    auto slot = detail::claimClosureSlot(makeBox<Stored>(std::forward<Closure>(closure), static_cast<Signature*>(nullptr)));
    if (!slot) return {};
    return ClosureImplementation(*slot, Trampolines::at(*slot));
  }

  ClosureImplementation(ClosureImplementation&& other) noexcept
      : slot_(other.slot_), implementation_(std::exchange(other.implementation_, nullptr)) {}
  ClosureImplementation& operator=(ClosureImplementation&& other) noexcept {
    if (this != &other) {
      reset();
      slot_ = other.slot_;
      implementation_ = std::exchange(other.implementation_, nullptr);
    }
    return *this;
  }
  ClosureImplementation(const ClosureImplementation&) = delete;
  ClosureImplementation& operator=(const ClosureImplementation&) = delete;
  ~ClosureImplementation() { reset(); }

  // The implementation, or null when empty.
  IMP get() const noexcept { return implementation_; }
  explicit operator bool() const noexcept { return implementation_ != nullptr; }

  // Gives up ownership: the implementation and its closure stay for the life of the process, as an
  // installed hook needs. Returns the implementation.
  IMP release() noexcept {
    if (implementation_ != nullptr) detail::makeClosureSlotPermanent(slot_);
    return std::exchange(implementation_, nullptr);
  }

  // Releases the closure and the slot now (the closure goes after any call running in it).
  void reset() noexcept {
    if (implementation_ != nullptr) detail::releaseClosureSlot(slot_);
    implementation_ = nullptr;
  }

 private:
  ClosureImplementation(std::size_t slot, IMP implementation) noexcept : slot_(slot), implementation_(implementation) {}

  template <class Stored, class Closure, class R, class... Args>
  static std::unique_ptr<detail::ClosureBox> makeBox(Closure&& closure, R (*)(Args...)) {
    return std::make_unique<detail::TypedClosureBox<Stored, R, Args...>>(Stored(std::forward<Closure>(closure)));
  }

  std::size_t slot_ = 0;
  IMP implementation_ = nullptr;
};

}  // namespace orn::runtime
