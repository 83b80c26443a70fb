// The frameworks' classes are there before anything in this process used them, and every method
// they define has a type encoding that the runtime reads, with one argument per colon of its
// selector besides self and _cmd.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/runtime/runtime.h"

namespace orn {
namespace {

// One parameter of the suite: name becomes the suffix of the generated test's name, and classes
// lists what the runtime must be able to look up.
struct Framework {
  const char* name;
  std::vector<const char*> classes;
};

class FrameworkClasses : public ::testing::TestWithParam<Framework> {};

// Looks classes up by name alone, without touching them in code first, so registration cannot be a
// side effect of use. A missing class ends the test for its framework, because the steps below
// dereference cls.
TEST_P(FrameworkClasses, AreRegisteredAtLoadWithWellFormedSignatures) {
  for (const char* name : GetParam().classes) {
    SCOPED_TRACE(name);
    runtime::Class* cls = runtime::lookUpClass(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->imagePath(), runtime::platformImagePath());
    // Instance methods hang on the class and class methods on its metaclass, so both sides have to
    // be walked to cover the two kinds.
    for (const runtime::Class* side : {cls, cls->metaclass()}) {
      for (const runtime::Method* method : side->methods()) {
        const std::string_view selector = method->selector()->name();
        SCOPED_TRACE(std::string(selector) + " " + method->types());
        const auto signature = runtime::parseMethodSignature(method->types());
        // A fatal check, since the next line reads through the optional.
        ASSERT_TRUE(signature.has_value());
        // The 2 stands for self and _cmd. A selector such as "setValue:forKey:" has two colons, so
        // its encoding must describe 4 arguments; one without colons must describe exactly 2.
        EXPECT_EQ(signature->numberOfArguments(), 2 + static_cast<std::size_t>(std::ranges::count(selector, ':')));
      }
    }
  }
}

// The lambda turns the framework's name into the test's suffix, so names must be unique and made
// of characters that GoogleTest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frameworks, FrameworkClasses,
    ::testing::Values(
        Framework{"Media",
                  {"CALayer", "AVSampleBufferDisplayLayer", "AVPlayer", "AVPlayerLayer",
                   "AVPictureInPictureControllerContentSource", "AVPictureInPictureController"}},
        Framework{"Location", {"CLLocation", "CLLocationManager"}},
        Framework{"Flutter",
                  {"FlutterStandardTypedData", "FlutterError", "FlutterMethodCall", "FlutterStandardReader",
                   "FlutterStandardWriter", "FlutterStandardReaderWriter", "FlutterStandardMessageCodec",
                   "FlutterStandardMethodCodec", "FlutterEngine", "FlutterBackgroundTaskQueue", "FlutterMethodChannel",
                   "FlutterBasicMessageChannel"}},
        Framework{"UI",
                  {"UIResponder", "UIApplication", "UIScene", "UISceneSession", "UIWindowScene", "UIScreen", "UIView",
                   "UIWindow", "UITextEffectsWindow", "UIRemoteKeyboardWindow", "UIControl", "UIButton", "UILabel",
                   "UIImage", "UIImageView", "UIColor", "UIFont", "UIViewController", "UIInputWindowController",
                   "UIAlertController", "UIAlertAction"}},
        Framework{"Notifications", {"NSNotification", "NSNotificationCenter"}}),
    [](const ::testing::TestParamInfo<Framework>& framework) { return std::string(framework.param.name); });

}  // namespace
}  // namespace orn
