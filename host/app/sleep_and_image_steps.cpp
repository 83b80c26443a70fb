// What the Runner does for the drive steps of the host's display-sleep settings and its images.

#include "app/drive_runner.h"
#include "drive/channel_payload.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/application.h"

namespace orn::host {

// Maps by name, so the two enums need not list their values in the same order; a value outside the
// three falls back to Asset.
HostImages::Source DriveRunner::imageSource(MakeImages::Source source) {
  switch (source) {
    case MakeImages::Source::Asset: return HostImages::Source::Asset;
    case MakeImages::Source::BundleAsset: return HostImages::Source::BundleAsset;
    case MakeImages::Source::File: return HostImages::Source::File;
  }
  return HostImages::Source::Asset;
}

// The value is passed on unchanged to each target, since true means the same for all three: the
// display is kept awake.
std::optional<std::string> DriveRunner::perform(const SetDisplaySleep& step) {
  using runtime::sel;
  using runtime::send;
  switch (step.target) {
    case SetDisplaySleep::Target::Application: {
      runtime::Object* application = send<runtime::Object*()>(ui::applicationClass(), sel("sharedApplication"));
      send<void(bool)>(application, sel("setIdleTimerDisabled:"), step.value);
      break;
    }
    case SetDisplaySleep::Target::Player:
      send<void(bool)>(host_.junctionVideo->player().get(), sel("setPreventsDisplaySleepDuringVideoPlayback:"), step.value);
      break;
    case SetDisplaySleep::Target::Layer:
      // The manager is asked for its layer at each step, so after replaceLayer() the setting goes
      // to the new layer and has to be sent again if it is to hold there.
      send<void(bool)>(host_.pipManager->displayLayer().get(), sel("setPreventsDisplaySleepDuringVideoPlayback:"),
                       step.value);
      break;
  }
  return std::nullopt;
}

std::optional<std::string> DriveRunner::perform(const MakeImages& step) {
  // The n-th image takes the names in turn, with its number for each "{n}".
  HostImages::NameMaker name = [names = step.names](std::uint64_t number) {
    // Numbers count from 1: with two names, image 3 gives (3 - 1) % 2 = 0, the first name again.
    // The list must not be empty, and a number of 0 would wrap around.
    return payload::numberedText(names[(number - 1) % names.size()], number);
  };
  host_.images->make(std::move(name), imageSource(step.source), step.count, step.perSecond);
  return std::nullopt;
}

}  // namespace orn::host
