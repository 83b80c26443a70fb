// What `orrindel report` reads from a report: figures over comparable intervals only, phases and
// gaps for the page, and what sets two reports apart.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orrindel/report/report_comparison.h"
#include "orrindel/report/report_digest.h"

namespace {

using nlohmann::ordered_json;
using orn::tools::report::digestReport;
using orn::tools::report::ReportDigest;

ordered_json sample(double elapsed, double interval, bool comparable, double cpu, double footprint, double frames,
                    int appState) {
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
  EXPECT_EQ(digest.comparableIntervals, 3u);
  ASSERT_TRUE(digest.cpuPercent);
  EXPECT_EQ(digest.cpuPercent->count, 3u);
  EXPECT_DOUBLE_EQ(digest.cpuPercent->maximum, 30);
  EXPECT_DOUBLE_EQ(digest.cpuPercent->median, 20);
  EXPECT_DOUBLE_EQ(digest.cpuPercent->lowerQuartile, 15);
  EXPECT_DOUBLE_EQ(digest.footprintBytes->maximum, 400);
  ASSERT_TRUE(digest.framesPerSecond);
  EXPECT_DOUBLE_EQ(digest.framesPerSecond->minimum, 30);
  EXPECT_DOUBLE_EQ(digest.framesPerSecond->maximum, 30);
  // Every sample is still plotted, the outlier marked as not comparable.
  ASSERT_EQ(digest.cpuSeries.size(), 5u);
  EXPECT_FALSE(digest.cpuSeries[3].comparable);
  ASSERT_EQ(digest.phases.size(), 4u);
  EXPECT_EQ(digest.phases[2].appState, 2);
  EXPECT_DOUBLE_EQ(digest.phases[2].from, 10);
  ASSERT_EQ(digest.gaps.size(), 1u);
  EXPECT_DOUBLE_EQ(digest.gaps[0].from, 10);
  EXPECT_EQ(digest.measuredSeconds, 46.0);
  ASSERT_EQ(digest.warningMarks.size(), 1u);
  EXPECT_DOUBLE_EQ(digest.warningMarks[0].elapsed, 12.5);
}

TEST(ReportDigestTest, AReportOfOtherShapesIsReadAsEmpty) {
  for (const char* text : {R"([])", R"({"samples": 3, "events": [1, {"event": 2}], "pipeline": []})",
                           R"({"samples": [{"elapsed": "5", "cpuPercent": null}], "warningTrace": {"warningKinds": [1]}})"}) {
    const ReportDigest digest = digestReport(ordered_json::parse(text));
    EXPECT_FALSE(digest.cpuPercent) << text;
    EXPECT_TRUE(digest.cpuSeries.empty()) << text;
    EXPECT_TRUE(digest.warningKinds.empty()) << text;
  }
}

TEST(ReportComparisonTest, SetsApartWarningKindsAndTheChannelsThatDifferMost) {
  ReportDigest first;
  ReportDigest second;
  first.warningKinds = {{"camera", "halvora/navigation", 3, {}, {}}, {"speed", "halvora/navigation", 1, {}, {}}};
  second.warningKinds = {{"speed", "halvora/navigation", 2, {}, {}}, {"jam", "halvora/carplay", 1, {}, {}}};
  first.channels = {{"halvora/navigation", 100, 2}, {"halvora/carplay", 10, 1}};
  second.channels = {{"halvora/navigation", 90, 2}, {"halvora/pip_floating", 50, 1}};
  const auto comparison = orn::tools::report::compareReports(first, second);
  ASSERT_EQ(comparison.onlyInFirst.size(), 1u);
  EXPECT_EQ(comparison.onlyInFirst[0].key, "camera");
  ASSERT_EQ(comparison.onlyInSecond.size(), 1u);
  EXPECT_EQ(comparison.onlyInSecond[0].key, "jam");
  ASSERT_EQ(comparison.channels.size(), 3u);
  EXPECT_EQ(comparison.channels[0].name, "halvora/pip_floating");  // 0 against 50
  EXPECT_EQ(comparison.channels[1].name, "halvora/carplay");       // 10 against 0
  EXPECT_EQ(comparison.channels[2].name, "halvora/navigation");    // 100 against 90
}

}  // namespace
