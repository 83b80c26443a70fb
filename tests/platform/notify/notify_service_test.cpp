/*
 * Tests the notify service, in which clients register for a name, and a post stores a state under
 * that name and queues a delivery for each of its registrations. The watch helper registers a
 * client whose handler records the token, the state it reads at that moment and the thread it runs
 * on. Tests post, drain the main queue and compare the recorded list. Both the dispatch queue and
 * the service are global, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/notify/notify_service.h"

namespace orn::notify {
namespace {

constexpr std::string_view kLock = "com.example.lockstate";
constexpr std::string_view kDisplay = "com.example.displayStatus";

// One run of a handler. Comparison is member by member, so a whole list of deliveries can be
// checked at once, order included.
struct Delivery {
  NotifyToken token;
  std::uint64_t state;  // read in the handler, as a client does
  bool onMainThread;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

class NotifyServiceTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a test independent of tokens, states and queued deliveries that
  // other code left in the process.
  void SetUp() override {
    dispatch::resetForTesting();
    resetServiceForTesting();
  }
  void TearDown() override {
    dispatch::resetForTesting();
    resetServiceForTesting();
  }

  // Registers a client that records each delivery with the state it reads then.
  NotifyToken watch(std::string_view name) {
    // The handler captures the fixture, and reads the state when it runs and not when the post was
    // made.
    const NotifyRegistration registration = registerDispatch(name, [this](NotifyToken token) {
      deliveries_.push_back({token, getState(token).state, dispatch::isMainThread()});
    });
    EXPECT_EQ(registration.status, NotifyStatus::Ok);
    // Zero is a valid token; a failed registration gives -1.
    EXPECT_GE(registration.token, 0);
    return registration.token;
  }

  std::vector<Delivery> deliveries_;
};

// The numbers are part of the interface to clients, so renumbering the enum must fail here.
TEST_F(NotifyServiceTest, StatusesHaveThePhonesValues) {
  const std::pair<NotifyStatus, std::uint32_t> values[] = {
      {NotifyStatus::Ok, 0},           {NotifyStatus::InvalidName, 1},    {NotifyStatus::InvalidToken, 2},
      {NotifyStatus::InvalidPort, 3},  {NotifyStatus::InvalidFile, 4},    {NotifyStatus::InvalidSignal, 5},
      {NotifyStatus::InvalidRequest, 6}, {NotifyStatus::NotAuthorized, 7}, {NotifyStatus::OptDisable, 8},
      {NotifyStatus::ServerNotFound, 9}, {NotifyStatus::NullInput, 10},   {NotifyStatus::Failed, 1000000},
  };
  for (const auto& [status, value] : values) EXPECT_EQ(static_cast<std::uint32_t>(status), value);
}

TEST_F(NotifyServiceTest, APostIsDeliveredLaterOnTheMainQueueToEveryRegistrationOfItsName) {
  const NotifyToken first = watch(kLock);
  const NotifyToken second = watch(kLock);
  const NotifyToken other = watch(kDisplay);
  EXPECT_NE(first, second);
  EXPECT_EQ(getState(first).state, 0u);

  // The state is visible as soon as the post returns, though no handler has run yet. It belongs to
  // the name: the second token reads 7 and the one for the other name still reads 0.
  EXPECT_EQ(postState(kLock, 7), NotifyStatus::Ok);
  EXPECT_TRUE(deliveries_.empty()) << "delivered on the posting call";
  EXPECT_EQ(getState(second).state, 7u);
  EXPECT_EQ(getState(other).state, 0u);

  ASSERT_TRUE(dispatch::runUntilIdle());
  // Registrations of one name are served in the order they were made, and the one for the other
  // name gets nothing.
  EXPECT_EQ(deliveries_, (std::vector<Delivery>{{first, 7, true}, {second, 7, true}}));
}

TEST_F(NotifyServiceTest, PostsFromAnotherThreadArriveOnTheMainThreadInOrder) {
  const NotifyToken token = watch(kDisplay);
  // The join ends all three posts before this thread drains the queue, so the handlers read 3 each
  // time and not 1, 2, 3.
  std::thread([] {
    for (std::uint64_t state = 1; state <= 3; ++state) postState(kDisplay, state);
  }).join();
  ASSERT_TRUE(dispatch::runUntilIdle());
  // Not coalesced: three deliveries, each reading the last state set.
  EXPECT_EQ(deliveries_, (std::vector<Delivery>{{token, 3, true}, {token, 3, true}, {token, 3, true}}));
}

TEST_F(NotifyServiceTest, ACancelledTokenIsInvalidButADeliveryQueuedBeforeTheCancelStillRuns) {
  const NotifyToken token = watch(kLock);
  postState(kLock, 1);
  EXPECT_EQ(cancel(token), NotifyStatus::Ok);
  // Posted after the cancel, so it must queue nothing for this token; the single delivery below
  // stems from the first post.
  postState(kLock, 2);
  ASSERT_TRUE(dispatch::runUntilIdle());

  ASSERT_EQ(deliveries_.size(), 1u);
  EXPECT_EQ(deliveries_[0].token, token);
  // The queued handler ran with a token that was already invalid, so a client's handler has to
  // cope with a failed state query. The recorded state is therefore left unchecked.
  EXPECT_EQ(getState(token).status, NotifyStatus::InvalidToken);
  EXPECT_EQ(cancel(token), NotifyStatus::InvalidToken);
  // A new registration never gets the old token back.
  EXPECT_NE(watch(kLock), token);
}

TEST_F(NotifyServiceTest, RefusesWhatItCannotServe) {
  EXPECT_EQ(registerDispatch("", [](NotifyToken) {}).status, NotifyStatus::InvalidName);
  // The name is good here, so the missing handler alone causes the refusal.
  const NotifyRegistration withoutHandler = registerDispatch(kLock, nullptr);
  EXPECT_EQ(withoutHandler.status, NotifyStatus::InvalidRequest);
  EXPECT_EQ(withoutHandler.token, -1);
  EXPECT_EQ(getState(123456).status, NotifyStatus::InvalidToken);
  EXPECT_EQ(cancel(-1), NotifyStatus::InvalidToken);
  EXPECT_EQ(postState("", 1), NotifyStatus::InvalidName);
}

// Failures are set per name and separately for registrations and state queries; setting Ok lifts
// them again.
TEST_F(NotifyServiceTest, FailuresCanBeMadeForANameAndLifted) {
  failRegistrations(kLock, NotifyStatus::NotAuthorized);
  const NotifyRegistration refused = registerDispatch(kLock, [](NotifyToken) {});
  EXPECT_EQ(refused.status, NotifyStatus::NotAuthorized);
  EXPECT_EQ(refused.token, -1);
  const NotifyToken display = watch(kDisplay);  // other names are unaffected

  failStateQueries(kDisplay, NotifyStatus::Failed);
  // Only queries are made to fail: the post still stores its state. While the failure lasts a
  // query reports 0, and once it is lifted the stored 4 appears.
  postState(kDisplay, 4);
  EXPECT_EQ(getState(display).status, NotifyStatus::Failed);
  EXPECT_EQ(getState(display).state, 0u);

  failRegistrations(kLock, NotifyStatus::Ok);
  failStateQueries(kDisplay, NotifyStatus::Ok);
  watch(kLock);
  EXPECT_EQ(getState(display).status, NotifyStatus::Ok);
  EXPECT_EQ(getState(display).state, 4u);
}

}  // namespace
}  // namespace orn::notify
