#pragma once
// The common superclass of the application, views and view controllers (runtime class
// UIResponder). It has no methods here; it exists so that class walks see the phone's hierarchy.

#include "platform/runtime/class.h"

namespace orn::ui {

runtime::Class* responderClass();

}  // namespace orn::ui
