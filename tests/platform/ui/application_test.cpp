/*
 * Drives the application object through its C++ controls and checks what other code can observe:
 * the notifications posted, the values read through runtime sends while they are delivered, the
 * scenes' activation states and the key window. The lifecycle fixture subscribes to the
 * notifications after the phone is reset, and its observers append to one list that a test drains
 * between steps. Each expectation therefore covers only what was posted since the last drain, in
 * posting order.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/notify/notification_center.h"
#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using testing::get;

Object* application() { return runtime::send<Object*()>(applicationClass(), runtime::sel("sharedApplication")); }

// What an observer of the application notifications sees, read through sends at delivery time.
struct Seen {
  // The field order matters: the tests build expected values by position, as in {name, 0, true,
  // true, true}.
  std::string name;
  // Reads 0 when active, 1 when inactive and 2 in the background, as the transitions in the first
  // test show.
  long long state;
  bool protectedData;
  bool fromApplication;
  bool onMainThread;
  friend bool operator==(const Seen&, const Seen&) = default;
};

class ApplicationLifecycle : public testing::FreshPhone {
 protected:
  void SetUp() override {
    // The reset comes first, so the observers are registered on the fresh phone and not on state
    // that the reset then clears.
    FreshPhone::SetUp();
    for (auto name : {kApplicationDidBecomeActiveNotification, kApplicationWillResignActiveNotification,
                      kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
                      kApplicationProtectedDataWillBecomeUnavailable, kApplicationProtectedDataDidBecomeAvailable}) {
      observations_.emplace_back(name, nullptr, [this](notify::Notification& notification) {
        // The state is read inside the callback, so each record shows whether the application
        // changed before or after it posted. Reading it after the control returned would show only
        // the final state.
        seen_.push_back({notification.name().utf8(), get<long long>(application(), "applicationState"),
                         get<bool>(application(), "isProtectedDataAvailable"), notification.object() == application(),
                         dispatch::isMainThread()});
      });
    }
  }

  // Exchanging with an empty vector returns the records and clears the list in one step, so a
  // later expectation doesn't see earlier notifications again.
  std::vector<Seen> take() { return std::exchange(seen_, {}); }

  std::vector<notify::Observation> observations_;
  std::vector<Seen> seen_;
};

TEST_F(ApplicationLifecycle, StateChangesPostThePhonesNotificationsInOrderOnTheMainThread) {
  Application& app = Application::shared();
  EXPECT_EQ(get<long long>(application(), "applicationState"), 1) << "launch leaves the application inactive";

  app.becomeActive();
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationDidBecomeActiveNotification", 0, true, true, true}}));

  // Going from active to background passes through inactive: the resign notification is seen with
  // state 1 and the background one with state 2. The way back mirrors it, with 1 while entering
  // the foreground and then 0.
  app.enterBackground();
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationWillResignActiveNotification", 1, true, true, true},
                                       {"UIApplicationDidEnterBackgroundNotification", 2, true, true, true}}));

  // The two protected data notifications sit on opposite sides of the change. Observers of the
  // "will" notification still read true, and the getter reads false only afterwards; observers of
  // the "did" notification already read the new true.
  app.setProtectedDataAvailable(false);
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationProtectedDataWillBecomeUnavailable", 2, true, true, true}}))
      << "posted while the data is still available";
  EXPECT_FALSE(get<bool>(application(), "isProtectedDataAvailable"));

  app.setProtectedDataAvailable(true);
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationProtectedDataDidBecomeAvailable", 2, true, true, true}}));

  app.becomeActive();
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationWillEnterForegroundNotification", 1, true, true, true},
                                       {"UIApplicationDidBecomeActiveNotification", 0, true, true, true}}));

  app.resignActive();
  EXPECT_EQ(take(), (std::vector<Seen>{{"UIApplicationWillResignActiveNotification", 1, true, true, true}}));
}

TEST_F(ApplicationLifecycle, AChangeToTheCurrentStatePostsNothing) {
  Application& app = Application::shared();
  app.resignActive();
  app.setProtectedDataAvailable(true);
  app.enterBackground();
  // Discards whatever was posted on the way into the background, so the last expectation covers
  // only the repeated enterBackground and a resignActive sent while already in the background.
  take();
  app.enterBackground();
  app.resignActive();
  EXPECT_TRUE(take().empty());
}

TEST_F(ApplicationLifecycle, ControlsAssertTheMainThread) {
  // The exceptions must be caught inside the thread function, since one that left it would
  // terminate the process. Joining before the checks below ensures both calls have finished, and
  // those checks show that the refused calls posted nothing and left the state alone.
  std::thread([] {
    EXPECT_THROW(Application::shared().becomeActive(), runtime::Exception);
    EXPECT_THROW(Application::shared().setProtectedDataAvailable(false), runtime::Exception);
  }).join();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(Application::shared().state(), ApplicationState::Inactive);
}

TEST_F(ApplicationLifecycle, ConnectedScenesFollowTheApplicationState) {
  showHostWindow();
  auto car = runtime::make<WindowScene>(kSceneRoleExternalDisplay, runtime::make<Screen>(Rect{{0, 0}, {800, 480}}));
  // The application is already active here, so the 0 read from the car scene comes from connecting
  // it and not from a later transition. The background change then has to reach both scenes.
  Application::shared().connectScene(car);
  EXPECT_EQ(get<long long>(scene_.get(), "activationState"), 0);
  EXPECT_EQ(get<long long>(car.get(), "activationState"), 0);
  Application::shared().enterBackground();
  EXPECT_EQ(get<long long>(scene_.get(), "activationState"), 2);
  EXPECT_EQ(get<long long>(car.get(), "activationState"), 2);
}

TEST_F(ApplicationLifecycle, IdleTimerSettingIsReadAndWrittenThroughSends) {
  EXPECT_FALSE(get<bool>(application(), "isIdleTimerDisabled"));
  runtime::send<void(bool)>(application(), runtime::sel("setIdleTimerDisabled:"), true);
  EXPECT_TRUE(get<bool>(application(), "isIdleTimerDisabled"));
  const auto* method = applicationClass()->findMethod(runtime::sel("setIdleTimerDisabled:"));
  ASSERT_NE(method, nullptr);
  // In this encoding the receiver is at offset 0, the selector at 8 and the bool at 16. The bool
  // takes a four-byte slot, which gives the total of 20.
  EXPECT_EQ(method->types(), "v20@0:8B16");
}

TEST_F(ApplicationLifecycle, MakingAWindowKeyPostsResignAndBecomeKeyWithTheWindows) {
  showHostWindow();
  std::vector<std::pair<std::string, Object*>> keyChanges;
  auto record = [&keyChanges](notify::Notification& notification) {
    keyChanges.emplace_back(notification.name().utf8(), notification.object());
  };
  // Observing starts after the host window has become key, so its own notification isn't recorded.
  // Both observations append to the same vector through the captured reference, which is what
  // makes the order of resign and become checkable.
  notify::Observation becomeKey(kWindowDidBecomeKeyNotification, nullptr, record);
  notify::Observation resignKey(kWindowDidResignKeyNotification, nullptr, record);

  auto replacement = runtime::make<Window>();
  replacement->setWindowScene(scene_.get());
  runtime::send<void()>(replacement.get(), runtime::sel("makeKeyAndVisible"));

  ASSERT_EQ(keyChanges.size(), 2u);
  // The casts make both pairs hold an Object*, the element type of keyChanges. The old window must
  // resign before the new one becomes key.
  EXPECT_EQ(keyChanges[0], std::make_pair(std::string("UIWindowDidResignKeyNotification"), static_cast<Object*>(window_.get())));
  EXPECT_EQ(keyChanges[1], std::make_pair(std::string("UIWindowDidBecomeKeyNotification"), static_cast<Object*>(replacement.get())));
  EXPECT_EQ(get(application(), "keyWindow"), replacement.get());
  EXPECT_TRUE(get<bool>(replacement.get(), "isKeyWindow"));
  EXPECT_FALSE(get<bool>(window_.get(), "isKeyWindow"));
}

}  // namespace
}  // namespace orn::ui
