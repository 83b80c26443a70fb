/*
 * Turns a false condition into a thrown Exception whose text joins the description and the source.
 * The main-thread check only supplies its condition and shares that one throw.
 */
#include "platform/runtime/assertion.h"

#include <string>

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/exception.h"

namespace orn::runtime {

void assertThat(bool condition, std::string_view description, std::string_view source) {
  if (condition) return;
  throw Exception(kInternalInconsistencyException,
                  std::string(description) + " (assertion failed in " + std::string(source) + ")");
}

void assertMainThread(std::string_view description, std::string_view source) {
  assertThat(orn::dispatch::isMainThread(), description, source);
}

}  // namespace orn::runtime
