// Encoding a report that must lose view snapshots and candidate classes to fit within 6 MiB, beside
// a plain compact dump of the same document for scale and the way it would go if the document were
// encoded again after each removed entry. The goal of encoding and truncating, as a ratio to the
// plain dump, is in bench/goals.json.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "platform/json/serialize.h"
#include "session/report_encoder.h"

namespace {

using nlohmann::ordered_json;

constexpr std::size_t kLimit = 6 * 1024 * 1024;

// A full hour's samples and events, 120 view snapshots of about 64 KiB (7.5 MiB together) and
// forty classes of 24 methods: the encoder has to drop about 25 snapshots to fit.
const ordered_json& largeDocument() {
  static const ordered_json document = [] {
    ordered_json doc = {{"tool", "Orrindel"}, {"session", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}};
    doc["samples"] = ordered_json::array();
    for (int i = 0; i < 160; ++i) {
      doc["samples"].push_back({{"elapsed", i * 5.0}, {"appState", 0}, {"controllers", ordered_json::array()}});
    }
    doc["events"] = ordered_json::array();
    for (int i = 0; i < 256; ++i) doc["events"].push_back({{"elapsed", i * 1.0}, {"event", "lock-display-notification"}});
    doc["viewSnapshots"] = ordered_json::array();
    for (int snapshot = 0; snapshot < 120; ++snapshot) {
      ordered_json tree = ordered_json::array();
      for (int node = 0; node < 64; ++node) {
        tree.push_back({{"class", "Runner.WarningAlertView" + std::string(960, 'x')},
                        {"frame", "{{0, 0}, {390, 844}}"},
                        {"hidden", false}});
      }
      doc["viewSnapshots"].push_back({{"elapsed", snapshot * 5.0}, {"phoneTree", std::move(tree)}});
    }
    doc["candidateClasses"] = ordered_json::array();
    for (int cls = 0; cls < 40; ++cls) {
      ordered_json methods = ordered_json::array();
      for (int method = 0; method < 24; ++method) {
        methods.push_back({{"selector", std::string(160, 's')}, {"types", std::string(160, 't')}});
      }
      doc["candidateClasses"].push_back({{"class", "Runner.PiPFloatingManager"}, {"methods", std::move(methods)}});
    }
    return doc;
  }();
  return document;
}

void BM_PlainCompactDump(benchmark::State& state) {
  const ordered_json& document = largeDocument();
  for (auto _ : state) benchmark::DoNotOptimize(orn::json::dumpCompact(document));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(orn::json::dumpCompact(document).size()));
}
BENCHMARK(BM_PlainCompactDump)->Unit(benchmark::kMillisecond);

void BM_EncodeAndTruncateReport(benchmark::State& state) {
  const ordered_json& document = largeDocument();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto encoded = orn::session::encodeReport(document, kLimit);
    bytes = encoded.bytes.size();
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["reportBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeAndTruncateReport)->Unit(benchmark::kMillisecond);

// For comparison only: the same truncation with a full encoding after every removed entry.
void BM_ReencodeAfterEachRemoval(benchmark::State& state) {
  const ordered_json& document = largeDocument();
  for (auto _ : state) {
    ordered_json working = document;
    std::string bytes = orn::json::dumpCompact(working);
    while (bytes.size() > kLimit && !working["viewSnapshots"].empty()) {
      working["exportTruncated"] = true;
      working["viewSnapshots"].erase(working["viewSnapshots"].begin());
      bytes = orn::json::dumpCompact(working);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReencodeAfterEachRemoval)->Unit(benchmark::kMillisecond);

}  // namespace
