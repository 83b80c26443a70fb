// Replays a fuzz target's seed corpus and its kept findings through its entry point, so that every
// test run checks them without libFuzzer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "replay_folders.h"

namespace {

// Lists the regular files directly inside a folder, without descending into subfolders. A missing
// folder gives an empty list, which the seed test rejects and the findings test accepts.
std::vector<std::filesystem::path> inputsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> inputs;
  if (!std::filesystem::is_directory(folder)) return inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  // Directory iteration order is unspecified, so sorting keeps the replay order stable between
  // runs.
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void replay(const std::filesystem::path& input) {
  SCOPED_TRACE(input.string());
  std::ifstream file(input, std::ios::binary);
  // A fatal assertion returns from this function only, so the caller's loop still replays the
  // remaining inputs.
  ASSERT_TRUE(file) << "cannot read " << input;
  // Stream-buffer iterators keep whitespace bytes; an empty file becomes a call with size 0.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

TEST(FuzzReplay, EverySeedInput) {
  const auto seeds = inputsIn(kReplayCorpus);
  // Without this, a wrong corpus path would pass with nothing replayed.
  ASSERT_FALSE(seeds.empty()) << "no seed corpus in " << kReplayCorpus;
  for (const auto& input : seeds) replay(input);
}

TEST(FuzzReplay, EveryKeptFinding) {
  for (const auto& input : inputsIn(kReplayRegressions)) replay(input);
}

}  // namespace
