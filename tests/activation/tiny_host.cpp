// A minimal host executable for the activation tests: it receives the probe through LD_PRELOAD the
// way the phone's injector does it, services its main queue once, and prints as JSON which of the
// intercepted methods now run code from the probe's library and whether the probe started.

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"

namespace {

// One method to check. The strings are borrowed pointers, which is fine for the literals in the
// table below.
struct Row {
  const char* className;
  bool classMethod;
  const char* selector;
};

// One row per method, so a class with several selectors is looked up, and counted, once for each
// of them.
constexpr Row kRows[] = {
    {"AVPictureInPictureController", false, "initWithPlayerLayer:"},
    {"AVPictureInPictureController", false, "initWithContentSource:"},
    {"AVPictureInPictureController", false, "setContentSource:"},
    {"AVPictureInPictureController", false, "startPictureInPicture"},
    {"AVPictureInPictureController", false, "stopPictureInPicture"},
    {"AVSampleBufferDisplayLayer", false, "setPreventsDisplaySleepDuringVideoPlayback:"},
    {"AVSampleBufferDisplayLayer", false, "enqueueSampleBuffer:"},
    {"AVPlayer", false, "setPreventsDisplaySleepDuringVideoPlayback:"},
    {"UIApplication", false, "setIdleTimerDisabled:"},
    {"UIImage", true, "imageNamed:"},
    {"UIImage", true, "imageNamed:inBundle:compatibleWithTraitCollection:"},
    {"UIImage", true, "imageWithContentsOfFile:"},
    {"CLLocationManager", false, "setDelegate:"},
    {"CLLocationManager", false, "startUpdatingLocation"},
    {"CLLocationManager", false, "stopUpdatingLocation"},
    {"CLLocationManager", false, "setAllowsBackgroundLocationUpdates:"},
    {"CLLocationManager", false, "setPausesLocationUpdatesAutomatically:"},
    {"FlutterMethodChannel", false, "initWithName:binaryMessenger:codec:"},
    {"FlutterMethodChannel", false, "initWithName:binaryMessenger:codec:taskQueue:"},
    {"FlutterMethodChannel", false, "setMethodCallHandler:"},
    {"FlutterMethodChannel", false, "invokeMethod:arguments:"},
    {"FlutterMethodChannel", false, "invokeMethod:arguments:result:"},
    {"FlutterBasicMessageChannel", false, "initWithName:binaryMessenger:codec:"},
    {"FlutterBasicMessageChannel", false, "initWithName:binaryMessenger:codec:taskQueue:"},
    {"FlutterBasicMessageChannel", false, "setMessageHandler:"},
    {"FlutterBasicMessageChannel", false, "sendMessage:"},
    {"FlutterBasicMessageChannel", false, "sendMessage:reply:"},
};

// Whether the implementation the class answers with comes from the probe's library.
bool runsProbeCode(const Row& row) {
  orn::runtime::Class* cls = orn::runtime::lookUpClass(row.className);
  if (cls == nullptr) return false;
  // Class methods are held by the metaclass; without this step a row such as UIImage's imageNamed:
  // would be searched among the instance methods.
  if (row.classMethod) cls = cls->metaclass();
  orn::runtime::IMP implementation = cls->lookup(orn::runtime::sel(row.selector));
  Dl_info info{};
  // The null test comes first so that dladdr is only asked about a real address; it returns 0 when
  // no loaded object contains that address.
  if (implementation == nullptr || dladdr(reinterpret_cast<const void*>(implementation), &info) == 0 || !info.dli_fname) {
    return false;
  }
  const std::string image = info.dli_fname;
  // The leading slash makes the whole file name match: "/tmp/x/Orrindel.so" passes,
  // "/tmp/x/libOrrindel.so" does not.
  const std::string probeLibrary = "/Orrindel.so";
  // The size test must come first: for a path shorter than the 12-character suffix the subtraction
  // would wrap and compare would throw. With the 18 characters of "/tmp/x/Orrindel.so" the
  // comparison starts at 6.
  return image.size() >= probeLibrary.size() && image.compare(image.size() - probeLibrary.size(), probeLibrary.size(), probeLibrary) == 0;
}

}  // namespace

int main() {
  int present = 0;
  int intercepted = 0;
  // Counted before the main queue runs, so a method replaced by queued work is not included. A row
  // without its class adds to neither count.
  for (const Row& row : kRows) {
    if (orn::runtime::lookUpClass(row.className) != nullptr) ++present;
    if (runsProbeCode(row)) ++intercepted;
  }
  orn::dispatch::runUntilIdle(5.0);
  // Looked up only after the queue was serviced, so a class registered by queued work is seen.
  const bool probeStarted = orn::runtime::lookUpClass("ORNProbe") != nullptr;
  std::printf("{\"rowsWithClass\":%d,\"intercepted\":%d,\"probeStarted\":%s}\n", present, intercepted,
              probeStarted ? "true" : "false");
  // The exit code is 0 whatever was found; the result is in the JSON alone.
  return 0;
}
