/*
 * Builds the reason text for a selector that the receiver does not answer, then throws it as an
 * invalid-argument exception.
 */
#include "platform/runtime/message.h"

#include <string>

namespace orn::runtime {

void throwUnrecognizedSelector(const Object* receiver, SEL selector) {
  // A receiver without a class is reported as an instance.
  const bool isClassObject = receiver->isa() != nullptr && receiver->isa()->isMetaclass();
  std::string reason = std::string(isClassObject ? "+[" : "-[") + std::string(className(receiver)) + " " +
                       std::string(selector->name()) + "]: unrecognized selector sent to " +
                       (isClassObject ? "class" : "instance");
  throw Exception(kInvalidArgumentException, std::move(reason));
}

}  // namespace orn::runtime
