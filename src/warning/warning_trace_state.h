#pragma once
// The warning trace's one process-wide state record, shared by its scope, admission, store and
// read-out files. The scope's flag, start and deadline are atomics, read without the lock so that
// a channel observer outside a measurement returns at once; every other field is read and written
// only under the warning trace lock.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orn::warning {

// --- Limits ----------------------------------------------------------------------------------

inline constexpr std::size_t kLongestChannelName = 256;
inline constexpr std::size_t kLongestMethodName = 96;
inline constexpr std::size_t kMaximumPayloadChannels = 128;
inline constexpr double kWindowSeconds = 1.0;
inline constexpr std::uint32_t kRoutinePerWindow = 8;
inline constexpr std::uint32_t kPriorityPerWindow = 8;
inline constexpr double kRoutineIntervalSeconds = 1.0;
inline constexpr double kPriorityIntervalSeconds = 0.25;
inline constexpr double kSparseRoutineSeconds = 10.0;
inline constexpr double kSparsePrioritySeconds = 1.0;
inline constexpr double kSparseAfterSeconds = 120.0;
inline constexpr double kSetterIntervalSeconds = 1.0;

inline constexpr std::size_t kMaximumEvents = 1500;
inline constexpr std::size_t kMaximumBytes = 1572864;
inline constexpr std::size_t kMaximumKeys = 256;
inline constexpr std::size_t kStackCapturedKeys = 12;
inline constexpr std::size_t kMaximumWarningKinds = 128;
inline constexpr std::size_t kMaximumWarningKindBytes = 393216;

// --- State -----------------------------------------------------------------------------------

// Hashes text keys so that a lookup by string_view makes no string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Records under text keys, listed in the order their keys first came, found in constant time.
template <class Value>
class KeyedRecords {
 public:
  std::size_t size() const noexcept { return entries_.size(); }
  const std::vector<std::pair<std::string, Value>>& entries() const noexcept { return entries_; }

  Value* find(std::string_view key) {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &entries_[found->second].second;
  }
  // Adds `value` under a key not yet present and returns it.
  Value& insert(std::string key, Value value) {
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return entries_.back().second;
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }

 private:
  std::vector<std::pair<std::string, Value>> entries_;
  TextMap<std::size_t> index_;
};

struct ChannelRate {
  double nextRoutineAt = 0;
  double nextPriorityAt = 0;
};

struct ChannelSampling {
  std::uint64_t received = 0;
  std::uint64_t admitted = 0;
  std::uint64_t limited = 0;
  std::uint64_t priorityAdmitted = 0;
};

struct StoredEvent {
  std::size_t bytes = 0;
  bool priorityAlert = false;
  nlohmann::ordered_json event;
};

struct WarningKind {
  nlohmann::ordered_json record;
  std::size_t storedBytes = 0;
  // Length of the text of the members set once when the kind began ("firstAt", "channel",
  // "firstExample", with the commas between them), so that an update measures the record without
  // writing the first example again.
  std::size_t firstPartLength = 0;
};

struct WarningTraceState {
  // Read without the lock.
  std::atomic<bool> active{false};
  std::atomic<double> startedAt{0};
  std::atomic<double> deadline{0};

  // Under the lock.
  std::optional<std::string> epoch;
  std::uint64_t generation = 0;
  double nextSetterAt = 0;
  TextMap<ChannelRate> rates;
  double windowStart = 0;
  std::uint32_t routineInWindow = 0;
  std::uint32_t priorityInWindow = 0;
  KeyedRecords<ChannelSampling> perChannelSampling;

  std::deque<StoredEvent> events;
  std::size_t routineEvents = 0;  // events that carry no alerts, the first to be given up
  TextMap<std::string> lastDigestByKey;
  std::vector<std::string> stackCapturedKeys;
  KeyedRecords<WarningKind> warningKinds;

  std::uint64_t rateLimited = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t dropped = 0;
  std::uint64_t bytes = 0;
  std::uint64_t routineDroppedForAlerts = 0;
  std::uint64_t coordinateCandidateCount = 0;
  std::uint64_t warningKindsDropped = 0;
  std::uint64_t warningKindBytes = 0;
  double lastAcceptedAt = 0;
};

WarningTraceState& warningTraceState();

// The warning trace lock: re-entrant, made on first use by whichever entry point comes first.
std::recursive_mutex& warningTraceLock();

// The scope is open and `now` is before its deadline; false for a not-a-number `now`.
inline bool liveAt(const WarningTraceState& state, double now) noexcept {
  return state.active.load(std::memory_order_acquire) && now < state.deadline.load(std::memory_order_acquire);
}

}  // namespace orn::warning
