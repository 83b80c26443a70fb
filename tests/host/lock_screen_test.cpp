// The phone's lock and screen as the system announces them: which states are posted, in which
// order, and a moment apart where the phone takes that moment.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/lock_screen.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/notify/notify_service.h"

namespace orn::host {
namespace {

// One delivery as the fixture's handler saw it. The state is read while the handler runs, so it is
// the value at delivery, which need not be the value at the moment of posting.
struct Posted {
  std::string name;
  std::uint64_t state;
  double uptime;  // when the delivery ran, in whole milliseconds
  // Equality on the double is exact. It holds because the handler rounds to milliseconds first:
  // 0.2 s becomes 200 / 1000, the same double as the literal 0.2.
  friend bool operator==(const Posted&, const Posted&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed list comparison prints names,
// states and times instead of raw bytes.
void PrintTo(const Posted& posted, std::ostream* out) {
  *out << posted.name << " = " << posted.state << " at " << posted.uptime << " s";
}

class LockScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatch::resetForTesting();
    notify::resetServiceForTesting();
    // Read after the clock reset. The handlers look at start_ through this when they run, so
    // moving it later shifts the times they record.
    start_ = dispatch::uptimeSeconds();
    // Registered before a test builds its LockScreen, so the states announced at construction are
    // recorded too.
    for (const std::string_view name : {LockScreen::kLockState, LockScreen::kBlankedScreen, LockScreen::kDisplayStatus}) {
      notify::registerDispatch(name, [this, name](notify::NotifyToken token) {
        posted_.push_back({std::string(name), notify::getState(token).state, std::round((dispatch::uptimeSeconds() - start_) * 1000) / 1000});
      });
    }
  }

  void TearDown() override {
    dispatch::resetForTesting();
    notify::resetServiceForTesting();
  }

  // Runs a second of device time and hands over what was delivered in it.
  std::vector<Posted> second() {
    // Posts reach posted_ while the queue runs, so nothing shows up in a test until this call or
    // another runFor.
    EXPECT_TRUE(dispatch::runFor(1));
    std::vector<Posted> delivered = std::move(posted_);
    posted_.clear();
    // Times restart at 0 for the next window. Running dispatch::runFor directly does not move
    // start_, so its time counts towards the window that follows.
    start_ = dispatch::uptimeSeconds();
    return delivered;
  }

  const std::string lock_{LockScreen::kLockState};
  const std::string blanked_{LockScreen::kBlankedScreen};
  const std::string display_{LockScreen::kDisplayStatus};
  double start_ = 0;
  std::vector<Posted> posted_;
};

TEST_F(LockScreenTest, ThePhoneStartsUnlockedWithItsScreenLit) {
  const LockScreen screen;
  EXPECT_EQ(second(), (std::vector<Posted>{{lock_, 0, 0}, {blanked_, 0, 0}, {display_, 1, 0}}));
  EXPECT_FALSE(screen.locked());
  EXPECT_FALSE(screen.screenDark());
}

TEST_F(LockScreenTest, LockingDarkensTheScreenAMomentLaterAndUnlockingLightsItFirst) {
  LockScreen screen;
  // Drops the three starting announcements so that the next window holds just what lock() causes.
  second();

  ASSERT_EQ(screen.lock(), std::nullopt);
  // The lock state goes out at once and both screen states follow 0.5 s later. Unlocking below
  // reverses this: screen at 0, lock state at 0.5.
  EXPECT_EQ(second(), (std::vector<Posted>{{lock_, 1, 0}, {blanked_, 1, 0.5}, {display_, 0, 0.5}}));
  EXPECT_TRUE(screen.locked());
  EXPECT_TRUE(screen.screenDark());

  ASSERT_EQ(screen.unlock(), std::nullopt);
  EXPECT_EQ(second(), (std::vector<Posted>{{blanked_, 0, 0}, {display_, 1, 0}, {lock_, 0, 0.5}}));
  EXPECT_FALSE(screen.locked());
  EXPECT_FALSE(screen.screenDark());
}

TEST_F(LockScreenTest, TheScreenGoesDarkAndLightsUpWithoutALock) {
  LockScreen screen;
  second();

  ASSERT_EQ(screen.blankScreen(), std::nullopt);
  EXPECT_EQ(second(), (std::vector<Posted>{{blanked_, 1, 0}, {display_, 0, 0}}));
  // Locking a dark phone changes the lock state only; waking its screen leaves it locked.
  ASSERT_EQ(screen.lock(), std::nullopt);
  EXPECT_EQ(second(), (std::vector<Posted>{{lock_, 1, 0}}));
  ASSERT_EQ(screen.wakeScreen(), std::nullopt);
  EXPECT_EQ(second(), (std::vector<Posted>{{blanked_, 0, 0}, {display_, 1, 0}}));
  EXPECT_TRUE(screen.locked());
  // Unlocking a lit phone takes no moment.
  ASSERT_EQ(screen.unlock(), std::nullopt);
  EXPECT_EQ(second(), (std::vector<Posted>{{lock_, 0, 0}}));
}

TEST_F(LockScreenTest, AnUnlockWithinTheMomentCancelsTheDarkening) {
  LockScreen screen;
  second();

  ASSERT_EQ(screen.lock(), std::nullopt);
  ASSERT_TRUE(dispatch::runFor(0.2));
  ASSERT_EQ(screen.unlock(), std::nullopt);
  // The times count from the earlier second(), so the unlock at 0.2 puts the lock state at 0.2 +
  // 0.5 = 0.7. The darkening due at 0.5 is absent, yet the lit states are announced again.
  EXPECT_EQ(second(), (std::vector<Posted>{{lock_, 1, 0}, {blanked_, 0, 0.2}, {display_, 1, 0.2}, {lock_, 0, 0.7}}));
  EXPECT_EQ(second(), std::vector<Posted>{});
}

TEST_F(LockScreenTest, WhatCannotBeDoneIsRefusedAndPostsNothing) {
  LockScreen screen;
  second();
  EXPECT_EQ(screen.unlock(), "the phone is not locked");
  EXPECT_EQ(screen.wakeScreen(), "the screen is already lit");
  ASSERT_EQ(screen.lock(), std::nullopt);
  // Lets the 0.5 s pass so the screen is really dark before blankScreen() is tried.
  second();
  EXPECT_EQ(screen.lock(), "the phone is already locked");
  EXPECT_EQ(screen.blankScreen(), "the screen is already dark");
  EXPECT_EQ(second(), std::vector<Posted>{});
}

}  // namespace
}  // namespace orn::host
