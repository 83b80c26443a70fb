#include "platform/foundation/null.h"

#include "platform/foundation/classes.h"

namespace orn::foundation {

Null::Null(Token) : Value(nullClass(), kKind) {}

const std::shared_ptr<Null>& Null::shared() {
  // Never destroyed, so that objects released during exit can still refer to it.
  static const auto* instance = std::make_unique<std::shared_ptr<Null>>(runtime::make<Null>(Token{})).release();
  return *instance;
}

}  // namespace orn::foundation
