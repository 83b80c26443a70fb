/*
 * Builds a button the way outside code would, entirely through runtime sends, and checks its
 * titles, how the tester finds and taps it, and how a tap reaches its targets. Actions are plain
 * functions installed as methods on a class registered at run time, and they append to a global
 * list that the fixture clears before each test. Control runs from the tester's tap through hit
 * testing and the control's target list to those functions, so the list's length and order show
 * what was delivered.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;
using testing::get;
using testing::nsString;
using testing::textOf;

// A target whose actions record their sender.
struct Tap {
  std::string action;
  Object* sender;
};
// Global because the actions are free functions called by the runtime and have no way to reach the
// fixture.
std::vector<Tap> taps;

void menuAction(Object*, SEL, Object* sender) { taps.push_back({"menu:", sender}); }
// Takes no sender, so it records null. This covers selectors without an argument, which the button
// must also be able to send.
void plainAction(Object*, SEL) { taps.push_back({"plain", nullptr}); }

runtime::Class* targetClass() {
  // The static initializer registers the class once per process, and each test makes its own
  // instance of it.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::registerClass("ButtonTestTarget", runtime::rootClass(), "/test/Test");
    // The encodings must match the C++ signatures: "v24@0:8@16" has the sender at offset 16 after
    // receiver and selector, while "v16@0:8" ends after those two.
    registered->addMethod("menu:", &menuAction, "v24@0:8@16");
    registered->addMethod("plain", &plainAction, "v16@0:8");
    return registered;
  }();
  return cls;
}

// The floating control as the probe builds it, entirely through sends.
Object* makeFloatingButton(Object* target, const char* title) {
  Object* button = runtime::send<Object*(long long)>(buttonClass(), runtime::sel("buttonWithType:"), 1);
  runtime::send<void(Object*, std::uint64_t)>(button, runtime::sel("setTitle:forState:"), nsString(title).get(),
                                              kControlStateNormal);
  Object* font = runtime::send<Object*(double)>(fontClass(), runtime::sel("boldSystemFontOfSize:"), 12.0);
  // The font is set on the title label, not on the button, so the label that the getter returns
  // must be the one the button shows.
  runtime::send<void(Object*)>(get(button, "titleLabel"), runtime::sel("setFont:"), font);
  runtime::send<void(Object*, std::uint64_t)>(button, runtime::sel("setTitleColor:forState:"),
                                              get(colorClass(), "whiteColor"), kControlStateNormal);
  runtime::send<void(Object*, SEL, std::uint64_t)>(button, runtime::sel("addTarget:action:forControlEvents:"), target,
                                                   runtime::sel("menu:"), kControlEventTouchUpInside);
  // On the 390 × 844 phone the button ends at x = 380 and y = 772, which leaves 10 points at the
  // right and 72 at the bottom, 38 of them above the 34-point safe-area inset.
  runtime::send<void(Rect)>(button, runtime::sel("setFrame:"), Rect{{298, 728}, {82, 44}});
  return button;
}

class Buttons : public testing::FreshPhone {
 protected:
  void SetUp() override {
    FreshPhone::SetUp();
    taps.clear();
    target_ = runtime::make<Object>(targetClass());
  }

  runtime::Id target_;
};

TEST_F(Buttons, TitlesFallBackToTheNormalStateAndTheLabelShowsTheCurrentOne) {
  Object* button = makeFloatingButton(target_.get(), "HV TEST");
  EXPECT_EQ(get<long long>(button, "buttonType"), 1);
  EXPECT_EQ(textOf(get(button, "currentTitle")), "HV TEST");
  // Only the normal state was given a title, so asking for the highlighted one exercises the
  // fallback.
  EXPECT_EQ(textOf(runtime::send<Object*(std::uint64_t)>(button, runtime::sel("titleForState:"), kControlStateHighlighted)),
            "HV TEST");
  EXPECT_EQ(textOf(get(get(button, "titleLabel"), "text")), "HV TEST");
  EXPECT_EQ(get<double>(get(get(button, "titleLabel"), "font"), "pointSize"), 12.0);
  runtime::send<void(Object*, std::uint64_t)>(button, runtime::sel("setTitle:forState:"), nsString("ĐANG ĐO").get(),
                                              kControlStateNormal);
  EXPECT_EQ(textOf(get(button, "currentTitle")), "ĐANG ĐO");
  EXPECT_EQ(textOf(get(get(button, "titleLabel"), "text")), "ĐANG ĐO");
}

TEST_F(Buttons, ATesterFindsAndTapsTheButtonWhichSendsItsActionThroughTheRuntime) {
  showHostWindow();
  Object* button = makeFloatingButton(target_.get(), "HV TEST");
  runtime::send<void(Object*)>(window_.get(), runtime::sel("addSubview:"), button);

  const auto found = tester::findButton("HV TEST");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->button.get(), button);
  // The button is a direct subview of a window whose bounds start at zero, so the frame found
  // equals the frame that was set.
  EXPECT_EQ(found->frame, (Rect{{298, 728}, {82, 44}}));
  EXPECT_FALSE(tester::findButton("GỬI LẠI"));

  ASSERT_TRUE(tester::tapButton("HV TEST"));
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0].action, "menu:");
  EXPECT_EQ(taps[0].sender, button);

  // A second action for the same target and event is added to the first and doesn't replace it.
  // The next tap therefore appends two records: "menu:" at index 1 and "plain" at index 2, three
  // in all.
  runtime::send<void(Object*, SEL, std::uint64_t)>(button, runtime::sel("addTarget:action:forControlEvents:"),
                                                   target_.get(), runtime::sel("plain"), kControlEventTouchUpInside);
  runtime::send<void(std::uint64_t)>(button, runtime::sel("sendActionsForControlEvents:"), kControlEventTouchDown);
  EXPECT_EQ(taps.size(), 1u) << "no action for another event";
  ASSERT_TRUE(tester::tapButton("HV TEST"));
  ASSERT_EQ(taps.size(), 3u);
  EXPECT_EQ(taps[2].action, "plain") << "actions go in the order they were added";
}

TEST_F(Buttons, ATapIsRefusedWhenTheButtonIsHiddenDisabledOrCovered) {
  showHostWindow();
  Object* button = makeFloatingButton(target_.get(), "HV TEST");
  runtime::send<void(Object*)>(window_.get(), runtime::sel("addSubview:"), button);

  // Each obstacle is undone before the next one is set up, so every refusal has a single cause.
  // The count of 1 at the end belongs to the one tap that succeeds, after the button is brought
  // back to the front.
  runtime::send<void(bool)>(button, runtime::sel("setEnabled:"), false);
  EXPECT_FALSE(tester::tapButton("HV TEST"));
  runtime::send<void(bool)>(button, runtime::sel("setEnabled:"), true);

  // Transparency hides the button from the search itself, whereas a covering view lets it be found
  // and only stops the tap.
  runtime::send<void(double)>(button, runtime::sel("setAlpha:"), 0.005);
  EXPECT_FALSE(tester::findButton("HV TEST")) << "a view of alpha 0.01 or less is not shown";
  runtime::send<void(double)>(button, runtime::sel("setAlpha:"), 1.0);

  auto cover = runtime::make<View>();
  // Filling the window and being added after the button puts the cover above it, because later
  // subviews are in front.
  cover->setFrame(window_->bounds());
  window_->addSubview(*cover);
  EXPECT_TRUE(tester::findButton("HV TEST")) << "found, but under another view";
  EXPECT_FALSE(tester::tapButton("HV TEST"));
  runtime::send<void(Object*)>(window_.get(), runtime::sel("bringSubviewToFront:"), button);
  EXPECT_TRUE(tester::tapButton("HV TEST"));

  auto overlay = runtime::make<Window>();
  overlay->setWindowScene(scene_.get());
  overlay->setWindowLevel(kWindowLevelAlert);
  // Showing the overlay is enough to block the tap; it is never made the key window.
  overlay->setHidden(false);
  EXPECT_FALSE(tester::tapButton("HV TEST")) << "a window in front takes the touch";
  EXPECT_EQ(taps.size(), 1u);
}

TEST_F(Buttons, ATargetThatIsGoneReceivesNothing) {
  showHostWindow();
  Object* button = makeFloatingButton(target_.get(), "HV TEST");
  window_->addSubview(*dynamic_cast<View*>(button));
  // Drops the test's reference to the target. The button doesn't keep its targets alive, so the
  // tap still succeeds as a touch but no action runs.
  target_.reset();
  EXPECT_TRUE(tester::tapButton("HV TEST"));
  EXPECT_TRUE(taps.empty());
}

}  // namespace
}  // namespace orn::ui
