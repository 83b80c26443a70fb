/*
 * Keeps a process-wide table of live background tasks behind one mutex. Beginning a task adds an
 * entry and ending it removes the entry; expiry marks entries under the lock, then posts their
 * identifiers to the main queue, where each is looked up again. Handlers are called and destroyed
 * with the mutex released, because they may call back into these functions.
 */
#include "platform/dispatch/background_task.h"

#include "platform/dispatch/internal.h"
#include "platform/dispatch/main_queue.h"

#include <map>
#include <mutex>

namespace orn::dispatch {
namespace {

struct LiveTask {
  std::string name;
  std::function<void()> expiryHandler;
  // Set by the first expiry that sees the task, so a later one does not queue its handler again.
  bool expiring = false;
};

struct BackgroundTasks {
  std::mutex mutex;
  std::map<BackgroundTaskId, LiveTask> live;  // identifiers grow, so this is begin order
  BackgroundTaskId nextId = kInvalidBackgroundTask + 1;
  std::uint64_t unmatchedEnds = 0;
};

BackgroundTasks& backgroundTasks() {
  static BackgroundTasks tasks;
  return tasks;
}

// On the main queue: the handler runs once, and only if its task is still live.
void runExpiryHandler(BackgroundTaskId id) {
  BackgroundTasks& tasks = backgroundTasks();
  std::function<void()> handler;
  {
    std::lock_guard lock(tasks.mutex);
    const auto task = tasks.live.find(id);
    if (task == tasks.live.end()) {
      return;
    }
    // Only the handler is taken: the entry stays live until its owner ends it. The call waits for
    // the unlock because a handler that calls endBackgroundTask would lock the same non-recursive
    // mutex.
    handler = std::move(task->second.expiryHandler);
  }
  if (handler) {
    handler();
  }
}

}  // namespace

BackgroundTaskId beginBackgroundTask(std::string name, std::function<void()> expiryHandler) {
  BackgroundTasks& tasks = backgroundTasks();
  std::lock_guard lock(tasks.mutex);
  const BackgroundTaskId id = tasks.nextId++;
  tasks.live.emplace(id, LiveTask{std::move(name), std::move(expiryHandler)});
  return id;
}

void endBackgroundTask(BackgroundTaskId id) {
  BackgroundTasks& tasks = backgroundTasks();
  decltype(tasks.live)::node_type ended;  // its handler is destroyed after unlocking
  // Must stay below `ended`: locals are destroyed in reverse order, so the lock goes first.
  std::lock_guard lock(tasks.mutex);
  ended = tasks.live.extract(id);
  if (ended.empty()) {
    ++tasks.unmatchedEnds;
  }
}

void expireBackgroundTasks() {
  BackgroundTasks& tasks = backgroundTasks();
  std::vector<BackgroundTaskId> expiring;
  {
    std::lock_guard lock(tasks.mutex);
    for (auto& [id, task] : tasks.live) {
      if (!task.expiring) {
        task.expiring = true;
        expiring.push_back(id);
      }
    }
  }
  for (const BackgroundTaskId id : expiring) {
    // Captures the identifier, not the entry, which may be gone by then: with 1 and 2 expiring,
    // ending 1 first leaves only 2's handler to run.
    mainAsync([id] { runExpiryHandler(id); });
  }
}

std::vector<std::string> liveBackgroundTaskNames() {
  BackgroundTasks& tasks = backgroundTasks();
  std::lock_guard lock(tasks.mutex);
  std::vector<std::string> names;
  names.reserve(tasks.live.size());
  for (const auto& [id, task] : tasks.live) {
    names.push_back(task.name);
  }
  return names;
}

std::uint64_t unmatchedBackgroundTaskEnds() {
  BackgroundTasks& tasks = backgroundTasks();
  std::lock_guard lock(tasks.mutex);
  return tasks.unmatchedEnds;
}

namespace detail {

void clearBackgroundTasks() {
  BackgroundTasks& tasks = backgroundTasks();
  std::map<BackgroundTaskId, LiveTask> dropped;  // destroyed after unlocking
  std::lock_guard lock(tasks.mutex);
  // `nextId` is not reset, so an identifier from before the clearing cannot match a newer task.
  dropped.swap(tasks.live);
  tasks.unmatchedEnds = 0;
}

}  // namespace detail
}  // namespace orn::dispatch
