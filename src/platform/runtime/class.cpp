/*
 * Keeps the process-wide registry of classes and answers method lookups on them. Registration
 * builds a metaclass and class pair under the registry's mutex and stores both for good, so raw
 * Class pointers can be handed out freely. Each class finds its own methods in a hash table
 * reached through an atomic pointer, and a miss moves on to the superclass. Adding a method builds
 * a whole new table under the class's own mutex and then swaps the pointer, so lookups need no
 * lock.
 */
#include "platform/runtime/class.h"

#include "common/never_destroyed.h"

#include <dlfcn.h>

#include <bit>
#include <cstdint>
#include <unordered_map>

namespace orn::runtime {

// An immutable open-addressed table from selector to method, published whole.
struct Class::MethodTable {
  std::vector<Method*> slots;  // size is a power of two, at most half full
  std::uintptr_t mask = 0;

  // Shifts out the low four bits, which are equal for addresses aligned to 16 bytes, and folds
  // higher bits in, since the mask keeps only the lowest ones.
  static std::uintptr_t hash(SEL selector) noexcept {
    auto bits = reinterpret_cast<std::uintptr_t>(selector);
    return (bits >> 4) ^ (bits >> 12);
  }

  explicit MethodTable(const std::vector<std::unique_ptr<Method>>& methods) {
    // Three methods ask for 6 slots and get 8; none still gives 4. The spare null slots are what
    // ends a probe, and the power of two lets the mask replace a modulo.
    std::size_t capacity = std::bit_ceil(std::max<std::size_t>(4, methods.size() * 2));
    slots.assign(capacity, nullptr);
    mask = capacity - 1;
    for (const auto& method : methods) {
      std::uintptr_t index = hash(method->selector()) & mask;
      while (slots[index] != nullptr) index = (index + 1) & mask;
      slots[index] = method.get();
    }
  }

  // Probes in the same order as the constructor filled the slots. Stopping at the first null is
  // right because entries are never removed from a table.
  Method* find(SEL selector) const noexcept {
    for (std::uintptr_t index = hash(selector) & mask;; index = (index + 1) & mask) {
      Method* method = slots[index];
      if (method == nullptr || method->selector() == selector) return method;
    }
  }
};

struct Class::Token {
  explicit Token() = default;
};

Class::Class(const Token&, Class* isa, std::string name, Class* superclass, std::string imagePath,
             std::vector<Ivar> ivars, bool isMetaclass)
    : Object(isa),
      name_(std::move(name)),
      superclass_(superclass),
      imagePath_(std::move(imagePath)),
      ivars_(std::move(ivars)),
      isMetaclass_(isMetaclass) {
  // Publishes an empty table at once, so table() is never null, even for a class without methods.
  tables_.push_back(std::make_unique<MethodTable>(methods_));
  table_.store(tables_.back().get(), std::memory_order_release);
}

Class::~Class() = default;

bool Class::isSubclassOf(const Class* other) const noexcept {
  for (const Class* cls = this; cls != nullptr; cls = cls->superclass_) {
    if (cls == other) return true;
  }
  return false;
}

Method* Class::ownMethod(SEL selector) const noexcept { return table()->find(selector); }

// The nearest class wins, so a subclass's method hides an inherited one. On a metaclass the same
// walk follows the superclasses' metaclasses and finds inherited class methods.
Method* Class::findMethod(SEL selector) const noexcept {
  for (const Class* cls = this; cls != nullptr; cls = cls->superclass_) {
    if (Method* method = cls->ownMethod(selector)) return method;
  }
  return nullptr;
}

IMP Class::lookup(SEL selector) const noexcept {
  Method* method = findMethod(selector);
  return method ? method->implementation() : nullptr;
}

std::vector<Method*> Class::methods() const {
  std::lock_guard lock(writeMutex_);
  std::vector<Method*> result;
  result.reserve(methods_.size());
  for (const auto& method : methods_) result.push_back(method.get());
  return result;
}

// Only this class's own table is checked, so overriding an inherited selector succeeds. The lock
// covers check and insertion, so two threads adding the same selector cannot both succeed.
bool Class::addMethod(SEL selector, IMP implementation, std::string_view types) {
  std::lock_guard lock(writeMutex_);
  if (table()->find(selector) != nullptr) return false;
  methods_.push_back(std::make_unique<Method>(selector, std::string(types), implementation));
  // The old table stays in tables_ because a reader may still be probing it. The release store
  // comes last, so whoever loads the pointer sees a filled table.
  tables_.push_back(std::make_unique<MethodTable>(methods_));
  table_.store(tables_.back().get(), std::memory_order_release);
  return true;
}

namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<Class>> classes;  // classes and metaclasses, never released
  std::vector<Class*> ordered;                  // classes only, in registration order
  std::unordered_map<std::string, Class*> byName;
};

ClassRegistry& registry() {
  static ClassRegistry* instance = std::make_unique<ClassRegistry>().release();  // outlives every static user
  return *instance;
}

// The caller must hold reg.mutex, which makes the name check and the insertion one step.
Class* registerLocked(ClassRegistry& reg, std::string_view name, Class* superclass,
                      std::string_view imagePath, std::vector<Ivar> ivars) {
  if (reg.byName.contains(std::string(name))) return nullptr;
  Class* metaSuper = superclass ? superclass->metaclass() : nullptr;
  // The metaclass comes first because the class needs it as its isa. Its own isa is null, so
  // className() of a metaclass gives "nil".
  auto meta = make<Class>(Class::Token{}, nullptr, std::string(name), metaSuper, std::string(imagePath),
                          std::vector<Ivar>{}, true);
  auto cls = make<Class>(Class::Token{}, meta.get(), std::string(name), superclass, std::string(imagePath),
                         std::move(ivars), false);
  Class* result = cls.get();
  reg.classes.push_back(std::move(meta));
  reg.classes.push_back(std::move(cls));
  // The metaclass shares the class's name, so it is left out of both the list and the name index.
  reg.ordered.push_back(result);
  reg.byName.emplace(std::string(name), result);
  return result;
}

}  // namespace

const std::string& platformImagePath() {
  // Kept for the process: classes are registered and described on any thread while it exits.
  static const NeverDestroyed<std::string> path([] {
    // Asks the loader which image contains this very function; the path is empty if that fails.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&platformImagePath), &info) != 0 && info.dli_fname) {
      return std::string(info.dli_fname);
    }
    return std::string();
  }());
  return *path;
}

Class* rootClass() {
  static Class* root = [] {
    ClassRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (auto found = reg.byName.find("NSObject"); found != reg.byName.end()) return found->second;
    return registerLocked(reg, "NSObject", nullptr, platformImagePath(), {});
  }();
  return root;
}

Class* registerClass(std::string_view name, Class* superclass, std::string_view imagePath,
                     std::vector<Ivar> ivars) {
  // Must run before the lock: its first call takes the same non-recursive mutex and would
  // deadlock. It also ensures that the root is registered before any other class.
  rootClass();
  ClassRegistry& reg = registry();
  std::lock_guard lock(reg.mutex);
  return registerLocked(reg, name, superclass, imagePath, std::move(ivars));
}

Class* lookUpClass(std::string_view name) {
  rootClass();
  ClassRegistry& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto found = reg.byName.find(std::string(name));
  return found == reg.byName.end() ? nullptr : found->second;
}

Class* lookUpOrRegisterClass(std::string_view name, Class* superclass, std::string_view imagePath) {
  rootClass();
  ClassRegistry& reg = registry();
  std::lock_guard lock(reg.mutex);
  // An existing class is returned as it stands, even if its superclass or image path differs from
  // the arguments.
  if (auto found = reg.byName.find(std::string(name)); found != reg.byName.end()) return found->second;
  return registerLocked(reg, name, superclass, imagePath, {});
}

std::vector<Class*> classList() {
  rootClass();
  ClassRegistry& reg = registry();
  std::lock_guard lock(reg.mutex);
  return reg.ordered;
}

std::string_view className(const Object* object) noexcept {
  if (object == nullptr || object->isa() == nullptr) return "nil";
  return object->isa()->name();
}

bool isKindOfClass(const Object* object, const Class* cls) noexcept {
  return object != nullptr && object->isa() != nullptr && object->isa()->isSubclassOf(cls);
}

}  // namespace orn::runtime
