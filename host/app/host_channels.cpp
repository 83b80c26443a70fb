/*
 * Opens a set of Flutter channels on one engine, puts echoing handlers on both ends and sends
 * messages through them, once or on a timer. A send is first checked by problemWith(), then
 * channelFor() finds or opens the channel, and the message leaves from the Dart side, from the
 * calling thread or from worker_. Handlers and reply callbacks share just the Counters object, so
 * they can outlive HostChannels. Channels are not removed before destruction, which lets queued
 * worker tasks keep plain references to them.
 */
#include "app/host_channels.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "app/car_display_messenger.h"
#include "app/host_codec.h"
#include "app/payload_objects.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/method_channel.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::sel;

constexpr std::string_view kPigeonPrefix = "dev.flutter.pigeon.halvora_live_navigation_plugin.";

// The returned handle owns the string, so the pointer in text(x).get() is good until the end of
// the statement that uses it.
Id text(std::string_view value) { return runtime::make<foundation::String>(value); }

}  // namespace

struct HostChannels::Channel {
  std::string name;
  bool isMethod = false;
  Id object;              // the FlutterMethodChannel or FlutterBasicMessageChannel
  Object* messenger = nullptr;  // the channel's binary messenger; lives as long as the channels
  Object* codec = nullptr;  // the codec both sides use; lives for the whole process
};

// Repeated sends, each on the main loop's timer.
struct HostChannels::Traffic {
  std::shared_ptr<dispatch::Timer> timer;
  // The timer's callback holds plain pointers to this Traffic and to its HostChannels, so it must
  // not fire once either is gone.
  ~Traffic() {
    if (timer) timer->invalidate();
  }
};

HostChannels::HostChannels()
    : engine_(flutter::Engine::create()),
      carDisplayMessenger_(CarDisplayMessenger::create(engine_)),
      carRenderMessenger_(CarDisplayMessenger::createRenderMessenger(engine_)),
      dart_(engine_) {
  Object* engine = engine_.get();
  open("halvora/navigation", true, engine, hostMethodCodec(), false);
  open("halvora/pip_floating", true, engine, hostMethodCodec(), true);
  open("halvora/carplay", true, engine, hostMethodCodec(), false);
  open("halvora/carplay.connectedStatusChanged", false, engine, flutter::standardMessageCodec(), false);
  open("halvora/warning_events", false, engine, hostMessageCodec(), true);
  Object* carDisplay = carDisplayMessenger_.get();
  open(std::string(kPigeonPrefix) + "CarMapFlutterOverlayAPI.sendHVLCommonData", false, carDisplay, hostMessageCodec(), true);
  open(std::string(kPigeonPrefix) + "CarMapOverlayRenderer.getCommonData", false, carRenderMessenger_.get(),
       hostMessageCodec(), false);
  open(std::string(kPigeonPrefix) + "CarMapFlutterOverlayCallback.allowRenderRequest", false, carDisplay,
       hostMessageCodec(), false);
}

HostChannels::~HostChannels() {
  // Timers go first because their sends can post to worker_; after that no new task arrives while
  // the queue is emptied. Tasks already running still use channels_, which is destroyed later.
  traffic_.clear();
  worker_.dropPendingAndWait();
}

// The name must not be open yet: emplace() keeps an existing entry, and the new channel would be
// destroyed after its handlers had replaced the old ones. channelFor() looks the name up first for
// this reason.
HostChannels::Channel& HostChannels::open(const std::string& name, bool isMethod, Object* messenger, Object* codec,
                                          bool onBackgroundQueue) {
  runtime::AutoreleaseScope scope;
  auto channel = std::make_unique<Channel>();
  channel->name = name;
  channel->isMethod = isMethod;
  channel->messenger = messenger;
  channel->codec = codec;
  Id allocated = isMethod ? Id(flutter::MethodChannel::alloc()) : Id(flutter::BasicMessageChannel::alloc());
  if (onBackgroundQueue) {
    Object* queue = runtime::send<Object*()>(messenger, sel("makeBackgroundTaskQueue"));
    channel->object = runtime::retain(runtime::send<Object*(Object*, Object*, Object*, Object*)>(
        allocated.get(), sel("initWithName:binaryMessenger:codec:taskQueue:"), text(name).get(), messenger, codec, queue));
  } else {
    channel->object = runtime::retain(runtime::send<Object*(Object*, Object*, Object*)>(
        allocated.get(), sel("initWithName:binaryMessenger:codec:"), text(name).get(), messenger, codec));
  }
  // Needs channel->object, which the branches above set, since the handler is installed by a
  // message to that object.
  installNativeHandler(*channel);
  installDartHandler(*channel);
  // The map owns the Channel through a pointer, so the returned reference stays valid as more
  // channels are added.
  return *channels_.emplace(name, std::move(channel)).first->second;
}

namespace {

// What a native handler answers: what it got, or a number once the host turned hostile.
Object* answerTo(Object* received, const std::atomic<bool>& hostile) {
  if (!hostile.load()) return received;
  // Handlers on the main thread skip the delay, so the main loop is not held up.
  if (!dispatch::isMainThread()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return runtime::autoreleased(foundation::Number::of(0LL));
}

}  // namespace

void HostChannels::installNativeHandler(Channel& channel) {
  // The blocks capture the counters and not `this`, so a call that arrives late does not reach a
  // destroyed HostChannels.
  const std::shared_ptr<Counters> counters = counters_;
  if (channel.isMethod) {
    Id handler = runtime::makeBlock<flutter::MethodCallHandler>([counters](Object* call, Object* result) {
      ++counters->handled;
      runtime::callBlock<flutter::MethodResult>(result, answerTo(runtime::send<Object*()>(call, sel("arguments")),
                                                                 counters->hostile));
    });
    runtime::send<void(Object*)>(channel.object.get(), sel("setMethodCallHandler:"), handler.get());
  } else {
    Id handler = runtime::makeBlock<flutter::MessageHandler>([counters](Object* message, Object* reply) {
      ++counters->handled;
      runtime::callBlock<flutter::MessageReply>(reply, answerTo(message, counters->hostile));
    });
    runtime::send<void(Object*)>(channel.object.get(), sel("setMessageHandler:"), handler.get());
  }
}

// Answers with the payload whatever the hostile flag says; that flag changes the native handlers
// alone.
void HostChannels::installDartHandler(const Channel& channel) const {
  const std::shared_ptr<Counters> counters = counters_;
  if (channel.isMethod) {
    dart_.setMethodCallHandler(
        channel.name,
        [counters](const flutter::MethodCall& call) {
          ++counters->handled;
          return call.arguments();
        },
        channel.codec);
  } else {
    dart_.setMessageHandler(
        channel.name,
        [counters](Object* message) {
          ++counters->handled;
          // The message comes in as a plain pointer, so the answer takes a reference of its own.
          return runtime::retainAs(message);
        },
        channel.codec);
  }
}

// Returns null exactly when `problem` is set. The check runs before the lookup, so a refused
// message never opens a channel. For an unknown name, the presence of a method decides the kind:
// with one, the new channel is a method channel using hostMethodCodec().
HostChannels::Channel* HostChannels::channelFor(const ChannelSend& message, std::optional<std::string>& problem) {
  problem = problemWith(message);
  if (problem) return nullptr;
  const auto found = channels_.find(message.channel);
  if (found != channels_.end()) return found->second.get();
  const bool isMethod = message.method.has_value();
  return &open(message.channel, isMethod, engine_.get(), isMethod ? hostMethodCodec() : hostMessageCodec(), false);
}

// An empty result means that the message was accepted, not that it was answered. A worker send may
// not even have left yet.
std::optional<std::string> HostChannels::send(const ChannelSend& message) {
  std::optional<std::string> problem;
  const Channel* channel = channelFor(message, problem);
  if (channel == nullptr) return problem;
  if (message.from == ChannelSide::Dart) {
    sendFromDart(*channel, message);
  } else if (message.fromWorkerThread) {
    // The send is held on the clock until the worker has made it.
    worker_.post([this, channel, message, inFlight = std::make_shared<dispatch::WorkInFlight>()] {
      sendFromNative(*channel, message);
    });
  } else {
    sendFromNative(*channel, message);
  }
  return std::nullopt;
}

void HostChannels::sendFromNative(const Channel& channel, const ChannelSend& message) {
  runtime::AutoreleaseScope scope;
  const std::shared_ptr<Counters> counters = counters_;
  // Counted before the send, so a reply that comes back at once does not put `answered` ahead of
  // `sent`.
  ++counters->sent;
  // This path passes no reply block, so a raw message raises `sent` but never `answered`.
  if (message.raw) {
    runtime::send<void(Object*, Object*)>(channel.messenger, sel("sendOnChannel:message:"), text(channel.name).get(),
                                          message.payload.get());
  } else if (channel.isMethod) {
    // The result's content is ignored: an error or "not implemented" counts as answered too.
    Id result = runtime::makeBlock<flutter::MethodResult>([counters](Object*) { ++counters->answered; });
    runtime::send<void(Object*, Object*, Object*)>(channel.object.get(), sel("invokeMethod:arguments:result:"),
                                          text(*message.method).get(), message.payload.get(), result.get());
  } else {
    Id reply = runtime::makeBlock<flutter::MessageReply>([counters](Object*) { ++counters->answered; });
    runtime::send<void(Object*, Object*)>(channel.object.get(), sel("sendMessage:reply:"), message.payload.get(), reply.get());
  }
}

void HostChannels::sendFromDart(const Channel& channel, const ChannelSend& message) const {
  const std::shared_ptr<Counters> counters = counters_;
  ++counters->sent;
  const auto answered = [counters](const Id&) { ++counters->answered; };
  if (channel.isMethod) {
    // The method is present here because problemWith() let the message through, and it refuses a
    // method channel without one.
    dart_.invokeMethod(channel.name, *message.method, message.payload, answered, channel.codec);
  } else {
    dart_.sendMessage(channel.name, message.payload, answered, channel.codec);
  }
}

std::optional<std::string> HostChannels::problemWith(const ChannelSend& message) const {
  if (message.raw && (message.method || message.from == ChannelSide::Dart)) {
    return std::string("a raw message is a basic message from the native side");
  }
  const auto found = channels_.find(message.channel);
  // An unknown name is no problem, since channelFor() opens a channel of the fitting kind. For a
  // known one the two flags must agree: a method call to "halvora/warning_events" compares false
  // with true and gets the text that it is a basic message channel.
  if (found == channels_.end() || found->second->isMethod == message.method.has_value()) return std::nullopt;
  return "the channel \"" + message.channel + "\" is a " + (found->second->isMethod ? "method" : "basic message") +
         " channel";
}

// `perSecond` must be above zero, as the interval is its inverse. With 10 per second and a count
// of 3, the timer fires at 0.1, 0.2 and 0.3 s with the numbers 1, 2 and 3, then ends itself.
void HostChannels::sendRepeatedly(MessageMaker make, double perSecond, std::uint64_t count) {
  auto traffic = std::make_unique<Traffic>();
  auto sent = std::make_shared<std::uint64_t>(0);
  // The callback is built before the timer exists, so it reaches the timer through the Traffic.
  // Moving the unique_ptr into traffic_ does not change that address.
  Traffic* running = traffic.get();
  traffic->timer = dispatch::scheduleRepeatingTimer(1.0 / perSecond, 0, [this, make = std::move(make), sent, count, running] {
    try {
      // The number goes up before make() runs, so a refused or failed message uses up its number
      // and the run still ends on time.
      if (send(make(++*sent))) ++counters_->refused;
    } catch (const UnknownModelClass&) {
      ++counters_->refused;
    }
    if (*sent == count) running->timer->invalidate();
  });
  traffic_.push_back(std::move(traffic));
}

// Unlike send(), this opens nothing for an unknown name but reports it. Dart's handler is left as
// it is.
std::optional<std::string> HostChannels::setNativeHandler(const std::string& name, bool installed) {
  const auto found = channels_.find(name);
  if (found == channels_.end()) return "the host has no channel \"" + name + "\"";
  Channel& channel = *found->second;
  if (installed) {
    installNativeHandler(channel);
  } else {
    runtime::send<void(Object*)>(channel.object.get(), sel(channel.isMethod ? "setMethodCallHandler:" : "setMessageHandler:"),
                        nullptr);
  }
  return std::nullopt;
}

HostChannels::Counts HostChannels::counts() const noexcept {
  // The four values are read one after another, not as one snapshot, so under traffic `answered`
  // may include a message sent after `sent` was read.
  return {counters_->sent.load(), counters_->handled.load(), counters_->answered.load(), counters_->refused.load()};
}

}  // namespace orn::host
