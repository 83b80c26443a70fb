#pragma once
// A fresh phone for every UI test: an empty main loop, a freshly launched application and an empty
// image catalogue; plus the phone the host usually shows (one application scene on the main screen
// with a key window and its root view controller), and small helpers for sends.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/ui.h"

namespace orn::ui::testing {

inline runtime::Id nsString(const std::string& text) { return runtime::make<foundation::String>(text); }

inline std::string textOf(runtime::Object* object) {
  const auto* string = foundation::valueAs<foundation::String>(object);
  return string ? string->utf8() : "(nil)";
}

// The elements of an NSArray answer; a failure (and none) when the answer is not an array.
inline std::vector<runtime::Object*> elementsOf(runtime::Object* answer) {
  const auto* array = foundation::valueAs<foundation::Array>(answer);
  if (array == nullptr) {
    ADD_FAILURE() << "expected an NSArray, got " << runtime::className(answer);
    return {};
  }
  std::vector<runtime::Object*> elements;
  for (const auto& element : array->elements()) elements.push_back(element.get());
  return elements;
}

template <class Result = runtime::Object*>
Result get(runtime::Object* receiver, const char* getter) {
  return runtime::send<Result()>(receiver, runtime::sel(getter));
}

class FreshPhone : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    resetForTesting();
  }
  void TearDown() override {
    dispatch::resetForTesting();
    resetForTesting();
  }

  // One application scene with a 390 × 844 key window (bottom safe-area inset 34) whose root view
  // controller is a plain one; the application is active.
  void showHostWindow() {
    scene_ = runtime::make<WindowScene>();
    Application::shared().connectScene(scene_);
    window_ = runtime::make<Window>();
    window_->setWindowScene(scene_.get());
    window_->setSafeAreaInsets({47, 0, 34, 0});
    root_ = runtime::make<ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    Application::shared().becomeActive();
  }

  std::shared_ptr<WindowScene> scene_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<ViewController> root_;
};

}  // namespace orn::ui::testing
