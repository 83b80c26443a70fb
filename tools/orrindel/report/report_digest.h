#pragma once
// What a report says, read once into plain numbers and lists for the summary, the page and the
// comparison. Reading never fails: a part that is missing or of another type than the schema
// says is left at its empty value, so any JSON can be read (the command validates first).

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orn::tools::report {

// Bytes in a mebibyte, for the figures shown in MiB.
inline constexpr double kMebibyte = 1024.0 * 1024.0;

// The spread of a set of numbers: quartiles by linear interpolation between order statistics.
struct Spread {
  std::size_t count = 0;
  double minimum = 0;
  double lowerQuartile = 0;
  double median = 0;
  double upperQuartile = 0;
  double maximum = 0;
};

// Nullopt for an empty set; values that are not finite are left out.
std::optional<Spread> spreadOf(std::vector<double> values);

struct TimedValue {
  double elapsed = 0;  // session seconds
  double value = 0;
  bool comparable = false;  // the interval that ends here may be compared with others
  int appState = -1;        // the application state the sample found (0 active, 1 inactive, 2 background)
};

// The interval before a sample, in the application state the sample found (0 active,
// 1 inactive, 2 background).
struct Phase {
  double from = 0;
  double to = 0;
  int appState = 0;
  bool comparable = false;
};

// A stretch with no samples that the probe logged as an observation gap.
struct Gap {
  double from = 0;
  double to = 0;
};

struct Mark {
  double elapsed = 0;
  std::string label;   // what kind of mark, report text: escape before showing
  std::string detail;  // more about this one mark (may be empty), report text
};

struct ChannelTraffic {
  std::string name;  // report text
  std::uint64_t calls = 0;
  std::size_t directions = 0;
};

struct WarningKind {
  std::string key;       // the kind's digest, report text
  std::string identity;  // what the kind is, readable: alert classes and types, the method; report text
  std::string channel;   // report text
  std::uint64_t occurrences = 0;
  std::optional<double> firstElapsed;
  std::optional<double> lastElapsed;
};

struct ReportDigest {
  std::string session;
  std::string appVersion;     // the host's "appVersion" and "appBuild"
  std::string appBuild;
  std::string hardwareModel;  // the device: "hardwareModel" and "iOSVersion"
  std::string systemVersion;
  std::string stopReason;
  std::optional<double> plannedSeconds;   // "limits"."durationSeconds"
  std::optional<double> measuredSeconds;  // "elapsed" of the last event (the stop)
  std::optional<double> wallSeconds;      // "stoppedAt" minus "startedAt"

  std::size_t samples = 0;
  std::size_t comparableIntervals = 0;
  std::size_t observationGaps = 0;
  // Over comparable intervals only.
  std::optional<Spread> cpuPercent;
  std::optional<Spread> footprintBytes;
  std::optional<Spread> framesPerSecond;
  // Every sample that has the value, for plots.
  std::vector<TimedValue> cpuSeries;
  std::vector<TimedValue> footprintSeries;
  std::vector<TimedValue> frameRateSeries;
  std::vector<Phase> phases;
  std::vector<Gap> gaps;

  std::uint64_t framesEnqueued = 0;
  std::size_t frameSamples = 0;

  std::size_t channelsCatalogued = 0;
  std::size_t boundaryKeys = 0;
  std::uint64_t boundaryCalls = 0;
  std::uint64_t channelEntriesDropped = 0;
  std::vector<ChannelTraffic> channels;  // busiest first, then by name

  std::size_t warningEvents = 0;
  std::vector<WarningKind> warningKinds;  // most frequent first, then by key
  std::vector<Mark> warningMarks;         // retained warning events, labelled by channel
  std::uint64_t warningsDropped = 0;
  std::uint64_t warningDuplicates = 0;
  std::uint64_t warningsRateLimited = 0;
  std::uint64_t routineDroppedForAlerts = 0;
  std::uint64_t warningKindsDropped = 0;

  std::uint64_t lockRevision = 0;
  std::map<std::string, std::uint64_t> lockNotifications;  // by notification name
  std::vector<Mark> lockMarks;                             // "lock-display-notification" events
  std::vector<Mark> appStateMarks;                         // application-state notifications

  std::map<std::string, std::size_t> evidenceByKind;
  std::map<std::string, std::uint64_t> evidenceDroppedByKind;
  std::size_t warningViewKinds = 0;
  std::uint64_t warningViewKindsDropped = 0;

  std::size_t events = 0;
  std::size_t viewSnapshots = 0;
  std::size_t candidateClasses = 0;
  bool exportTruncated = false;
};

// The report's limits that a digest compares against.
inline constexpr std::size_t kMaximumSamples = 160;
inline constexpr std::size_t kMaximumEvents = 256;

ReportDigest digestReport(const nlohmann::ordered_json& document);

}  // namespace orn::tools::report
