#pragma once
// A map from name to JSON record that keeps its names in first-insertion order (as the report shows
// them) and finds a name in constant time, so that a channel call costs one lookup however many
// channels and directions the run has seen.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orn::pipeline {

class RecordMap {
 public:
  std::size_t size() const noexcept { return entries_.size(); }

  // The record under `name`, or null.
  nlohmann::ordered_json* find(const std::string& name) {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }

  // Adds `record` under a name not yet present and returns it.
  nlohmann::ordered_json& insert(std::string name, nlohmann::ordered_json record) {
    index_.emplace(name, entries_.size());
    entries_.emplace_back(std::move(name), std::move(record));
    return entries_.back().second;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  // The records as one JSON object, names in insertion order.
  nlohmann::ordered_json toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, record] : entries_) object[name] = record;
    return object;
  }

 private:
  std::vector<std::pair<std::string, nlohmann::ordered_json>> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace orn::pipeline
