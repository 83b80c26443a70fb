#pragma once
// The host at its worst, as a drive can make it (the "hostile" step): host objects that the probe
// reads answer in every wrong way a real app's code can.
//
// Added to the main view, beside what is there:
//   Runner.SpeedWarningBanner   its frame raises the runtime's exception; it holds a
//                               Runner.WarningTextLabel whose text is a number, not a string
//   Runner.AlertOverlayView     its hidden flag raises a C++ exception
//   Runner.RouteStackView       its subviews include itself
//   Runner.SlowMapView          its frame takes 200 ms of device time to answer
//   Runner.EndlessListView      its subviews claim 2^40 elements, each nil or raising when read
// and a second picture-in-picture controller, Runner.HostilePiPController, whose content source
// raises a C++ exception, whose delegate is a number and whose active flag raises the runtime's
// exception. The host's models with hostile getters are among its model classes
// (Runner.HostileAlertModel, host_models.h), and its channels answer with a number and take their
// time (HostChannels::setHostile).
//
// None of this stops the host's own work: the host never reads these getters itself.

#include <cstdint>
#include <vector>

#include "platform/runtime/object.h"
#include "platform/ui/view.h"

namespace orn::host {

class HostileHost {
 public:
  // Adds the views to `root` and makes the controller. Main thread.
  explicit HostileHost(ui::View& root);

  // How many elements of Runner.EndlessListView's subviews have been asked for, by anyone.
  std::uint64_t endlessSubviewReads() const noexcept;

 private:
  std::vector<runtime::Id> views_;
  runtime::Id endlessSubviews_;
  runtime::Id playbackDelegate_;
  runtime::Id controller_;
};

}  // namespace orn::host
