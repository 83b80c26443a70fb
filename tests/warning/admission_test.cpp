// Scope and admission: how long the trace stays open, what a new epoch clears, and the per-channel
// and global rates that decide which payloads are kept. All timing on the virtual clock.

#include <string>

#include "platform/dispatch/clock.h"
#include "warning_fixture.h"

namespace orn::warning::testing {
namespace {

// A payload without alerts, and one that carries them.
Id routine() { return dictionary({{"type", text("camera")}}); }
// The non-empty array under "alerts" is what sets this payload apart; the same camera entry at the
// top level, as in routine(), does not count as an alert.
Id priority() { return dictionary({{"alerts", array({dictionary({{"type", text("camera")}})})}}); }

// Adds helpers that judge admission from the outside, by reading the counters the trace keeps for
// each channel.
class Admission : public WarningTraceTest {
 protected:
  static std::uint64_t admitted(const std::string& channel) {
    const ordered_json counters = sampling(channel);
    // A channel has no counters until a payload of it has been registered, and then counts as 0.
    // This lets send() compare before and after on a first payload too.
    return counters.is_null() ? 0 : counters["admitted"].get<std::uint64_t>();
  }
  // Sends `payload` on `channel` and says whether it was admitted.
  static bool send(const std::string& channel, const Id& payload, std::string_view method = "update") {
    // Admission shows as a rise of the channel's own counter, so traffic on other channels cannot
    // distort the answer.
    const std::uint64_t before = admitted(channel);
    ORNWarningTracePayload(channel, method, payload.get());
    return admitted(channel) > before;
  }
};

// The first number is the duration asked for, the second the one that must result. 120, 900, 1800
// and 3600 are kept as they are, while 600 and 0 fall back to 1800 seconds.
TEST_F(Admission, ScopeLastsItsAcceptedDurationOrHalfAnHour) {
  for (const auto& [asked, open] : std::vector<std::pair<double, double>>{
           {120, 120}, {900, 900}, {1800, 1800}, {3600, 3600}, {600, 1800}, {0, 1800}}) {
    SCOPED_TRACE(asked);
    // The loop variable named open hides the fixture's method, so the call needs this->.
    this->open(asked);
    // Tests both sides of the deadline: a scope of 120 seconds is still active at 119.999 and
    // closed at exactly 120.
    advance(open - 0.001);
    EXPECT_TRUE(ORNWarningTraceActive());
    advance(0.001);
    EXPECT_FALSE(ORNWarningTraceActive()) << "closed at its deadline";
    EXPECT_FALSE(send("halvora/alerts", routine())) << "nothing is admitted after the deadline";
  }
}

TEST_F(Admission, ReopeningTheSameEpochKeepsDataAndDeadlineWhileANewEpochClearsThem) {
  ORNWarningTraceSetScopeForDuration(true, "drive", 120);
  ASSERT_TRUE(send("halvora/alerts", routine()));
  advance(100);
  ORNWarningTraceSetScope(false, "");
  EXPECT_FALSE(ORNWarningTraceActive());
  EXPECT_EQ(events().size(), 1U) << "closing keeps the data";
  // Same epoch, 100 seconds after the first opening, asking for 3600. The original 120 seconds
  // still rule, so the 20 seconds that follow reach the deadline.
  ORNWarningTraceSetScopeForDuration(true, "drive", 3600);
  EXPECT_EQ(events().size(), 1U);
  EXPECT_EQ(snapshot()["epoch"], "drive");
  advance(20);
  EXPECT_FALSE(ORNWarningTraceActive()) << "the first deadline stays";

  ORNWarningTraceSetScopeForDuration(true, "next", 120);
  const ordered_json cleared = snapshot();
  EXPECT_TRUE(cleared["active"].get<bool>());
  EXPECT_EQ(cleared["epoch"], "next");
  EXPECT_TRUE(cleared["events"].empty());
  EXPECT_TRUE(cleared["perChannelSampling"].empty());
  EXPECT_EQ(cleared["bytes"], 0U);
}

TEST_F(Admission, AnUnusableTimebaseKeepsTheTraceClosed) {
  // The 900 seconds asked for next are a duration accepted elsewhere, so the trace must stay
  // closed because of this timebase.
  dispatch::setTimebase({1, 0});
  open(900);
  EXPECT_FALSE(ORNWarningTraceActive());
  ORNWarningTracePayload("halvora/alerts", "update", routine().get());
  // Null instead of zeroed counters: a payload that meets a closed trace is not even counted as
  // received.
  EXPECT_TRUE(sampling("halvora/alerts").is_null());
}

TEST_F(Admission, RoutinePayloadsOfAChannelAreSampledEverySecondThenEveryTenAfterTwoMinutes) {
  EXPECT_TRUE(send("halvora/alerts", routine()));
  advance(0.5);
  EXPECT_FALSE(send("halvora/alerts", routine())) << "0.5 s after the last admission";
  advance(0.5);
  EXPECT_TRUE(send("halvora/alerts", routine()));
  EXPECT_TRUE(send("halvora/other", routine())) << "each channel has its own interval";

  // Now 121 seconds in, past the two minutes, so the interval grows from 1 to 10 seconds. The next
  // admission at 121 sets the start, which makes 130.9 too early and 131 just right.
  advance(120);  // sparse mode
  EXPECT_TRUE(send("halvora/alerts", routine()));
  advance(9.9);
  EXPECT_FALSE(send("halvora/alerts", routine()));
  advance(0.1);
  EXPECT_TRUE(send("halvora/alerts", routine()));

  const ordered_json counters = sampling("halvora/alerts");
  // Sends fell at 0, 0.5, 1, 121, 130.9 and 131 seconds; those at 0.5 and 130.9 were limited. The
  // payload on the other channel is not in these numbers.
  EXPECT_EQ(counters, (ordered_json{{"received", 6}, {"admitted", 4}, {"limited", 2}, {"priorityAdmitted", 0}}));
  EXPECT_EQ(snapshot()["rateLimited"], 2U);
}

TEST_F(Admission, PriorityPayloadsHaveTheirOwnQuarterSecondIntervalThenOneSecond) {
  EXPECT_TRUE(send("halvora/alerts", routine()));
  EXPECT_TRUE(send("halvora/alerts", priority())) << "independent of the routine interval";
  advance(0.2);
  EXPECT_FALSE(send("halvora/alerts", priority()));
  // 0.2 and 0.05 add up to the quarter second since the last priority admission; the refused
  // attempt in between did not restart the interval.
  advance(0.05);
  EXPECT_TRUE(send("halvora/alerts", priority()));

  advance(120);
  EXPECT_TRUE(send("halvora/alerts", priority()));
  advance(0.5);
  EXPECT_FALSE(send("halvora/alerts", priority()));
  advance(0.5);
  EXPECT_TRUE(send("halvora/alerts", priority()));
  // Admitted at 0, 0.25, 120.25 and 121.25 seconds. The routine payload at the start is not
  // included.
  EXPECT_EQ(sampling("halvora/alerts")["priorityAdmitted"], 4U);
}

TEST_F(Admission, EightRoutineAdmissionsFillTheWindowWhilePriorityStillHasItsOwn) {
  // Each payload uses a new channel and the clock stands still, so the interval per channel plays
  // no part and the global limit alone can refuse the ninth.
  for (int channel = 0; channel < 8; ++channel) ASSERT_TRUE(send("routine/" + std::to_string(channel), routine()));
  EXPECT_FALSE(send("routine/fresh", routine())) << "a ninth routine payload in the window, even on a fresh channel";
  // Admitted although the routine share is used up. With the seven that follow it fills the eight
  // priority places, so the next one is refused as well.
  EXPECT_TRUE(send("priority/0", priority()));
  for (int channel = 1; channel < 8; ++channel) ASSERT_TRUE(send("priority/" + std::to_string(channel), priority()));
  EXPECT_FALSE(send("priority/fresh", priority()));
  advance(1.0);
  EXPECT_TRUE(send("routine/fresh", routine())) << "a new window";
}

TEST_F(Admission, The129thChannelIsRefusedEveryTimeAndCountsOnlyAsRateLimited) {
  for (int channel = 0; channel < 128; ++channel) {
    ORNWarningTracePayload("channel/" + std::to_string(channel), "update", routine().get());
    // One second between payloads opens a new global window each time, so the later refusals come
    // from the number of channels and not from the rate.
    advance(1.0);
  }
  // Taken after the 128 channels exist, so the difference below covers just the three late
  // attempts.
  const std::uint64_t before = snapshot()["rateLimited"];
  for (int attempt = 0; attempt < 3; ++attempt) {
    ORNWarningTracePayload("channel/late", "update", routine().get());
    advance(1.0);
  }
  const ordered_json after = snapshot();
  EXPECT_EQ(after["perChannelSampling"].size(), 128U);
  EXPECT_FALSE(after["perChannelSampling"].contains("channel/late"));
  EXPECT_EQ(after["rateLimited"].get<std::uint64_t>() - before, 3U);
}

// Limits are 256 characters for a channel and 96 for a method, and an empty channel is ignored
// too. These payloads leave no trace in the counters, unlike those that are rate limited.
TEST_F(Admission, OverLongNamesAreIgnoredWithoutCounting) {
  ORNWarningTracePayload(std::string(257, 'c'), "update", routine().get());
  ORNWarningTracePayload("halvora/alerts", std::string(97, 'm'), routine().get());
  ORNWarningTracePayload("", "update", routine().get());
  const ordered_json after = snapshot();
  EXPECT_TRUE(after["perChannelSampling"].empty());
  EXPECT_EQ(after["rateLimited"], 0U);
  EXPECT_TRUE(send(std::string(256, 'c'), routine(), std::string(96, 'm'))) << "the longest accepted names";
}

// The payload is a function and not an object, so it is built when its test runs instead of while
// the tests are being registered. Lambdas without captures convert to it.
struct PriorityCase {
  const char* name;
  Id (*payload)();
  bool priority;
};

class PriorityTest : public WarningTraceTest, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(PriorityTest, CarriesAlerts) { EXPECT_EQ(ORNWarningTracePriority(GetParam().payload().get(), 0), GetParam().priority); }

// Puts an alert list under the given number of "data" wrappers; 0 leaves the list at the top
// level.
Id nested(int levels) {
  Id value = dictionary({{"stickyAlerts", array({text("sign")})}});
  for (int level = 0; level < levels; ++level) value = dictionary({{"data", value}});
  return value;
}

// The cases mark where the search for alerts ends: three levels of "data" are followed but not
// four, and the fourth array element is looked at but not the fifth. A container must have
// content, though a null inside is enough, and text under an alert key does not count. The names
// become test names, so they must be unique and use letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Payloads, PriorityTest,
    ::testing::Values(
        PriorityCase{"EmptyUpcomingAlerts", [] { return dictionary({{"upcomingAlerts", array({})}}); }, false},
        PriorityCase{"StickyAlertsUnderData", [] { return nested(1); }, true},
        PriorityCase{"ThreeLevelsDown", [] { return nested(3); }, true},
        PriorityCase{"FourLevelsDown", [] { return nested(4); }, false},
        PriorityCase{"NonEmptyWarningsDictionary", [] { return dictionary({{"warnings", dictionary({{"a", null()}})}}); }, true},
        PriorityCase{"AlertsAsText", [] { return dictionary({{"alerts", text("camera")}}); }, false},
        PriorityCase{"FourthArrayElement", [] { return array({null(), null(), null(), nested(0)}); }, true},
        PriorityCase{"FifthArrayElement", [] { return array({null(), null(), null(), null(), nested(0)}); }, false},
        PriorityCase{"HostModel", [] { return model("Runner.SpeedAlertModel", {}); }, true},
        PriorityCase{"NoPayload", [] { return Id(); }, false}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

}  // namespace
}  // namespace orn::warning::testing
