/*
 * Builds the "name: reason" text once, from members that are already moved into place.
 */
#include "platform/runtime/exception.h"

#include <utility>

namespace orn::runtime {

Exception::Exception(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

}  // namespace orn::runtime
