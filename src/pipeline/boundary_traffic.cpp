/*
 * Counts crossings in a deque of records, with a hash index whose keys are views into those
 * records' own strings. A caller tries find first and calls insert only on null, then updates the
 * returned record in place. Nothing here takes a lock, so the caller must hold one across the
 * whole sequence. toJson walks the deque, not the index, which gives the order of insertion.
 */
#include "pipeline/boundary_traffic.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace orn::pipeline {

std::size_t BoundaryTraffic::KeyHash::operator()(const Key& key) const noexcept {
  const std::size_t name = std::hash<std::string_view>{}(key.name);
  // The shifts make the mix depend on order: with a plain XOR, equal name and direction texts
  // would cancel to zero.
  return name ^ (std::hash<std::string_view>{}(key.direction) + 0x9e3779b97f4a7c15ULL + (name << 6) + (name >> 2));
}

BoundaryRecord* BoundaryTraffic::find(std::string_view name, std::string_view direction) {
  const auto found = index_.find(Key{name, direction});
  return found == index_.end() ? nullptr : found->second;
}

BoundaryRecord& BoundaryTraffic::insert(std::string_view name, std::string_view direction) {
  BoundaryRecord& record = records_.emplace_back();
  record.name = name;
  record.direction = direction;
  // The key must view the record's strings, since the arguments may not outlive the call. For a
  // pair already present, emplace keeps the old entry and the new record stays unindexed.
  index_.emplace(Key{record.name, record.direction}, &record);
  return record;
}

void BoundaryTraffic::clear() {
  index_.clear();
  records_.clear();
}

nlohmann::ordered_json BoundaryTraffic::toJson() const {
  const auto optional = [](const std::optional<std::size_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const BoundaryRecord& record : records_) {
    object[record.name + "/" + record.direction] = {{"name", record.name},
                                                    {"direction", record.direction},
                                                    {"calls", record.calls},
                                                    {"payloadClass", std::string(record.payloadClass)},
                                                    {"bytes", optional(record.bytes)},
                                                    {"containerCount", optional(record.containerCount)},
                                                    {"lastAt", record.lastAt}};
  }
  return object;
}

}  // namespace orn::pipeline
