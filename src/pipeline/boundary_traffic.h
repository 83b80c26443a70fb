#pragma once
// The boundary traffic of a run: one record per channel and direction, in the order of their first
// crossing, keyed by name + "/" + direction (the directions are words of the code without "/", so
// no two channels and directions share a key). A crossing on a known channel and direction costs
// one lookup, without its key being built, and a few stores; the records become JSON only when
// the traffic is read.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orn::pipeline {

struct BoundaryRecord {
  std::string name;
  std::string direction;
  std::uint64_t calls = 0;
  // The last payload: its class's name (classes live for the process, and so do their names), and
  // its byte length or element count where it has one.
  std::string_view payloadClass;
  std::optional<std::size_t> bytes;
  std::optional<std::size_t> containerCount;
  double lastAt = 0;  // wall-clock seconds of the last crossing
};

class BoundaryTraffic {
 public:
  std::size_t size() const noexcept { return records_.size(); }

  // The record of `name` and `direction`, or null.
  BoundaryRecord* find(std::string_view name, std::string_view direction);

  // Adds a record, with no calls yet, for a channel and direction not yet present, and returns it.
  BoundaryRecord& insert(std::string_view name, std::string_view direction);

  void clear();

  // The records as one JSON object keyed by name + "/" + direction, in the order they were added.
  nlohmann::ordered_json toJson() const;

 private:
  struct Key {
    std::string_view name;
    std::string_view direction;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  std::deque<BoundaryRecord> records_;  // a deque keeps the records, and the keys' texts, in place
  std::unordered_map<Key, BoundaryRecord*, KeyHash> index_;
};

}  // namespace orn::pipeline
