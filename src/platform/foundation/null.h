#pragma once
// Null (runtime class NSNull): the one object that stands for "no value" inside collections.

#include <memory>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Null final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Null;

  // The shared instance; it lives for the whole process.
  static const std::shared_ptr<Null>& shared();

  // Only shared() makes the instance.
  class Token {
    explicit Token() = default;
    friend class Null;
  };
  explicit Null(Token);
};

}  // namespace orn::foundation
