#pragma once
// FlutterBackgroundTaskQueue: what a binary messenger's makeBackgroundTaskQueue returns. A native
// handler installed with one runs there: on the queue's own thread, one message at a time in the
// order they arrived, never on the main thread. Each queue has its own thread, as each of the
// phone's task queues is a serial queue of its own.
//
// Runtime class FlutterBackgroundTaskQueue (superclass NSObject), no methods of its own.

#include <functional>
#include <memory>

#include "platform/dispatch/serial_queue.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* taskQueueClass();

class TaskQueue final : public runtime::Object {
 public:
  static std::shared_ptr<TaskQueue> create();

  explicit TaskQueue(runtime::Class* cls);

  // Runs the task on the queue's thread after those posted before it. From any thread.
  void async(std::function<void()> task) { queue_.post(std::move(task)); }
  // Whether the caller runs on this queue's thread.
  bool isCurrent() const noexcept { return queue_.isCurrent(); }

 private:
  dispatch::SerialQueue queue_;
};

}  // namespace orn::flutter
