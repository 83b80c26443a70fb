/*
 * Interns selectors: sel looks a name up in one process-wide table and creates the entry on first
 * use, with search and insertion under the same lock so that two threads cannot create two
 * selectors for one name.
 */
#include "platform/runtime/selector.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orn::runtime {

namespace {

struct SelectorTable {
  std::mutex mutex;
  std::unordered_map<std::string_view, std::unique_ptr<Selector>> byName;
};

SelectorTable& selectorTable() {
  static SelectorTable* table = std::make_unique<SelectorTable>().release();  // outlives every static user
  return *table;
}

}  // namespace

SEL sel(std::string_view name) {
  SelectorTable& table = selectorTable();
  std::lock_guard lock(table.mutex);
  if (auto found = table.byName.find(name); found != table.byName.end()) return found->second.get();
  auto selector = std::make_unique<Selector>(std::string(name));
  SEL result = selector.get();
  // The key views the name inside the heap-allocated Selector, so it stays valid when the table
  // rehashes.
  table.byName.emplace(selector->name(), std::move(selector));
  return result;
}

}  // namespace orn::runtime
