/*
 * Forwards each binary-messenger operation to the Flutter engine by sending it the same selector
 * with the same arguments. The functions are installed as method implementations on two runtime
 * classes, each registered on first use: a base class and a subclass for the renderer. A
 * renderer's overridden call goes from the override to the base function and then to the engine,
 * while its inherited calls start at the base function. Both factories build the same C++ type and
 * differ only in the runtime class they give it.
 */
#include "app/car_display_messenger.h"

#include <cstdint>

#include "app/runner_classes.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::send;

// The cast holds because these functions are installed only on the two classes below, whose
// instances the factories make as CarDisplayMessenger. The pointer is borrowed: the messenger's
// shared pointer keeps the engine alive.
Object* engineOf(Object* self) { return static_cast<CarDisplayMessenger*>(self)->engine(); }

void sendMessage(Object* self, SEL cmd, Object* channel, Object* message) {
  send<void(Object*, Object*)>(engineOf(self), cmd, channel, message);
}

void sendMessageWithReply(Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
  send<void(Object*, Object*, Object*)>(engineOf(self), cmd, channel, message, reply);
}

std::int64_t setHandler(Object* self, SEL cmd, Object* channel, Object* handler) {
  return send<std::int64_t(Object*, Object*)>(engineOf(self), cmd, channel, handler);
}

std::int64_t setHandlerOnQueue(Object* self, SEL cmd, Object* channel, Object* handler, Object* taskQueue) {
  return send<std::int64_t(Object*, Object*, Object*)>(engineOf(self), cmd, channel, handler, taskQueue);
}

void cleanUpConnection(Object* self, SEL cmd, std::int64_t connection) {
  send<void(std::int64_t)>(engineOf(self), cmd, connection);
}

Object* makeBackgroundTaskQueue(Object* self, SEL cmd) { return send<Object*()>(engineOf(self), cmd); }

// The static local registers the class once, on the first call, and later calls return the same
// pointer.
runtime::Class* messengerClass() {
  static runtime::Class* const cls = [] {
    runtime::Class* made = runtime::registerClass("Runner.CarDisplayMessenger", runtime::rootClass(), hostImagePath());
    // The encoding has to describe the C++ function: v for no result, 32 bytes of arguments, then
    // self at 0, the selector at 8 and the two objects at 16 and 24.
    made->addMethod("sendOnChannel:message:", &sendMessage, "v32@0:8@16@24");
    made->addMethod("sendOnChannel:message:binaryReply:", &sendMessageWithReply, "v40@0:8@16@24@32");
    made->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:", &setHandler, "q32@0:8@16@?24");
    made->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", &setHandlerOnQueue,
                    "q40@0:8@16@?24@32");
    made->addMethod("cleanUpConnection:", &cleanUpConnection, "v24@0:8q16");
    made->addMethod("makeBackgroundTaskQueue", &makeBackgroundTaskQueue, "@16@0:8");
    return made;
  }();
  return cls;
}

runtime::Class* renderMessengerClass();

// What [super cmd] runs for the renderer's messenger: its superclass's implementation as it is now.
runtime::IMP superImplementation(SEL cmd) { return renderMessengerClass()->superclass()->lookup(cmd); }

// The lookup starts above the renderer's class and not at the class of self, so it cannot find
// this override again and recurse. self is passed on unchanged, so the base function reaches this
// messenger's own engine.
void renderSendMessage(Object* self, SEL cmd, Object* channel, Object* message) {
  runtime::callImp<void(Object*, Object*)>(superImplementation(cmd), self, cmd, channel, message);
}

std::int64_t renderSetHandler(Object* self, SEL cmd, Object* channel, Object* handler) {
  return runtime::callImp<std::int64_t(Object*, Object*)>(superImplementation(cmd), self, cmd, channel, handler);
}

runtime::Class* renderMessengerClass() {
  static runtime::Class* const cls = [] {
    // Asking for messengerClass() here registers the superclass first if nothing has used it yet.
    runtime::Class* made = runtime::registerClass("Runner.CarRenderMessenger", messengerClass(), hostImagePath());
    made->addMethod("sendOnChannel:message:", &renderSendMessage, "v32@0:8@16@24");
    made->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:", &renderSetHandler, "q32@0:8@16@?24");
    return made;
  }();
  return cls;
}

}  // namespace

std::shared_ptr<CarDisplayMessenger> CarDisplayMessenger::createRenderMessenger(std::shared_ptr<flutter::Engine> engine) {
  return runtime::make<CarDisplayMessenger>(renderMessengerClass(), std::move(engine));
}

std::shared_ptr<CarDisplayMessenger> CarDisplayMessenger::create(std::shared_ptr<flutter::Engine> engine) {
  return runtime::make<CarDisplayMessenger>(messengerClass(), std::move(engine));
}

}  // namespace orn::host
