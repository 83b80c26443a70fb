// Cost of the standard-codec wire walk, beside a plain loop that sums the same bytes.
//
// A Pigeon message of about 64 KiB (the car display's common data with eight alerts carrying their
// icons as bytes, 62 nodes) is walked beside the byte sum over it (the goal is in bench/goals.json).
// A message as dense in nodes as the walk allows (64 small values in about 300 bytes) shows the
// cost per node. scripts/bench interleaves each walk with its sum.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evidence/wire_shape.h"
#include "platform/flutter/standard_codec.h"
#include "platform/foundation/foundation.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace orn;
using foundation::Number;
using runtime::Id;

Id text(const std::string& value) { return runtime::make<foundation::String>(value); }
Id list(std::vector<Id> elements) { return runtime::make<foundation::Array>(std::move(elements)); }
Id map(std::vector<std::pair<std::string, Id>> entries) {
  std::vector<foundation::Dictionary::Entry> made;
  for (auto& [key, value] : entries) made.emplace_back(text(key), std::move(value));
  return runtime::make<foundation::Dictionary>(std::move(made));
}

std::vector<std::uint8_t> encoded(const Id& value) {
  const flutter::Bytes bytes = flutter::encodeStandardMessage(value.get());
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {first, first + bytes.size()};
}

// The Pigeon arguments: a list holding one record with eight alerts of 8000-byte icons.
const std::vector<std::uint8_t>& pigeonMessage() {
  static const std::vector<std::uint8_t> message = [] {
    std::vector<Id> alerts;
    for (int index = 0; index < 8; ++index) {
      alerts.push_back(map({{"type", text("camera")},
                            {"distance", Number::of(120.5 + index)},
                            {"imageData", runtime::make<foundation::Data>(std::vector<std::byte>(8000, std::byte{0x5A}))}}));
    }
    return encoded(list({map({{"speedLimit", Number::of(50)}, {"upcomingAlerts", list(std::move(alerts))}})}));
  }();
  return message;
}

// 31 entries of short keys and small values under a list: 64 nodes.
const std::vector<std::uint8_t>& denseMessage() {
  static const std::vector<std::uint8_t> message = [] {
    std::vector<std::pair<std::string, Id>> entries;
    for (int index = 0; index < 31; ++index) entries.emplace_back("k" + std::to_string(index), Number::of(index));
    return encoded(list({map(std::move(entries))}));
  }();
  return message;
}

void walkLoop(benchmark::State& state, const std::vector<std::uint8_t>& message) {
  for (auto _ : state) {
    const evidence::WireWalk walk = evidence::walkStandardMessage(message, message.size());
    benchmark::DoNotOptimize(walk.status);
    benchmark::DoNotOptimize(walk.nodes.data());
  }
  const evidence::WireWalk walk = evidence::walkStandardMessage(message, message.size());
  if (walk.status != evidence::WireStatus::Complete) state.SkipWithError("the message does not walk completely");
  state.counters["bytes"] = static_cast<double>(message.size());
  state.counters["nodes"] = static_cast<double>(walk.nodes.size());
}

void sumLoop(benchmark::State& state, const std::vector<std::uint8_t>& message) {
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (std::uint8_t byte : std::span(message)) sum += byte;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["bytes"] = static_cast<double>(message.size());
}

void BM_ByteSumPigeonMessage64KiB(benchmark::State& state) { sumLoop(state, pigeonMessage()); }
BENCHMARK(BM_ByteSumPigeonMessage64KiB);

void BM_WireWalkPigeonMessage64KiB(benchmark::State& state) { walkLoop(state, pigeonMessage()); }
BENCHMARK(BM_WireWalkPigeonMessage64KiB);

void BM_ByteSumDenseMessage(benchmark::State& state) { sumLoop(state, denseMessage()); }
BENCHMARK(BM_ByteSumDenseMessage);

void BM_WireWalkDenseMessage(benchmark::State& state) { walkLoop(state, denseMessage()); }
BENCHMARK(BM_WireWalkDenseMessage);

}  // namespace
