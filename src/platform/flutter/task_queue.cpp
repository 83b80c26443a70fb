/*
 * Registers the queue's runtime class on first use and makes its instances, each owning a serial
 * queue constructed with the same string, "flutter.bgqueue".
 */
#include "platform/flutter/task_queue.h"

#include "platform/runtime/class.h"

namespace orn::flutter {

runtime::Class* taskQueueClass() {
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("FlutterBackgroundTaskQueue", runtime::rootClass(), runtime::platformImagePath());
  return cls;
}

TaskQueue::TaskQueue(runtime::Class* cls) : Object(cls), queue_("flutter.bgqueue") {}

std::shared_ptr<TaskQueue> TaskQueue::create() { return runtime::make<TaskQueue>(taskQueueClass()); }

}  // namespace orn::flutter
