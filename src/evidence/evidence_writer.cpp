// The evidence store's one writer: stamps each event with its run-wide id and its time, stores it
// once per change of its key's details, and keeps every kind within its count and byte budgets by
// evicting the oldest events first. Only over-size records and evictions are counted as dropped.

#include <algorithm>
#include <mutex>
#include <string>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "model/host_call.h"
#include "platform/foundation/utf16.h"
#include "platform/json/equal.h"
#include "platform/json/serialize.h"

using nlohmann::ordered_json;
using namespace orn::evidence;

namespace {

// The kind's place in the budget table, or nothing for a kind the store does not keep.
std::optional<std::size_t> kindIndex(std::string_view kind) {
  const auto found = std::ranges::find(kKindBudgets, kind, &KindBudget::kind);
  if (found == kKindBudgets.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kKindBudgets.begin());
}

}  // namespace

std::optional<ordered_json> ORNEvidenceWrite(std::string_view kind, std::string_view event, std::string_view key,
                                             const ordered_json& details, bool onlyIfChanged) {
  if (!storeActive()) return std::nullopt;
  const auto index = kindIndex(kind);
  if (!index) return std::nullopt;
  if (orn::foundation::utf16Length(event) > kLongestEventName || orn::foundation::utf16Length(key) > kLongestKey) {
    return std::nullopt;
  }
  EvidenceState& state = evidenceState();
  std::string fullKey = std::string(kind) + "/" + std::string(key);
  const auto last = state.lastValues.find(fullKey);
  if (last == state.lastValues.end() && state.lastValues.size() >= kMaximumLastValues) return std::nullopt;
  if (onlyIfChanged && last != state.lastValues.end() && orn::json::deepEqual(last->second, details)) {
    return std::nullopt;
  }

  const double elapsed = ORNEvidenceNow() - evidenceStart();
  ordered_json record = details.is_object() ? details : ordered_json::object();
  record["event"] = std::string(event);
  record["id"] = state.eventCounter + 1;
  record["elapsed"] = elapsed;
  record["at"] = state.startedAt + elapsed;

  KindStore& store = state.kinds[*index];
  const std::size_t bytes = orn::json::dumpCompact(record).size();
  if (bytes > kLongestRecord) {
    // Its key and the counter stay as they were, so the same details are tried again next time.
    ++store.dropped;
    store.dropListed = true;
    return std::nullopt;
  }
  if (last != state.lastValues.end()) {
    last->second = details;
  } else {
    state.lastValues.emplace(std::move(fullKey), details);
  }
  ++state.eventCounter;

  const KindBudget& budget = kKindBudgets[*index];
  while (!store.events.empty() &&
         (store.events.size() >= budget.events || store.retainedBytes + bytes > budget.bytes)) {
    store.retainedBytes -= store.events.front().bytes;
    store.events.pop_front();
    ++store.dropped;
    store.dropListed = true;
  }
  store.events.push_back(StoredEntry{bytes, record});
  store.retainedBytes += bytes;
  store.listed = true;
  return record;
}

void ORNEvidenceEvent(std::string_view kind, std::string_view event, std::string_view key, const ordered_json& details,
                      bool onlyIfChanged) {
  // A host object's getter may raise while the details are read; the store stays as the writer
  // left it and the host's call goes on.
  ORNGuardedHostCall(
      [&] {
        std::lock_guard lock(evidenceLock());
        ORNEvidenceWrite(kind, event, key, details, onlyIfChanged);
      },
      [] {});
}
