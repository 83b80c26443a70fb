#pragma once
// Classes, methods and implementations of the object runtime.
//
// A class has a name, a superclass, a metaclass (which holds its class methods), the path of the
// image that defines it, declared instance variables and its own instance methods. Method lookup on
// the send path is lock-free: each class publishes an immutable method table through an atomic
// pointer, and each method's implementation is an atomic value, so methods can be added or
// replaced while other threads send.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/object.h"
#include "platform/runtime/selector.h"

namespace orn::runtime {

// An implementation: a plain function whose real type is R(*)(Object* self, SEL cmd, Args...).
using IMP = void (*)();

template <class R, class... Args>
IMP imp(R (*function)(Object*, SEL, Args...)) noexcept {
  return reinterpret_cast<IMP>(function);
}

struct Ivar {
  std::string name;
  std::string types;
};

class Method {
 public:
  Method(SEL selector, std::string types, IMP implementation)
      : selector_(selector), types_(std::move(types)), implementation_(implementation) {}
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;

  SEL selector() const noexcept { return selector_; }
  const std::string& types() const noexcept { return types_; }
  IMP implementation() const noexcept { return implementation_.load(std::memory_order_acquire); }
  // Installs `implementation` and returns the one it replaced.
  IMP setImplementation(IMP implementation) noexcept {
    return implementation_.exchange(implementation, std::memory_order_acq_rel);
  }
  bool compareAndSetImplementation(IMP& expected, IMP desired) noexcept {
    return implementation_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
  }

 private:
  SEL selector_;
  std::string types_;
  std::atomic<IMP> implementation_;
};

class Class final : public Object {
 public:
  struct Token;  // only the class registry makes classes
  Class(const Token&, Class* isa, std::string name, Class* superclass, std::string imagePath,
        std::vector<Ivar> ivars, bool isMetaclass);
  ~Class() override;

  const std::string& name() const noexcept { return name_; }
  Class* superclass() const noexcept { return superclass_; }
  Class* metaclass() const noexcept { return isa(); }
  bool isMetaclass() const noexcept { return isMetaclass_; }
  const std::string& imagePath() const noexcept { return imagePath_; }
  const std::vector<Ivar>& ivars() const noexcept { return ivars_; }
  bool isSubclassOf(const Class* other) const noexcept;

  // The implementation that a send of `selector` to an instance of this class runs, or null.
  IMP lookup(SEL selector) const noexcept;
  // The method defined by this class itself, or null.
  Method* ownMethod(SEL selector) const noexcept;
  // The method this class answers with, its own or inherited, or null.
  Method* findMethod(SEL selector) const noexcept;
  // This class's own methods, in the order they were added.
  std::vector<Method*> methods() const;

  // Adds a method to this class; false (and nothing changes) when the class already defines it.
  bool addMethod(SEL selector, IMP implementation, std::string_view types);

  template <class R, class... Args>
  bool addMethod(std::string_view selector, R (*function)(Object*, SEL, Args...), std::string_view types) {
    return addMethod(sel(selector), imp(function), types);
  }

 private:
  struct MethodTable;
  const MethodTable* table() const noexcept { return table_.load(std::memory_order_acquire); }

  std::string name_;
  Class* superclass_;
  std::string imagePath_;
  std::vector<Ivar> ivars_;
  bool isMetaclass_;

  std::atomic<const MethodTable*> table_;
  mutable std::mutex writeMutex_;                  // serialises writers; readers never take it
  std::vector<std::unique_ptr<Method>> methods_;   // owned for the life of the class
  std::vector<std::unique_ptr<MethodTable>> tables_;  // every published table stays valid
};

// Registers a class and its metaclass. Returns null when a class of that name exists already.
Class* registerClass(std::string_view name, Class* superclass, std::string_view imagePath,
                     std::vector<Ivar> ivars = {});
// The class with that name, or null.
Class* lookUpClass(std::string_view name);
// The class with that name, registered first if it is missing (for frameworks that meet at start-up).
Class* lookUpOrRegisterClass(std::string_view name, Class* superclass, std::string_view imagePath);
// All classes (not metaclasses) in registration order.
std::vector<Class*> classList();

// The root class "NSObject".
Class* rootClass();
// The path of the image that holds the device layer, for classes it defines.
const std::string& platformImagePath();

// The runtime class name of an object, or "nil".
std::string_view className(const Object* object) noexcept;
bool isKindOfClass(const Object* object, const Class* cls) noexcept;

}  // namespace orn::runtime
