#pragma once
// Blocks: callbacks as runtime objects (type encoding "@?"), so they can be passed, held weakly,
// and wrapped like any other object.

#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

#include "platform/runtime/exception.h"
#include "platform/runtime/object.h"

namespace orn::runtime {

Class* blockClass();

class Block final : public Object {
 public:
  template <class Signature>
  explicit Block(std::function<Signature> function)
      : Object(blockClass()),
        signature_(typeid(Signature)),
        function_(std::make_shared<std::function<Signature>>(std::move(function))) {}

  const std::type_info& signature() const noexcept { return signature_; }

  // The callable, when the block has exactly this signature; null otherwise.
  template <class Signature>
  const std::function<Signature>* as() const noexcept {
    if (signature_ != typeid(Signature)) return nullptr;
    return static_cast<const std::function<Signature>*>(function_.get());
  }

 private:
  const std::type_info& signature_;
  std::shared_ptr<void> function_;
};

template <class Signature, class Callable>
std::shared_ptr<Block> makeBlock(Callable&& callable) {
  return make<Block>(std::function<Signature>(std::forward<Callable>(callable)));
}

// The block behind an object pointer, when it is a block of that signature.
template <class Signature>
const std::function<Signature>* blockFunction(Object* object) noexcept {
  auto* block = dynamic_cast<Block*>(object);
  return block ? block->as<Signature>() : nullptr;
}

// Calls a block; a null block or one of another signature throws the runtime's exception.
template <class Signature, class... Args>
decltype(auto) callBlock(Object* object, Args&&... args) {
  const auto* function = blockFunction<Signature>(object);
  if (function == nullptr || !*function) {
    throw Exception(kInvalidArgumentException, "block is null or of another signature");
  }
  return (*function)(std::forward<Args>(args)...);
}

}  // namespace orn::runtime
