#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

// The classes are there before anything in this process used them, and every method they define
// has a type encoding that the runtime reads, with one argument per colon of its selector besides
// self and _cmd.
TEST(FlutterClasses, AreRegisteredAtLoadWithWellFormedSignatures) {
  for (const char* name : {"FlutterStandardTypedData", "FlutterError", "FlutterMethodCall",
                           "FlutterStandardMessageCodec", "FlutterStandardMethodCodec", "FlutterEngine",
                           "FlutterBackgroundTaskQueue", "FlutterMethodChannel", "FlutterBasicMessageChannel"}) {
    SCOPED_TRACE(name);
    runtime::Class* cls = runtime::lookUpClass(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->imagePath(), runtime::platformImagePath());
    for (const runtime::Class* side : {cls, cls->metaclass()}) {
      for (const runtime::Method* method : side->methods()) {
        const std::string_view selector = method->selector()->name();
        SCOPED_TRACE(std::string(selector) + " " + method->types());
        const auto signature = runtime::parseMethodSignature(method->types());
        ASSERT_TRUE(signature.has_value());
        EXPECT_EQ(signature->numberOfArguments(), 2 + static_cast<std::size_t>(std::ranges::count(selector, ':')));
      }
    }
  }
}

}  // namespace
}  // namespace orn::flutter
