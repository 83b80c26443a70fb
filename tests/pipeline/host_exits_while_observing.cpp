// A host that calls exit() while its threads are inside the probe: four threads keep reaching one
// kind of the probe's process-wide state while the main thread calls exit(), which destroys static
// objects while those threads go on; last, the main thread makes the same call itself. The process
// must end with status 0 and nothing on standard error (run under the sanitizers too).
//
//   host_exits_while_observing frames       frames into the floating-view manager's layer
//   host_exits_while_observing wire         messenger sends on a messenger whose operations are observed
//   host_exits_while_observing warnings     warning payloads into the warning trace
//   host_exits_while_observing channels     channels created on a messenger (the messenger coverage)
//   host_exits_while_observing controllers  picture-in-picture controller calls (queued for the main thread)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "messenger/messenger.h"
#include "pipeline/pipeline.h"
#include "session/probe.h"
#include "platform/foundation/foundation.h"
#include "platform/media/media.h"
#include "platform/runtime/runtime.h"
#include "warning/warning_trace.h"

namespace {

using orn::runtime::Id;
using orn::runtime::Object;
using orn::runtime::SEL;
using orn::runtime::sel;
using orn::runtime::send;
namespace foundation = orn::foundation;
namespace media = orn::media;

constexpr int kThreads = 4;
constexpr std::uint64_t kCallsBeforeExit = 2000;  // by every thread, so that all of them are under way

Id text(std::string_view value) { return orn::runtime::make<foundation::String>(value); }

void messengerSend(Object*, SEL, Object*, Object*) {}
void messengerSendWithReply(Object*, SEL, Object*, Object*, Object*) {}
long long messengerSetHandler(Object*, SEL, Object*, Object*) { return 1; }
long long messengerSetHandlerOnQueue(Object*, SEL, Object*, Object*, Object*) { return 2; }

// What the host's threads use. It lives in main's frame, which exit() leaves alone, so everything
// destroyed at exit is the probe's.
struct HostObjects {
  Id manager = orn::runtime::make<Object>(
      orn::runtime::registerClass("Runner.PiPFloatingManager", orn::runtime::rootClass(), "/exit/Runner.app/Runner"));
  std::shared_ptr<media::SampleBufferDisplayLayer> layer = media::SampleBufferDisplayLayer::create();
  Id source = media::PictureInPictureContentSource::alloc();
  Id controller = media::PictureInPictureController::alloc();
  media::SampleBuffer frame = media::makeVideoFrame({1280, 720}, media::kPixelFormat32BGRA, media::MediaTime::make(1, 30));
  Id messenger;
  Id channel = text("halvora/exit");
  Id payload = orn::runtime::make<foundation::Dictionary>(std::vector<foundation::Dictionary::Entry>{
      {text("alerts"), orn::runtime::make<foundation::Array>(std::vector<Id>{orn::runtime::make<foundation::Dictionary>(
                           std::vector<foundation::Dictionary::Entry>{{text("type"), text("camera")},
                                                                      {text("speedLimit"), foundation::Number::of(60)}})})}});

  HostObjects() {
    send<Object*(Object*, Object*)>(source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"), layer.get(),
                                    manager.get());
    send<Object*(Object*)>(controller.get(), sel("initWithContentSource:"), source.get());
    orn::runtime::Class* cls = orn::runtime::registerClass("ExitingMessenger", orn::runtime::rootClass(), "/exit/Flutter");
    cls->addMethod("sendOnChannel:message:", &messengerSend, "v32@0:8@16@24");
    cls->addMethod("sendOnChannel:message:binaryReply:", &messengerSendWithReply, "v40@0:8@16@24@?32");
    cls->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:", &messengerSetHandler, "q32@0:8@16@?24");
    cls->addMethod("setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", &messengerSetHandlerOnQueue,
                   "q40@0:8@16@?24@32");
    messenger = orn::runtime::make<Object>(cls);
  }
};

// The call the threads make, made once more by the main thread itself after exit() has destroyed
// the static objects: a thread's call at that moment, without depending on the threads' timing.
const std::function<void()>* callAfterDestruction = nullptr;

void callOnceMore() { (*callAfterDestruction)(); }

// One call into the probe of the chosen kind, made over and over by each thread.
std::function<void()> callOfKind(std::string_view kind, HostObjects& host) {
  if (kind == "frames") {
    ORNTrackPipeline(host.controller.get());  // tags the manager's layer for the run
    return [&host] { ORNObserveFrame(host.layer.get(), &host.frame); };
  }
  if (kind == "wire") {
    ORNTrackMessenger(host.messenger.get());
    return [&host] {
      send<void(Object*, Object*)>(host.messenger.get(), sel("sendOnChannel:message:"), host.channel.get(), nullptr);
    };
  }
  if (kind == "warnings") return [&host] { ORNWarningTracePayload("halvora/alerts", "update", host.payload.get()); };
  if (kind == "controllers") {
    return [&host] { ORNRegisterController(host.controller.get(), "start-request-returned"); };
  }
  if (kind == "channels") {
    return [&host] {
      ORNTrackMessenger(host.messenger.get());
      static_cast<void>(ORNMessengerCoverage());
    };
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Registered before the probe makes its state, so it runs after whatever of it exit() destroys.
  std::atexit(&callOnceMore);
  ORNStartPipelineForDuration("exiting", 900);
  HostObjects host;
  const std::function<void()> call = argc == 2 ? callOfKind(argv[1], host) : nullptr;
  if (!call) {
    std::fputs("usage: host_exits_while_observing frames|wire|warnings|channels|controllers\n", stderr);
    std::_Exit(2);
  }
  callAfterDestruction = &call;
  std::vector<std::atomic<std::uint64_t>> calls(kThreads);
  for (int index = 0; index < kThreads; ++index) {
    // Never joined: the threads are still calling when the process ends.
    std::thread([&call, &made = calls[static_cast<std::size_t>(index)]] {
      for (;;) {
        call();
        made.fetch_add(1, std::memory_order_relaxed);
      }
    }).detach();
  }
  for (const auto& made : calls) {
    while (made.load(std::memory_order_relaxed) < kCallsBeforeExit) std::this_thread::yield();
  }
  std::exit(0);
}
