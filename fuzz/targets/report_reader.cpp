// `orrindel report` over any input as a report: parsing, schema validation, the summary, its JSON
// and the HTML page never fail on it, nothing they write carries a control character (other than
// the line breaks they put there themselves), and the page holds no script but its own two.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "orrindel/report/digest_output.h"
#include "orrindel/report/report_digest.h"
#include "orrindel/report/report_page.h"
#include "orrindel/report/report_schema.h"
#include "platform/json/parse.h"

namespace {

// Stands in for the charting library the page inlines.
constexpr const char* kChartLibrary = "window.Chart = function () {};";

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool onlyPrintable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orn::tools::report;
  const std::optional<nlohmann::ordered_json> document = orn::json::parseStrict(orn::fuzz::textOf({data, size}));
  if (!document) return 0;
  const auto violations = reportSchema().validate(*document, 21);
  orn::fuzz::require(violations.size() <= 21, "validation stops at its limit");
  const ReportDigest digest = digestReport(*document);
  std::ostringstream summary;
  writeDigest(digest, summary);
  orn::fuzz::require(onlyPrintable(summary.str()), "the summary escapes every control character");
  const std::string json = jsonOutput(digestJson(digest));
  orn::fuzz::require(onlyPrintable(json) && nlohmann::json::accept(json), "the summary's JSON is ASCII JSON");
  const std::string page = reportPage(digest, "report.json", kChartLibrary);
  orn::fuzz::require(onlyPrintable(page), "the page escapes every control character");
  // Its chart data, the charting library and its own script; nothing from the report opens or
  // closes another.
  orn::fuzz::require(occurrences(page, "<script") == 3 && occurrences(page, "</script") == 3,
                     "the page holds no script but its own");
  return 0;
}
