// What `orrindel report` reads from a report: figures over comparable intervals only, phases and
// gaps for the page, warning kinds by name, what sets two reports apart, and its JSON output.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/report_comparison.h"
#include "orrindel/report/report_digest.h"
#include "orrindel/report/report_listing.h"

namespace {

using nlohmann::ordered_json;
using orn::tools::report::digestReport;
using orn::tools::report::ReportDigest;

// Builds small reports as JSON, runs them through digestReport and checks the figures, phases,
// gaps and marks of the resulting ReportDigest. Other tests fill a ReportDigest by hand and pass
// it to the steps that take one: compareReports and writeComparison for two reports, digestJson
// and jsonOutput for scripts. The remaining tests cover the number and time texts, where the
// current time is passed in so that results do not depend on the clock.
ordered_json sample(double elapsed, double interval, bool comparable, double cpu, double footprint, double frames,
                    int appState) {
  // framesEnqueued is a running total, not a rate: the digest has to divide its growth by the
  // interval, so 150 to 300 over 5 seconds gives 30 frames per second.
  return {{"elapsed", elapsed},     {"appState", appState},
          {"interval", interval},   {"comparableInterval", comparable},
          {"cpuPercent", cpu},      {"resources", {{"footprintBytes", footprint}}},
          {"pipelineCounters", {{"framesEnqueued", frames}}}};
}

TEST(ReportDigestTest, FiguresComeFromComparableIntervalsOnly) {
  const ordered_json report = {
      {"startedAt", 1000.0},
      {"samples",
       {sample(0, 0, false, 0, 100, 0, 0), sample(5, 5, true, 10, 200, 150, 0), sample(10, 5, true, 20, 300, 300, 0),
        // after a suspension: not comparable, and its outlying figures must not count
        sample(40, 30, false, 95, 9000, 310, 2), sample(45, 5, true, 30, 400, 460, 2)}},
      {"events",
       {{{"event", "observation-gap"}, {"elapsed", 40.0}, {"details", {{"secondsSinceLastSample", 30.0}}}},
        {{"event", "stop"}, {"elapsed", 46.0}, {"details", {{"reason", "manual-upload"}}}}}},
      {"warningTrace", {{"events", {{{"at", 1012.5}, {"channel", "halvora/navigation"}}}}}}};
  const ReportDigest digest = digestReport(report);
  EXPECT_EQ(digest.samples, 5u);
  // Three of five: the first sample has no interval before it, and the one at 40 follows the
  // suspension.
  EXPECT_EQ(digest.comparableIntervals, 3u);
  ASSERT_TRUE(digest.cpuPercent);
  EXPECT_EQ(digest.cpuPercent->count, 3u);
  EXPECT_DOUBLE_EQ(digest.cpuPercent->maximum, 30);
  EXPECT_DOUBLE_EQ(digest.cpuPercent->median, 20);
  // The comparable CPU values are 10, 20 and 30. The lower quartile is interpolated halfway
  // between the first two, which gives 15; counting the 95 at elapsed 40 would shift every figure
  // here.
  EXPECT_DOUBLE_EQ(digest.cpuPercent->lowerQuartile, 15);
  EXPECT_DOUBLE_EQ(digest.footprintBytes->maximum, 400);
  ASSERT_TRUE(digest.framesPerSecond);
  // Minimum and maximum agree because each comparable interval adds 150 frames in 5 seconds. The
  // interval over the gap added 10 frames in 30 seconds and would pull the minimum down to about
  // 0.33.
  EXPECT_DOUBLE_EQ(digest.framesPerSecond->minimum, 30);
  EXPECT_DOUBLE_EQ(digest.framesPerSecond->maximum, 30);
  // Every sample is still plotted, the outlier marked as not comparable.
  ASSERT_EQ(digest.cpuSeries.size(), 5u);
  EXPECT_FALSE(digest.cpuSeries[3].comparable);
  // Five samples give four phases, one between each pair of neighbours. The third runs from 10 and
  // carries app state 2, the state of the sample at 40 that closes it, not that of the sample at
  // 10.
  ASSERT_EQ(digest.phases.size(), 4u);
  EXPECT_EQ(digest.phases[2].appState, 2);
  EXPECT_DOUBLE_EQ(digest.phases[2].from, 10);
  ASSERT_EQ(digest.gaps.size(), 1u);
  // The gap event is recorded when the gap ends, so its start is worked back: 40 minus the 30
  // seconds since the last sample is 10.
  EXPECT_DOUBLE_EQ(digest.gaps[0].from, 10);
  // The stop event at 46 sets the measured time, not the last sample at 45.
  EXPECT_EQ(digest.measuredSeconds, 46.0);
  ASSERT_EQ(digest.warningMarks.size(), 1u);
  // Trace events carry absolute times, so the start is subtracted: 1012.5 - 1000 = 12.5.
  EXPECT_DOUBLE_EQ(digest.warningMarks[0].elapsed, 12.5);
}

TEST(ReportDigestTest, AReportOfOtherShapesIsReadAsEmpty) {
  // Each text is valid JSON, so only the digest could stumble: an array as the root, members of
  // the wrong type, and a sample whose numbers are a string and null. Such parts must be skipped
  // without an exception.
  for (const char* text : {R"([])", R"({"samples": 3, "events": [1, {"event": 2}], "pipeline": []})",
                           R"({"samples": [{"elapsed": "5", "cpuPercent": null}], "warningTrace": {"warningKinds": [1]}})"}) {
    const ReportDigest digest = digestReport(ordered_json::parse(text));
    EXPECT_FALSE(digest.cpuPercent) << text;
    EXPECT_TRUE(digest.cpuSeries.empty()) << text;
    EXPECT_TRUE(digest.warningKinds.empty()) << text;
  }
}

TEST(ReportComparisonTest, SetsApartWarningKindsAndComparesChannelsPerMinute) {
  ReportDigest first;
  ReportDigest second;
  first.measuredSeconds = 120;
  second.measuredSeconds = 600;
  // The kind "speed" is in both digests and its entries differ (1 and 2), yet it must appear in
  // neither list: kinds are matched by key.
  first.warningKinds = {{"camera", "", "halvora/navigation", 3, {}, {}}, {"speed", "", "halvora/navigation", 1, {}, {}}};
  second.warningKinds = {{"speed", "", "halvora/navigation", 2, {}, {}}, {"jam", "", "halvora/carplay", 1, {}, {}}};
  // Per minute: navigation 50 and 50, carplay 5 and 0, pip_floating 0 and 30. Raw counts would
  // put navigation (100 against 500) first.
  first.channels = {{"halvora/navigation", 100, 2}, {"halvora/carplay", 10, 1}};
  second.channels = {{"halvora/navigation", 500, 2}, {"halvora/pip_floating", 300, 1}};
  const auto comparison = orn::tools::report::compareReports(first, second);
  ASSERT_EQ(comparison.onlyInFirst.size(), 1u);
  EXPECT_EQ(comparison.onlyInFirst[0].key, "camera");
  ASSERT_EQ(comparison.onlyInSecond.size(), 1u);
  EXPECT_EQ(comparison.onlyInSecond[0].key, "jam");
  // The list is the union of both sides; a channel that one report lacks counts as 0 there.
  ASSERT_EQ(comparison.channels.size(), 3u);
  // The largest difference in rate comes first: 30 for pip_floating, then 5 for carplay, then 0
  // for navigation.
  EXPECT_EQ(comparison.channels[0].name, "halvora/pip_floating");
  EXPECT_EQ(comparison.channels[1].name, "halvora/carplay");
  EXPECT_EQ(comparison.channels[2].name, "halvora/navigation");
  EXPECT_EQ(comparison.channels[2].firstPerMinute, 50.0);
  EXPECT_EQ(comparison.channels[2].secondPerMinute, 50.0);

  std::ostringstream text;
  orn::tools::report::writeComparison(first, second, "a.json", "b.json", text);
  // The rates come first and the raw counts follow in brackets: 300 events in 600 seconds are 30
  // per minute.
  EXPECT_NE(text.str().find("\"halvora/pip_floating\": 0, 30 (0, 300)"), std::string::npos) << text.str();
  // The line break and indent tie the search to a line of the channel list, where a channel with
  // equal rates is left out.
  EXPECT_EQ(text.str().find("\n    \"halvora/navigation\":"), std::string::npos) << "equal rates listed as differing";
}

TEST(ReportComparisonTest, MediansKeepTwoSignificantDigits) {
  // Two digits are the least kept, not the most: 312.4 keeps its whole part as 312. Zeros after
  // the point do not count as significant, so 0.0314 becomes 0.031, and 29.97 rounds up to 30.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {0.0314, "0.031"}, {0.314, "0.31"}, {0.35, "0.35"}, {3.14, "3.1"}, {22.04, "22"}, {312.4, "312"},
               {29.97, "30"}};
  for (const auto& each : cases) EXPECT_EQ(orn::tools::report::twoSignificant(each.value), each.text) << each.value;

  // Medians 0.31 and 0.35 percent: one decimal would show both as 0.3.
  ReportDigest first;
  ReportDigest second;
  // With three values the quartiles fall halfway between neighbours: 0.29 and 0.31 give 0.30, 0.31
  // and 0.33 give 0.32. These are the bracketed figures expected below.
  first.cpuPercent = orn::tools::report::spreadOf({0.29, 0.31, 0.33});
  second.cpuPercent = orn::tools::report::spreadOf({0.33, 0.35, 0.37});
  std::ostringstream text;
  orn::tools::report::writeComparison(first, second, "a.json", "b.json", text);
  EXPECT_NE(text.str().find("CPU, percent of one core: A 0.31 (0.30 to 0.32), B 0.35 (0.34 to 0.36)"), std::string::npos)
      << text.str();
}

// --json is for scripts: every entry, every text whole, with JSON's own escapes.
TEST(ReportDigestTest, JsonOutputIsWholeAndStandardlyEscaped) {
  ReportDigest digest;
  // The name is long enough to reveal any cutting, and it ends in a right-to-left override and a
  // control character, which both need an escape.
  const std::string longName = "halvora/" + std::string(150, 'n') + "\u202E\x01";
  // Twenty channels and the long one make 21, so a cap on the list would show. All have the same
  // count, and the long name is still expected last.
  for (int index = 0; index < 20; ++index) digest.channels.push_back({"halvora/channel-" + std::to_string(index), 1, 1});
  digest.channels.push_back({longName, 1, 1});
  const std::string text = orn::tools::report::jsonOutput(orn::tools::report::digestJson(digest));
  const auto parsed = nlohmann::json::parse(text);
  ASSERT_EQ(parsed["channels"]["busiest"].size(), 21u);
  // Parsing the output back must give the original name, which proves that the escapes lose
  // nothing.
  EXPECT_EQ(parsed["channels"]["busiest"][20]["name"], longName);
  EXPECT_NE(text.find("\\u202e\\u0001"), std::string::npos) << "not JSON's escapes";
  EXPECT_EQ(text.find("\\u{"), std::string::npos) << "the terminal's escapes in JSON";
  // Without the cast, a byte of 0x80 or more would be negative where char is signed and would pass
  // as ASCII.
  for (const char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << "not ASCII";
}

TEST(ReportDigestTest, NamesWarningKindsByTheirAlertsAndTheMethodThatMadeThem) {
  const ordered_json report = {
      {"startedAt", 1000.0},
      {"warningTrace",
       {{"events",
         {{{"at", 1010.0},
           {"channel", "halvora/warnings"},
           {"method", "onCameraAhead"},
           {"priorityAlert", true},
           {"alerts", {{"upcomingAlerts", {{{"class", "HVSpeedCamera"}, {"fields", {{"type", 2}}}}}}}}},
          {{"at", 1020.0},
           {"channel", "halvora/warnings"},
           {"method", "updateSpeedLimit"},
           {"priorityAlert", true},
           {"alerts", {{"data", {{"warnings", {{{"signCode", {{"omitted", true}}}, {"imageId", {{"omitted", true}}}}}}}}}}}}},
        {"warningKinds",
         {{"0f3a",
           {{"firstAt", 1010.0},
            {"lastAt", 1030.0},
            {"channel", "halvora/warnings"},
            {"occurrences", 4},
            {"firstExample", {{"upcomingAlerts", {{{"class", "HVSpeedCamera"}, {"fields", {{"type", 2}}}}}}}}}}}}}}};
  const ReportDigest digest = digestReport(report);
  ASSERT_EQ(digest.warningKinds.size(), 1u);
  EXPECT_EQ(digest.warningKinds[0].key, "0f3a");
  // The entry under warningKinds names no method. onCameraAhead appears only in the trace event at
  // 1010, which shares the kind's firstAt, channel and alerts, so the digest has to join the two.
  EXPECT_EQ(digest.warningKinds[0].identity, "HVSpeedCamera, type 2 by onCameraAhead");
  ASSERT_EQ(digest.warningMarks.size(), 2u);
  // A mark's label leaves the method out; it goes into the detail with the channel.
  EXPECT_EQ(digest.warningMarks[0].label, "HVSpeedCamera, type 2");
  EXPECT_EQ(digest.warningMarks[0].detail, "on halvora/warnings, method onCameraAhead, alert");
  // No class and no type: the alert's field names (their values are withheld).
  EXPECT_EQ(digest.warningMarks[1].label, "fields imageId, signCode");
}

TEST(ReportSinceTest, TakesInstantsInUtcAndSpansBeforeNow) {
  using namespace std::chrono;
  // Noon is chosen so that spans are easy to check: 12 hours back is midnight of the same day, 7
  // days back is noon on the 7th.
  const system_clock::time_point now = sys_days{2026y / 12 / 14} + hours(12);
  const auto since = [&](const char* text) { return orn::tools::report::parseSince(text, now); };
  // A date without a time means midnight UTC.
  EXPECT_EQ(since("2026-12-14"), sys_days{2026y / 12 / 14});
  EXPECT_EQ(since("2026-12-14T09:28"), sys_days{2026y / 12 / 14} + hours(9) + minutes(28));
  EXPECT_EQ(since("2026-12-14T09:28:32Z"), sys_days{2026y / 12 / 14} + hours(9) + minutes(28) + seconds(32));
  EXPECT_EQ(since("90s"), now - seconds(90));
  EXPECT_EQ(since("12h"), sys_days{2026y / 12 / 14});
  EXPECT_EQ(since("7d"), sys_days{2026y / 12 / 7} + hours(12));
  // In turn: no text, a word, a day that does not exist, an hour out of range, a space where the T
  // belongs, a negative span, an unknown unit and a unit without a number.
  for (const char* bad : {"", "yesterday", "2026-02-30", "2026-12-14T25:00", "2026-12-14 09:28", "-5m", "5w", "d"}) {
    EXPECT_FALSE(since(bad)) << bad;
  }
  // 34,112,933 ms are 9 h (32,400 s), 28 min (1,680 s), 32 s and 933 ms.
  EXPECT_EQ(orn::tools::report::utcText(sys_days{2026y / 12 / 14} + milliseconds(34'112'933)), "2026-12-14T09:28:32.933Z");
}

}  // namespace
