// The report's schema as `orrindel report` applies it: the validator's keywords, the built-in
// schema against a delivered report and broken copies of it, and report text made printable.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "launch/private_directory.h"
#include "orrindel/report/json_schema.h"
#include "orrindel/report/printable.h"
#include "orrindel/report/report_digest.h"
#include "orrindel/report/report_page.h"
#include "orrindel/report/report_schema.h"
#include "orrindel/report/report_source.h"
#include "platform/json/parse.h"

namespace {

using nlohmann::ordered_json;
using orn::tools::report::JsonSchema;
using orn::tools::report::SchemaViolation;

// A report the warning-views drive delivered.
ordered_json deliveredReport() {
  // The macro has to be a string literal, as it is joined to the file name at compile time. The
  // file is read anew on each call, so every caller may change its copy freely. If it cannot be
  // opened the text is empty and the parse throws.
  std::ifstream file(ORRINDEL_TEST_REPORTS "/warning-views.json");
  std::stringstream text;
  text << file.rdbuf();
  return ordered_json::parse(text.str());
}

std::vector<SchemaViolation> violationsOf(const ordered_json& report) {
  // The limit of 10 leaves room for further violations, so a test that expects exactly one would
  // notice the others.
  return orn::tools::report::reportSchema().validate(report, 10);
}

// This is also the baseline for the broken copies below: the unchanged report has no violations,
// so any found there come from the change.
TEST(ReportSchemaTest, AcceptsADeliveredReport) { EXPECT_TRUE(violationsOf(deliveredReport()).empty()); }

// One change to a delivered report and the violation it must cause. An empty reason means that the
// changed report is still valid.
struct Breakage {
  const char* pointer;  // where the copy is changed
  ordered_json value;   // the new value; null with `remove` removes the member
  bool remove;
  const char* path;    // the violation's path
  const char* reason;  // a part of its reason
};

TEST(ReportSchemaTest, NamesWhereAndWhyABrokenReportFails) {
  // The path of a violation is not always the place that was changed. A missing or unexpected key
  // is reported on the object around it: removing /limits/maximumSamples gives /limits, and adding
  // /events/0/colour gives /events/0. A wrong value is reported at the value itself.
  const std::vector<Breakage> breakages = {
      {"/tool", "Probe", false, "/tool", "fixed value \"Orrindel\""},
      {"/stopReason", "tired", false, "/stopReason", "not one of the allowed values"},
      {"/session", "0bde97d1-691a-46d3-810f-cb153bf41aab", false, "/session", "does not match the pattern"},
      {"/pid", -1, false, "/pid", "below the minimum 0"},
      {"/pid", 1.5, false, "/pid", "expected integer, found number"},
      {"/gpsChanged", 0, false, "/gpsChanged", "fixed value false"},
      {"/limits/durationSeconds", 600, false, "/limits/durationSeconds", "not one of the allowed values"},
      {"/limits/maximumSamples", nullptr, true, "/limits", "missing required key \"maximumSamples\""},
      {"/samples/1/appState", 3, false, "/samples/1/appState", "not one of the allowed values"},
      {"/samples/1/cpuPercent", "12", false, "/samples/1/cpuPercent", "matches none of the 2 allowed forms"},
      {"/samples/1/healthIntervalSeconds", 10, false, "/samples/1/healthIntervalSeconds", "not one of the allowed values"},
      {"/events/0/event", "begin", false, "/events/0/event", "not one of the allowed values"},
      {"/events/0/colour", "red", false, "/events/0", "unexpected key \"colour\""},
      {"/lockProbe/signals/0/name", "com.example.lock", false, "/lockProbe/signals/0/name", "not one of the allowed values"},
      {"/candidateClasses", ordered_json::array(), false, "", ""},  // no inventory: an empty list
      {"/pipeline/maximumFrameStacks", 13, false, "/pipeline/maximumFrameStacks", "fixed value 12"},
      {"/warningTrace/maximumEvents", 1501, false, "/warningTrace/maximumEvents", "fixed value 1500"},
      {"/timeline/eventsByKind/radio", ordered_json::array({{{"event", "x"}, {"id", 1}, {"elapsed", 0}, {"at", 0}}}), false,
       "/timeline/eventsByKind", "unexpected key \"radio\""},
      {"/timeline/droppedByKind/radio", 1, false, "/timeline/droppedByKind", "key \"radio\" is not allowed here"},
      {"/passiveRuntime/maximumViews", 9, false, "/passiveRuntime/maximumViews", "fixed value 8"},
      {"/exportTruncated", false, false, "/exportTruncated", "fixed value true"},
      {"/exportTruncated", true, false, "", ""},  // the encoder's mark of a shortened report
  };
  for (const Breakage& breakage : breakages) {
    SCOPED_TRACE(breakage.pointer);
    ordered_json report = deliveredReport();
    const ordered_json::json_pointer pointer(breakage.pointer);
    if (breakage.remove) {
      // A pointer cannot erase its own target, so the member is erased by its last token from the
      // parent object.
      report.at(pointer.parent_pointer()).erase(pointer.back());
    } else {
      // Indexing with a pointer creates a member that is absent, which the rows with unexpected
      // keys such as "colour" rely on.
      report[pointer] = breakage.value;
    }
    const std::vector<SchemaViolation> violations = violationsOf(report);
    if (std::string(breakage.reason).empty()) {
      EXPECT_TRUE(violations.empty());
      continue;
    }
    // One change must give one violation and not a cascade. A cpuPercent of "12" fails both of its
    // allowed forms, yet is reported once, at the member.
    ASSERT_EQ(violations.size(), 1u) << violations.front().path << ": " << violations.front().reason;
    EXPECT_EQ(violations.front().path, breakage.path);
    EXPECT_NE(violations.front().reason.find(breakage.reason), std::string::npos) << violations.front().reason;
  }
}

TEST(ReportSchemaTest, RefusesMoreSamplesThanTheProbeKeeps) {
  ordered_json report = deliveredReport();
  report["samples"] = ordered_json::array();
  // 161 samples are one more than the 160 allowed. Each is a copy of a valid sample, so the length
  // is the only thing that can be wrong.
  for (int index = 0; index < 161; ++index) report["samples"].push_back(deliveredReport()["samples"][0]);
  const auto violations = violationsOf(report);
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations.front().path, "/samples");
  EXPECT_EQ(violations.front().reason, "more than 160 items");
}

TEST(JsonSchemaTest, RefusesASchemaWithAKeywordItDoesNotApply) {
  // The first three schemas use keywords the validator does not apply, at the top, inside a
  // property and inside a definition. Refusing them at compile time matters because an ignored
  // keyword would let documents pass unchecked. The last three use known keywords with unusable
  // values: a reference without a target, an unknown type name and a broken regular expression.
  const std::vector<std::pair<ordered_json, std::string>> schemas = {
      {{{"type", "string"}, {"format", "uuid"}}, "#/format"},
      {{{"properties", {{"a", {{"uniqueItems", true}}}}}}, "#/properties/a/uniqueItems"},
      {{{"$defs", {{"x", {{"if", {{"type", "string"}}}}}}}}, "#/$defs/x/if"},
      {{{"$ref", "#/$defs/missing"}}, "#/$ref"},
      {{{"type", "text"}}, "#/type"},
      {{{"pattern", "("}}, "#/pattern"},
  };
  for (const auto& [schema, place] : schemas) {
    const auto compiled = JsonSchema::compile(schema);
    // compile returns either a validator or a text that says why there is none.
    ASSERT_TRUE(std::holds_alternative<std::string>(compiled)) << schema.dump();
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix:
    // the message must open with the place and a colon.
    EXPECT_EQ(std::get<std::string>(compiled).rfind(place + ":", 0), 0u) << std::get<std::string>(compiled);
  }
}

TEST(JsonSchemaTest, AppliesTheKeywordsOfItsSubset) {
  const ordered_json schema = ordered_json::parse(R"({
    "$defs": {"small": {"type": "integer", "minimum": 1, "maximum": 3}},
    "type": "object",
    "properties": {
      "pair": {"type": "array", "prefixItems": [{"type": "string"}], "items": {"$ref": "#/$defs/small"}, "minItems": 2},
      "word": {"type": "string", "minLength": 2, "maxLength": 3},
      "either": {"oneOf": [{"type": "integer"}, {"type": "number", "minimum": 0}]},
      "map": {"type": "object", "propertyNames": {"pattern": "^[a-z]+$"}, "maxProperties": 2}
    }
  })");
  // If the schema did not compile, std::get throws here and the test fails at once.
  const JsonSchema validator = std::get<JsonSchema>(JsonSchema::compile(schema));
  // Reduces a document to its first violation as "path: reason", or to "valid", so that each case
  // below fits on one line.
  const auto first = [&](const char* document) {
    const auto violations = validator.validate(ordered_json::parse(document), 1);
    return violations.empty() ? std::string("valid") : violations.front().path + ": " + violations.front().reason;
  };
  // The word is three characters but five bytes in UTF-8, so maxLength must count characters. 1.5
  // matches only the number form of "either".
  EXPECT_EQ(first(R"({"pair": ["a", 2, 3], "word": "\u00e9t\u00e9", "either": 1.5, "map": {"ab": 1}})"), "valid");
  // prefixItems governs the first element; "items" applies from the second on, which is why the 4
  // in the next case is checked against "small".
  EXPECT_EQ(first(R"({"pair": [1, 2]})"), "/pair/0: expected string, found integer");
  EXPECT_EQ(first(R"({"pair": ["a", 4]})"), "/pair/1: 4 is above the maximum 3");
  EXPECT_EQ(first(R"({"pair": ["a"]})"), "/pair: fewer than 2 items");
  EXPECT_EQ(first(R"({"pair": ["a", 2.0]})"), "valid");  // 2.0 is an integer to JSON Schema
  EXPECT_EQ(first(R"({"word": "abcd"})"), "/word: longer than 3 characters");
  // 2 is an integer and also a number of at least 0, so both forms match and oneOf fails.
  EXPECT_EQ(first(R"({"either": 2})"), "/either: matches 2 of 2 forms where exactly one must match");
  // A refused key is reported on its object, with the failed name rule added to the reason.
  EXPECT_EQ(first(R"({"map": {"A": 1}})"), "/map: key \"A\" is not allowed here: does not match the pattern \"^[a-z]+$\"");
  EXPECT_EQ(first(R"({"map": {"a": 1, "b": 2, "c": 3}})"), "/map: more than 2 keys");
}

TEST(JsonSchemaTest, PointersEscapeTheirKeysAndValidationStopsAtItsLimit) {
  const JsonSchema validator = std::get<JsonSchema>(
      JsonSchema::compile(ordered_json::parse(R"({"additionalProperties": {"type": "string"}})")));
  // All three members break the rule, but the limit of 2 ends the validation before "e" is
  // reported.
  const auto violations = validator.validate(ordered_json::parse(R"({"a/b~c": 1, "d": 2, "e": 3})"), 2);
  ASSERT_EQ(violations.size(), 2u);
  // In a JSON Pointer a slash inside a key is written ~1 and a tilde ~0; unescaped, the slash
  // would read as one more level.
  EXPECT_EQ(violations[0].path, "/a~1b~0c");
  EXPECT_EQ(violations[1].path, "/d");
}

TEST(PrintableTest, EscapesWhatATerminalWouldObeyAndCutsLongText) {
  using orn::tools::report::printable;
  EXPECT_EQ(printable("plain \xc3\xa9t\xc3\xa9", 20), "plain \xc3\xa9t\xc3\xa9");
  // Only the control characters are replaced. The rest of the sequence stays as plain text, which
  // a terminal no longer obeys without the escape character.
  EXPECT_EQ(printable("\x1b[2Jgone\n", 20), "\\u{001B}[2Jgone\\u{000A}");
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // 31 would become part of it. The same goes for "fed" in the next case.
  EXPECT_EQ(printable("\xc2\x9b" "31m", 20), "\\u{009B}31m");        // C1 control sequence introducer
  EXPECT_EQ(printable("abc\xe2\x80\xae" "fed", 20), "abc\\u{202E}fed");  // right-to-left override
  EXPECT_EQ(printable("\xff\xc0\xaf", 20), "\\x{FF}\\x{C0}\\x{AF}");     // invalid and overlong bytes
  // The limit counts the text that is kept; the three dots come on top of it.
  EXPECT_EQ(printable("abcdef", 3), "abc...");
}

// Where a report comes from: the system's reason when a file cannot be read, the parser's line
// and column when it is not JSON, and identifiers in either case.
TEST(ReportSourceTest, SaysWhyAReportCannotBeRead) {
  const orn::host::PrivateDirectory folder;
  // Writes a file into the temporary folder and returns its path, so that the table below can
  // create its files in place.
  const auto file = [&](const char* name, const std::string& contents) {
    orn::host::writePrivateFile(folder.path() / name, contents);
    return folder.path() / name;
  };
  // d2.json is never written, the folder itself is given as a file, and huge.json is one byte over
  // the limit of 6,291,456 bytes (6 MiB). Its content is only spaces, so the size must be what
  // refuses it.
  const struct {
    std::filesystem::path path;
    const char* problem;
  } cases[] = {
      {folder.path() / "d2.json", "d2.json: No such file or directory"},
      {folder.path(), ": Is a directory"},
      {file("huge.json", std::string(6291457, ' ')), "huge.json: larger than 6291456 bytes"},
  };
  for (const auto& each : cases) {
    const auto read = orn::tools::report::readReportFile(each.path);
    EXPECT_FALSE(read.bytes);
    EXPECT_NE(read.problem.find(each.problem), std::string::npos) << read.problem;
  }
  EXPECT_EQ(orn::tools::report::readReportFile(file("small.json", "{}")).bytes, "{}");

  // The stray bracket is on the third line, after two spaces, the quoted key (columns 3 to 5), a
  // colon and a space: column 8.
  EXPECT_NE(orn::json::whyNotStrictJson("{\n  \"a\": 1,\n  \"b\": ]\n}").find("line 3, column 8"), std::string::npos)
      << orn::json::whyNotStrictJson("{\n  \"a\": 1,\n  \"b\": ]\n}");

  using orn::tools::report::reportIdentifier;
  // Upper case is folded to lower, so both spellings name the same report.
  EXPECT_EQ(reportIdentifier("5B0E7C1D-9F3A-4B6E-8D2C-7A1F0E9B3C4D"), "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d");
  EXPECT_EQ(reportIdentifier("5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d"), "5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4d");
  // A word, an identifier without its hyphens, one with a path in front that leads to the parent
  // folder, and an empty text.
  for (const char* bad : {"today", "5b0e7c1d9f3a4b6e8d2c7a1f0e9b3c4d", "../5b0e7c1d-9f3a-4b6e-8d2c-7a1f0e9b3c4", ""}) {
    EXPECT_FALSE(reportIdentifier(bad)) << bad;
  }
}

// The page carries its scripts inline, allows exactly those by their digests, and keeps report
// text from ever becoming markup or script.
TEST(ReportPageTest, AllowsOnlyItsOwnScriptsAndEscapesReportText) {
  ordered_json report = deliveredReport();
  const std::string hostile = "</script><script>alert(1)</script><img src=x>";
  // The hostile text enters by two routes: as a channel name for the table and, in the next line,
  // as the channel and method of a warning for the chart data. The event takes place at startedAt,
  // so it lies at the very start of the report.
  report["pipeline"]["channelCoverage"]["traffic"] = {{"k", {{"name", hostile}, {"calls", 3}}}};
  report["warningTrace"]["events"] = {{{"at", report["startedAt"]}, {"channel", hostile}, {"method", hostile}}};
  const std::string library = "window.Chart = function () {};";
  const std::string page = orn::tools::report::reportPage(orn::tools::report::digestReport(report), "run.json", library);

  // The raw text may appear nowhere in the page; the two checks that follow show that it was
  // escaped and not simply dropped.
  EXPECT_EQ(page.find(hostile), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos) << "the channel table lost the name";
  // Inside a script element HTML entities are not decoded, so the chart data needs JSON's own
  // escapes where the table uses entities.
  EXPECT_NE(page.find("\\u003c/script\\u003e"), std::string::npos) << "the chart data lost the name";
  // Three script elements: the data (not run), the library and the page's own script.
  std::size_t scripts = 0;
  // Each search starts one past the last match, so every opening tag is counted once. A script
  // that got in through the report would be a fourth.
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 3u);
  const std::size_t policy = page.find("script-src ");
  ASSERT_NE(policy, std::string::npos);
  // Takes the policy from script-src up to the quote that closes the attribute.
  const std::string sources = page.substr(policy, page.find('"', policy) - policy);
  // Each source is wrapped in single quotes, so four quotes mean two sources: one digest for the
  // library and one for the page's own script. A keyword such as 'self' or 'unsafe-inline' would
  // raise the count.
  EXPECT_EQ(std::count(sources.begin(), sources.end(), '\''), 4) << sources << ": two digests and nothing else";
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
  // The library must be embedded byte for byte, because a digest in the policy matches only the
  // exact text between the tags.
  EXPECT_NE(page.find("<script>" + library + "</script>"), std::string::npos);
}

TEST(ReportPageTest, RefusesAChartLibraryThatWouldEndItsScript) {
  const orn::host::PrivateDirectory folder;
  // An HTML parser ends a script at its closing tag in any letter case, even inside a JavaScript
  // string, so the upper-case spelling must be caught too.
  orn::host::writePrivateFile(folder.path() / "chart.js", "var a = '</SCRIPT>';");
  std::string whyNot;
  EXPECT_FALSE(orn::tools::report::readChartLibrary(folder.path() / "chart.js", whyNot));
  EXPECT_EQ(whyNot, "it holds text that would end an inline script");
  // The same whyNot is passed again and must now hold the new reason, not the one left from the
  // first call.
  EXPECT_FALSE(orn::tools::report::readChartLibrary(folder.path() / "missing.js", whyNot));
  EXPECT_EQ(whyNot, "No such file or directory");
}

}  // namespace
