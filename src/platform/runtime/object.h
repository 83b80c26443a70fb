#pragma once
// Runtime objects: reference counted (shared_ptr), weakly referenceable, with associated values.
//
// Every object of the runtime, classes included, is made through `make` so that strong and weak
// references can be taken from a plain `Object*` as the send path passes it.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orn::runtime {

class Class;
class Object;

using Id = std::shared_ptr<Object>;
using WeakId = std::weak_ptr<Object>;

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(Class* isa) noexcept : isa_(isa) {}
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Class* isa() const noexcept { return isa_; }

  // A strong reference to this object; null while it is being destroyed.
  Id strong() noexcept;
  WeakId weak() noexcept { return weak_from_this(); }

  // A value kept under `key` for exactly as long as this object lives. A null value removes the key.
  void setAssociated(const void* key, Id value);
  Id associated(const void* key) const;

  // Whether this is one of the Foundation values (platform/foundation/value.h, which alone answers
  // true): telling a value from any other object then costs one virtual call on the host's hot
  // paths, where a dynamic_cast across images compares type names.
  virtual bool isFoundationValue() const noexcept { return false; }

 private:
  Class* isa_;
  mutable std::mutex associationsMutex_;
  std::vector<std::pair<const void*, Id>> associations_;
};

template <class T, class... Args>
std::shared_ptr<T> make(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}

// A strong reference from a raw pointer, null for null.
inline Id retain(Object* object) noexcept { return object ? object->strong() : Id{}; }

template <class T>
std::shared_ptr<T> retainAs(T* object) noexcept {
  Id id = retain(object);
  return std::shared_ptr<T>(id, object);
}

}  // namespace orn::runtime
