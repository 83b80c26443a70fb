/*
 * Joins what the store knows about each report with a digest of its body, then renders the result
 * as a column-aligned text table or as a JSON array. listReports does all the store access; both
 * writers work from the vector it returns and show just the store's fields for an entry without a
 * digest. parseSince turns text into a time of the same type that listReports takes as its lower
 * bound, and utcText prints that type. Instants are in UTC with millisecond ticks, and no state is
 * kept between calls.
 */
#include "orrindel/report/report_listing.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <ostream>

#include "orrindel/report/digest_output.h"
#include "orrindel/report/printable.h"
#include "platform/json/parse.h"

namespace orn::tools::report {

using nlohmann::ordered_json;
using Milliseconds = std::chrono::milliseconds;
using Instant = std::chrono::sys_time<Milliseconds>;

namespace {

// Adds the counts of the separate kinds into one total, 0 when the map is empty. dropsText and
// listingJson both use it, so the two outputs agree.
std::uint64_t droppedEvidence(const ReportDigest& digest) {
  std::uint64_t dropped = 0;
  for (const auto& [kind, count] : digest.evidenceDroppedByKind) dropped += count;
  return dropped;
}

// An empty build leaves out the parentheses: version "2.1" with build "345" gives "2.1 (345)", and
// without a build just "2.1".
std::string appText(const ReportDigest& digest) {
  return digest.appBuild.empty() ? digest.appVersion : digest.appVersion + " (" + digest.appBuild + ")";
}

std::string deviceText(const ReportDigest& digest) {
  return digest.systemVersion.empty() ? digest.hardwareModel : digest.hardwareModel + ", " + digest.systemVersion;
}

std::string lengthText(const ReportDigest& digest) {
  // An absent length is shown as "? s" and not as zero, so an unknown duration cannot be taken for
  // a measurement that stopped at once.
  const auto seconds = [](const std::optional<double>& value) { return value ? oneDecimal(*value) + " s" : std::string("? s"); };
  return seconds(digest.measuredSeconds) + " of " + seconds(digest.plannedSeconds);
}

std::optional<int> digits(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text. For "30x", from_chars stops at the x, end falls short of
  // the text's end and the result is nullopt; a value too large for an int gives an error code
  // instead.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "YYYY-MM-DD", optionally followed by "THH:MM" and ":SS", optionally by "Z".
std::optional<Instant> utcInstant(std::string_view text) {
  if (text.ends_with('Z')) text.remove_suffix(1);
  // With any Z removed, the accepted lengths are a date (10), a date with minutes (16) and one
  // with seconds (19). This test must come first, because the fixed positions read below exist
  // only at these lengths.
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text.size() > 10 && (text[10] != 'T' || text[13] != ':')) ||
      (text.size() > 16 && text[16] != ':')) {
    return std::nullopt;
  }
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  // Parts that a shorter text leaves out count as zero, so "2026-12-14" means midnight at the
  // start of that day.
  const auto hour = text.size() > 10 ? digits(text.substr(11, 2)) : std::optional(0);
  const auto minute = text.size() > 10 ? digits(text.substr(14, 2)) : std::optional(0);
  const auto second = text.size() > 16 ? digits(text.substr(17, 2)) : std::optional(0);
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Refuses a day the month does not have. Without this test, 2026-02-30 would convert to 2 March
  // instead of being rejected.
  if (!date.ok()) return std::nullopt;
  return Instant(std::chrono::sys_days(date)) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

}  // namespace

std::vector<ListedReport> listReports(receiver::ReportStore& store, Instant since) {
  std::vector<ListedReport> reports;
  for (receiver::ReportListing& listed : store.list(since)) {
    // The listing entry is moved from here, so the identifier is read from report.stored
    // afterwards and not from listed.
    ListedReport report{std::move(listed), std::nullopt};
    // A report may have gone between the listing and now; it is shown as it was listed.
    if (std::optional<receiver::StoredReport> stored = store.read(report.stored.reportId)) {
      // A body that does not parse and one that is JSON but not an object both leave the digest
      // empty. The report is still added to the result.
      const std::optional<ordered_json> document = json::parseStrict(stored->body);
      if (document && document->is_object()) report.digest = digestReport(*document);
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

std::string utcText(Instant time) {
  // Rounds down and not toward zero, which keeps the fraction between 0 and 999 for times before
  // 1970 too: one millisecond before the epoch prints as 1969-12-31T23:59:59.999Z.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
  std::tm parts{};
  gmtime_r(&whole, &parts);
  char text[48];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>((time - seconds).count()));
  return std::string(text, length) + fraction;
}

std::optional<Instant> parseSince(std::string_view text, std::chrono::system_clock::time_point now) {
  // The two forms cannot be confused: an instant ends in a digit or Z, a span in one of the
  // lower-case unit letters.
  if (auto instant = utcInstant(text)) return instant;
  if (text.size() < 2) return std::nullopt;
  const auto count = digits(text.substr(0, text.size() - 1));
  // digits accepts a minus sign, so "-5m" gets this far; as a span before now it would name a time
  // in the future.
  if (!count || *count < 0) return std::nullopt;
  std::chrono::seconds unit{};
  switch (text.back()) {
    case 's': unit = std::chrono::seconds(1); break;
    case 'm': unit = std::chrono::minutes(1); break;
    case 'h': unit = std::chrono::hours(1); break;
    case 'd': unit = std::chrono::days(1); break;
    default: return std::nullopt;
  }
  // For "90s", 90 times one second is taken from now. The cast is needed because the system clock
  // may tick finer than a millisecond, and such a time does not convert implicitly.
  return std::chrono::time_point_cast<Milliseconds>(now) - *count * unit;
}

std::string dropsText(const ReportDigest& digest) {
  std::string text;
  // Zero counts add nothing, and the comma is written only when a phrase already precedes. A
  // truncated export with 3 dropped warnings reads "export truncated, 3 warnings dropped".
  const auto add = [&](std::uint64_t count, const char* what) {
    if (count > 0) text += (text.empty() ? "" : ", ") + std::to_string(count) + ' ' + what;
  };
  if (digest.exportTruncated) text = "export truncated";
  // Reaching the limit is enough: a log of exactly kMaximumEvents events is reported as full. The
  // samples below follow the same rule.
  if (digest.events >= kMaximumEvents) text += std::string(text.empty() ? "" : ", ") + "event log full";
  if (digest.samples >= kMaximumSamples) text += std::string(text.empty() ? "" : ", ") + "samples at their limit";
  add(digest.warningsDropped, "warnings dropped");
  add(digest.warningKindsDropped, "warning-kind updates refused");
  add(droppedEvidence(digest), "evidence events dropped");
  add(digest.warningViewKindsDropped, "warning-view kinds dropped");
  add(digest.channelEntriesDropped, "channel entries dropped");
  return text.empty() ? "none" : text;
}

void writeListing(const std::vector<ListedReport>& reports, std::ostream& out) {
  // setw pads short text but does not cut long text, so a value wider than its column pushes the
  // rest of its line to the right.
  const auto column = [&](const std::string& text, int width) { out << std::left << std::setw(width) << text << "  "; };
  column("Report", 36);
  column("Received (UTC)", 24);
  out << std::right << std::setw(8) << "Bytes" << "  ";
  column("App", 16);
  column("Device", 28);
  column("Measured", 18);
  column("Stop reason", 24);
  out << "Drops and truncation\n";
  for (const ListedReport& report : reports) {
    column(report.stored.reportId, 36);
    column(utcText(report.stored.receivedAt), 24);
    out << std::right << std::setw(8) << report.stored.bytes << "  ";
    if (!report.digest) {
      out << "(not a JSON object)\n";
      continue;
    }
    const ReportDigest& digest = *report.digest;
    // The cut (24) is wider than the column (16), so a longer version stays readable at the cost
    // of alignment on that line. The device and stop reason are treated alike.
    column(printable(appText(digest), 24), 16);
    column(printable(deviceText(digest), 40), 28);
    column(lengthText(digest), 18);
    column(printable(digest.stopReason, 40), 24);
    out << printable(dropsText(digest), 256) << '\n';
  }
}

ordered_json listingJson(const std::vector<ListedReport>& reports) {
  // An absent duration becomes JSON null, so the key is present in each readable entry.
  const auto optional = [](const std::optional<double>& value) { return value ? ordered_json(*value) : ordered_json(); };
  ordered_json list = ordered_json::array();
  for (const ListedReport& report : reports) {
    ordered_json entry{{"reportId", report.stored.reportId},
                       {"receivedAt", utcText(report.stored.receivedAt)},
                       {"bytes", report.stored.bytes},
                       {"sha256", report.stored.sha256}};
    if (!report.digest) {
      entry["readable"] = false;
    } else {
      const ReportDigest& digest = *report.digest;
      entry["readable"] = true;
      entry["appVersion"] = digest.appVersion;
      entry["appBuild"] = digest.appBuild;
      entry["hardwareModel"] = digest.hardwareModel;
      entry["systemVersion"] = digest.systemVersion;
      entry["measuredSeconds"] = optional(digest.measuredSeconds);
      entry["plannedSeconds"] = optional(digest.plannedSeconds);
      entry["stopReason"] = digest.stopReason;
      // Uses the same limits and counts as dropsText, but keeps zeros and false values, so a
      // consumer can rely on each key being there.
      entry["drops"] = {{"exportTruncated", digest.exportTruncated},
                        {"eventLogFull", digest.events >= kMaximumEvents},
                        {"samplesAtLimit", digest.samples >= kMaximumSamples},
                        {"warnings", digest.warningsDropped},
                        {"warningKindUpdates", digest.warningKindsDropped},
                        {"evidence", droppedEvidence(digest)},
                        {"warningViewKinds", digest.warningViewKindsDropped},
                        {"channelEntries", digest.channelEntriesDropped}};
    }
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace orn::tools::report
