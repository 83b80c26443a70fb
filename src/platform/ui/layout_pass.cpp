#include "platform/ui/layout_pass.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/main_queue.h"
#include "platform/ui/window.h"

namespace orn::ui {
namespace {

struct PendingPass {
  std::mutex mutex;
  std::vector<std::weak_ptr<Window>> windows;
  // Alive while a scheduled pass waits; a pass dropped from the main queue unscheduled (a test
  // resetting the loop) releases it, so the next request schedules a new one.
  std::weak_ptr<void> scheduled;
};

PendingPass& pending() {
  static PendingPass* instance = std::make_unique<PendingPass>().release();  // outlives every static user
  return *instance;
}

void runPass() {
  std::vector<std::weak_ptr<Window>> windows;
  {
    PendingPass& pass = pending();
    std::lock_guard lock(pass.mutex);
    windows.swap(pass.windows);
    pass.scheduled.reset();  // a request made while this pass runs schedules the next one
  }
  for (const auto& weak : windows) {
    if (auto window = weak.lock()) window->layoutIfNeeded();
  }
}

}  // namespace

void requestLayoutPass(Window& window) {
  PendingPass& pass = pending();
  std::lock_guard lock(pass.mutex);
  const bool listed = std::any_of(pass.windows.begin(), pass.windows.end(),
                                  [&window](const auto& weak) { return weak.lock().get() == &window; });
  if (!listed) pass.windows.push_back(runtime::retainAs(&window));
  if (!pass.scheduled.expired()) return;
  auto token = std::make_shared<char>();
  pass.scheduled = token;
  dispatch::mainAsync([token] { runPass(); });
}

}  // namespace orn::ui
