// Which uploads a receiver admits before it reads a body: the codes it takes, and each code's rate.

#include <gtest/gtest.h>

#include "receiver/rate_limit.h"
#include "receiver/upload_codes.h"

namespace {

using orn::receiver::PerCodeRateLimit;
using orn::receiver::UploadCodes;
using namespace std::chrono_literals;

TEST(UploadCodesTest, TellsWhichCodeWasOfferedAndNothingForAnythingElse) {
  const std::string first(32, 'a');
  const std::string second = "Zx-_" + std::string(28, '9');
  const UploadCodes codes({first, second, first});

  EXPECT_EQ(codes.size(), 2u) << "a code given twice is one code";
  EXPECT_EQ(codes.match(first), 0u);
  EXPECT_EQ(codes.match(second), 1u);
  for (const std::string& offered : {std::string(), first.substr(0, 31), first + "a", std::string(32, 'A')}) {
    EXPECT_FALSE(codes.match(offered)) << offered;
  }
  EXPECT_THROW(UploadCodes({}), std::invalid_argument);
  EXPECT_THROW(UploadCodes({first, ""}), std::invalid_argument);
}

// Codes put in force in place of others keep their numbers (and so their rate) when they stay;
// a new code never takes the number of one taken out.
TEST(UploadCodesTest, ReplacedCodesKeepTheNumbersOfThoseThatStayAndNeverReuseOne) {
  const std::string stays(32, 's');
  const std::string goes(32, 'g');
  const std::string arrives(32, 'a');
  orn::receiver::CurrentUploadCodes codes(UploadCodes({goes, stays}));
  const auto before = codes.get();

  codes.replace({arrives, stays});

  EXPECT_EQ(codes.get()->match(stays), before->match(stays));
  EXPECT_FALSE(codes.get()->match(goes));
  EXPECT_EQ(codes.get()->match(arrives), 2u);
  EXPECT_EQ(before->match(goes), 0u) << "a set in use stays whole";
  EXPECT_THROW(codes.replace({}), std::invalid_argument);
  EXPECT_EQ(codes.get()->match(arrives), 2u) << "a refused set leaves the set in force";
  codes.replace({goes});
  EXPECT_EQ(codes.get()->match(goes), 3u);
}

TEST(PerCodeRateLimitTest, ABurstOfAMinutesWorthPassesThenTheRateRefillsIt) {
  PerCodeRateLimit limit(2);
  const auto start = PerCodeRateLimit::Clock::time_point{} + 1h;

  EXPECT_TRUE(limit.admit(0, start));
  EXPECT_TRUE(limit.admit(0, start));
  EXPECT_FALSE(limit.admit(0, start + 29s));
  EXPECT_TRUE(limit.admit(1, start + 29s)) << "another code has a bucket of its own";
  EXPECT_TRUE(limit.admit(0, start + 30s)) << "half a minute at 2 a minute refills one";
  EXPECT_FALSE(limit.admit(0, start + 31s));
  // A long pause refills no more than the burst.
  EXPECT_TRUE(limit.admit(0, start + 2h));
  EXPECT_TRUE(limit.admit(0, start + 2h));
  EXPECT_FALSE(limit.admit(0, start + 2h));
}

TEST(PerCodeRateLimitTest, ARateBelowOneAMinuteStillLetsOneReportThrough) {
  PerCodeRateLimit limit(0.5);
  const auto start = PerCodeRateLimit::Clock::time_point{} + 1h;

  EXPECT_TRUE(limit.admit(0, start));
  EXPECT_FALSE(limit.admit(0, start + 119s));
  EXPECT_TRUE(limit.admit(0, start + 120s));
  EXPECT_THROW(PerCodeRateLimit(0), std::invalid_argument);
}

}  // namespace
