#pragma once
// The host's Flutter channels, as its plugins open them at launch, and the traffic a drive puts on
// them in either direction.
//
// At launch, on one Flutter engine, with the host's codec (host_codec.h) unless said otherwise:
//   "halvora/navigation"                        method channel, native handler on the main thread
//   "halvora/pip_floating"                      method channel, native handler on a background queue
//   "halvora/carplay"                           method channel; the host reports its car-connection
//                                               status there as "connectedStatusChanged"
//   "halvora/carplay.connectedStatusChanged"    basic channel, standard codec
//   "halvora/warning_events"                    basic channel, native handler on a background queue
// and on the car-display plugin's own messengers (car_display_messenger.h), as basic channels:
//   "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayAPI.sendHVLCommonData"
//        (handler on a background queue)
//   "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapOverlayRenderer.getCommonData"
//        (on the renderer's messenger, the subclass Runner.CarRenderMessenger)
//   "dev.flutter.pigeon.halvora_live_navigation_plugin.CarMapFlutterOverlayCallback.allowRenderRequest"
// A name that the host has no channel for gets one on first use, on the engine with the host's
// codec: a method channel for a method call, else a basic channel.
//
// Every channel has a handler on both sides: each answers with what it received (a method call
// with its arguments), so a sender sees its own payload come back. A raw message is NSData that
// the native side puts on the channel's binary messenger as it is (sendOnChannel:message:, with no
// reply), past the codec; Dart's handler decodes it, and one it cannot decode goes unanswered. The native handler can be
// removed and installed again; Dart then hears "not implemented" for a method call and null for a
// basic message. Everything here runs on the main thread, except native handlers on background
// queues and native sends asked for on the host's worker thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer.h"
#include "platform/flutter/dart_side.h"
#include "platform/flutter/engine.h"
#include "platform/runtime/object.h"

namespace orn::host {

enum class ChannelSide { Native, Dart };

// One message or method call.
struct ChannelSend {
  std::string channel;
  std::optional<std::string> method;  // a method call when given, else a basic message
  runtime::Id payload;                // null for none
  ChannelSide from = ChannelSide::Native;
  bool fromWorkerThread = false;      // a native send made on the host's worker thread
  bool raw = false;                   // the payload is NSData for the binary messenger, as it is
};

class HostChannels {
 public:
  // Opens the launch channels. Main thread.
  HostChannels();
  // Stops the traffic and the worker thread; replies still due are dropped.
  ~HostChannels();
  HostChannels(const HostChannels&) = delete;
  HostChannels& operator=(const HostChannels&) = delete;

  // Sends once. Why it could not be sent (a method call on a basic channel or the reverse, a raw
  // message that is a method call or comes from Dart), or nothing.
  std::optional<std::string> send(const ChannelSend& message);
  // Why the message could not be sent, without sending it or opening its channel, or nothing.
  std::optional<std::string> problemWith(const ChannelSend& message) const;
  // Sends `count` messages, one interval of 1 / `perSecond` apart, the first one interval from
  // now: those that `make` makes for the numbers 1 to `count`. One that cannot be sent, or made
  // (UnknownModelClass), is counted as refused.
  using MessageMaker = std::function<ChannelSend(std::uint64_t number)>;
  void sendRepeatedly(MessageMaker make, double perSecond, std::uint64_t count);
  // From now on the native handlers answer every message and call with a number, whatever they
  // got, and those on background queues take 2 ms to do it.
  void setHostile() noexcept { counters_->hostile.store(true); }

  // Installs a new native handler on the channel, or removes it. Why it could not, or nothing.
  std::optional<std::string> setNativeHandler(const std::string& channel, bool installed);

  struct Counts {
    std::uint64_t sent = 0;      // messages and calls sent, both directions
    std::uint64_t handled = 0;   // deliveries to a handler, both sides
    std::uint64_t answered = 0;  // replies and results that reached their sender
    std::uint64_t refused = 0;   // repeated sends that could not be made
  };
  Counts counts() const noexcept;

  const std::shared_ptr<flutter::Engine>& engine() const noexcept { return engine_; }

 private:
  struct Channel;
  struct Traffic;

  Channel* channelFor(const ChannelSend& message, std::optional<std::string>& problem);
  Channel& open(const std::string& name, bool isMethod, runtime::Object* messenger, runtime::Object* codec,
                bool onBackgroundQueue);
  void installNativeHandler(Channel& channel);
  void installDartHandler(const Channel& channel) const;
  void sendFromNative(const Channel& channel, const ChannelSend& message);
  void sendFromDart(const Channel& channel, const ChannelSend& message) const;

  struct Counters {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> refused{0};
    std::atomic<bool> hostile{false};
  };

  const std::shared_ptr<flutter::Engine> engine_;
  const runtime::Id carDisplayMessenger_;
  const runtime::Id carRenderMessenger_;
  const flutter::DartSide dart_;
  const std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
  std::map<std::string, std::unique_ptr<Channel>, std::less<>> channels_;
  std::vector<std::unique_ptr<Traffic>> traffic_;
  // Last, so that it stops first: its tasks use what is above.
  dispatch::SerialQueue worker_{"Runner.channels"};
};

}  // namespace orn::host
