// The floating control over the host's main window, its menu, and the probe's start-up in the host.

#include <cstdio>
#include <string>
#include <vector>

#include "build_settings.h"
#include "evidence/runtime_evidence.h"
#include "model/guarded_getters.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"
#include "session/session_internal.h"
#include "upload/report_upload.h"

using namespace orn::runtime;
using orn::foundation::String;

namespace {

// Crosses runtime sends by value for `bounds` and `setFrame:`, so the order and type of the fields
// must match the platform's rectangle.
struct Rect {
  double x, y, width, height;
};
// Returned by value from `safeAreaInsets`; the order top, left, bottom, right is part of the
// layout.
struct EdgeInsets {
  double top, left, bottom, right;
};

constexpr double kButtonWidth = 82;
constexpr double kButtonHeight = 44;
constexpr double kRightMargin = 92;     // the button's width plus 10 points
constexpr double kBottomMargin = 82;    // the button's height plus 38 points
constexpr double kAlertWindowLevel = 2000;
constexpr long long kButtonTypeSystem = 1;
constexpr unsigned long long kControlStateNormal = 0;
constexpr unsigned long long kTouchUpInside = 1 << 6;
constexpr unsigned long long kFlexibleLeftMargin = 1 << 0;
constexpr unsigned long long kFlexibleTopMargin = 1 << 3;
constexpr long long kAlertStyle = 1;
constexpr long long kActionDefault = 0;
constexpr long long kActionCancel = 1;
constexpr long long kActionDestructive = 2;

// Start actions in menu order, in seconds.
constexpr double kMenuDurations[] = {1800, 900, 3600, 120};

const char* const kStateNotifications[] = {
    "UIApplicationDidBecomeActiveNotification",       "UIApplicationDidEnterBackgroundNotification",
    "UIApplicationWillResignActiveNotification",      "UIWindowDidBecomeKeyNotification",
    "UIApplicationProtectedDataWillBecomeUnavailable", "UIApplicationProtectedDataDidBecomeAvailable"};

// The string is autoreleased: callers need not release it, but must retain it to keep it beyond
// the current pool.
Object* text(std::string_view utf8) { return autoreleased(make<String>(utf8)); }

std::string utf8Of(Object* object) {
  const auto* string = orn::foundation::valueAs<String>(object);
  return string ? string->utf8() : std::string();
}

// Takes a set or an array. A set, such as connectedScenes, has no index access and is first turned
// into an array through allObjects. The pointers returned are not retained.
std::vector<Object*> elements(Object* collection) {
  if (respondsTo(collection, sel("allObjects"))) collection = send<Object*()>(collection, sel("allObjects"));
  std::vector<Object*> result;
  const auto count = send<unsigned long long()>(collection, sel("count"));
  for (unsigned long long index = 0; index < count; ++index) {
    result.push_back(send<Object*(unsigned long long)>(collection, sel("objectAtIndex:"), index));
  }
  return result;
}

bool isKind(Object* object, std::string_view className) { return isKindOfClass(object, lookUpClass(className)); }

// The menu shows this text above the buttons that start a measurement, so the user reads what is
// collected and where it is sent before agreeing.
std::string consentText() {
  return std::string("Bấm Đồng ý đo sẽ thu chẩn đoán Halvora và tự gửi JSON qua HTTPS đến máy chủ người mời test (") +
         orn::settings::kReportServerHost +
         "). Gồm phiên bản, CPU/RAM, GPS bật/tắt, PiP, lớp/kênh và cảnh báo; không thu tọa độ xe hay ảnh. Không lưu file "
         "log trên máy. Mất mạng: giữ RAM để gửi lại; vuốt tắt ứng dụng sẽ mất log chưa gửi. Bật đo trước khi cắm xe; "
         "rút xe rồi dừng đo để có đủ mốc.";
}

// The first match wins, so a running measurement hides any upload state, and a report that is both
// pending and busy shows as being sent.
std::string buttonTitle(const ORNProbe& probe) {
  const ORNReportUpload& upload = ORNReportUpload::shared();
  if (probe.running()) return "ĐANG ĐO";
  if (probe.saving()) return "ĐANG GOM";
  if (upload.busy()) return "ĐANG GỬI";
  if (upload.pending()) return "GỬI LẠI";
  return "HV TEST";
}

// An alert action whose handler runs `handler` on the probe while it exists.
Object* action(ORNProbe& probe, std::string_view title, long long style, std::function<void(ORNProbe&)> handler) {
  // The weak reference keeps an alert left on screen from holding the probe alive. A null handler
  // gives a button that only closes the alert.
  auto block = makeBlock<void(Object*)>([weak = orn::session::weakProbe(probe), handler = std::move(handler)](Object*) {
    if (auto strongProbe = weak.lock(); strongProbe && handler) handler(*strongProbe);
  });
  return send<Object*(Object*, long long, Object*)>(lookUpClass("UIAlertAction"), sel("actionWithTitle:style:handler:"),
                                                    text(title), style, block.get());
}

Object* alert(std::string_view title, std::string_view message) {
  return send<Object*(Object*, Object*, long long)>(lookUpClass("UIAlertController"),
                                                    sel("alertControllerWithTitle:message:preferredStyle:"), text(title),
                                                    text(message), kAlertStyle);
}

void addAction(Object* alertController, Object* alertAction) {
  send<void(Object*)>(alertController, sel("addAction:"), alertAction);
}

void present(Object* presenter, Object* viewController) {
  send<void(Object*, bool, Object*)>(presenter, sel("presentViewController:animated:completion:"), viewController, true,
                                     nullptr);
}

// The cast holds because install adds this function to the probe's own class, so `self` is a
// probe.
void probeMenuAction(Object* self, SEL) { static_cast<ORNProbe*>(self)->menu(); }

void probeStateChanged(Object* self, SEL, Object* notification) {
  static_cast<ORNProbe*>(self)->stateChanged(utf8Of(send<Object*()>(notification, sel("name"))));
}

}  // namespace

// Finds the key window of an application scene on the main screen, or null when no window passes
// every test, as can happen early in launch. The button and the alerts are both placed through it.
Object* ORNProbe::phoneWindow() const {
  Object* application = hostSharedApplication();
  Object* mainScreen = send<Object*()>(lookUpClass("UIScreen"), sel("mainScreen"));
  for (Object* scene : elements(send<Object*()>(application, sel("connectedScenes")))) {
    if (!isKind(scene, "UIWindowScene")) continue;
    Object* role = send<Object*()>(send<Object*()>(scene, sel("session")), sel("role"));
    // Scenes with other roles, such as those of a car display, are passed over.
    if (utf8Of(role) != "UIWindowSceneSessionRoleApplication") continue;
    if (send<Object*()>(scene, sel("screen")) != mainScreen) continue;
    for (Object* window : elements(send<Object*()>(scene, sel("windows")))) {
      if (!send<bool()>(window, sel("isKeyWindow"))) continue;
      // The limit itself is excluded: a window at level 2000 is skipped, one at 1000 passes.
      if (send<double()>(window, sel("windowLevel")) >= kAlertWindowLevel) continue;
      if (send<bool()>(window, sel("isHidden"))) continue;
      if (send<double()>(window, sel("alpha")) <= 0.01) continue;
      Object* root = send<Object*()>(window, sel("rootViewController"));
      const std::string_view rootClass = root ? className(root) : std::string_view();
      // Keyboard windows are recognized in two ways. UIRemoteKeyboardWindow lacks "TextEffects" in
      // its name and is caught here by its UIInputWindowController root; the next test catches
      // UITextEffectsWindow by name. A window without a root controller passes this test.
      if (rootClass.starts_with("UIInput")) continue;
      if (className(window).find("TextEffects") != std::string_view::npos) continue;
      return window;
    }
  }
  return nullptr;
}

// Follows the chain of presented controllers to its end, because UIKit refuses to present from a
// controller that is already presenting another.
Object* ORNProbe::presenter() const {
  Object* controller = send<Object*()>(phoneWindow(), sel("rootViewController"));
  if (controller == nullptr) return nullptr;
  for (Object* next = send<Object*()>(controller, sel("presentedViewController")); next != nullptr;
       next = send<Object*()>(controller, sel("presentedViewController"))) {
    controller = next;
  }
  return controller;
}

// Can be called at any time and repeatedly: the button is created once, while its frame, title and
// parent window are brought up to date on each call. Without a suitable window nothing changes
// until the next call.
void ORNProbe::ensureButton() {
  Object* window = phoneWindow();
  if (window == nullptr) return;
  if (!button_) {
    button_ = retain(send<Object*(long long)>(lookUpClass("UIButton"), sel("buttonWithType:"), kButtonTypeSystem));
    Object* button = button_.get();
    send<void(Object*)>(button, sel("setBackgroundColor:"),
                        send<Object*(double, double)>(lookUpClass("UIColor"), sel("colorWithWhite:alpha:"), 0.1, 0.75));
    send<void(double)>(send<Object*()>(button, sel("layer")), sel("setCornerRadius:"), 10.0);
    send<void(Object*, unsigned long long)>(button, sel("setTitleColor:forState:"),
                                            send<Object*()>(lookUpClass("UIColor"), sel("whiteColor")), kControlStateNormal);
    send<void(Object*)>(send<Object*()>(button, sel("titleLabel")), sel("setFont:"),
                        send<Object*(double)>(lookUpClass("UIFont"), sel("boldSystemFontOfSize:"), 12.0));
    // Flexible left and top margins hold the button to the bottom right corner when the window
    // changes size between calls.
    send<void(unsigned long long)>(button, sel("setAutoresizingMask:"), kFlexibleLeftMargin | kFlexibleTopMargin);
    // A tap sends orn_menu to the probe, so install must have added that method before the button
    // can be used.
    send<void(Object*, SEL, unsigned long long)>(button, sel("addTarget:action:forControlEvents:"), this, sel("orn_menu"),
                                                 kTouchUpInside);
  }
  Object* button = button_.get();
  const Rect bounds = send<Rect()>(window, sel("bounds"));
  const EdgeInsets insets = send<EdgeInsets()>(window, sel("safeAreaInsets"));
  // In a window of 390 by 844 with a bottom inset of 34, x is 390 - 92 = 298 and y is 844 - 34 -
  // 82 = 728. The button then ends 10 points from the right edge and 38 above the inset. The lower
  // bound of 0 keeps the origin inside a very small window.
  const Rect frame{std::max(0.0, bounds.width - kRightMargin), std::max(0.0, bounds.height - insets.bottom - kBottomMargin),
                   kButtonWidth, kButtonHeight};
  send<void(Rect)>(button, sel("setFrame:"), frame);
  send<void(Object*, unsigned long long)>(button, sel("setTitle:forState:"), text(buttonTitle(*this)), kControlStateNormal);
  // The button changes parent only when the host's window has changed.
  if (send<Object*()>(button, sel("superview")) != window) {
    send<void()>(button, sel("removeFromSuperview"));
    send<void(Object*)>(window, sel("addSubview:"), button);
  }
  // Repeated on each call, since the host may have added views above the button in the meantime.
  send<void(Object*)>(window, sel("bringSubviewToFront:"), button);
}

void ORNProbe::message(std::string_view messageText) {
  Object* presenting = presenter();
  if (presenting == nullptr) return;
  // UIKit cannot present from a controller whose view is in no window, so the message is dropped
  // in that case.
  if (send<Object*()>(send<Object*()>(presenting, sel("view")), sel("window")) == nullptr) return;
  Object* alertController = alert("HV TEST", messageText);
  addAction(alertController, action(*this, "Đóng", kActionCancel, nullptr));
  present(presenting, alertController);
}

// Offers what the current state allows: stopping while running, the four durations when idle,
// resending or discarding when a report waits. While a report is being gathered or sent, only the
// closing button remains.
void ORNProbe::menu() {
  ORNReportUpload& upload = ORNReportUpload::shared();
  Object* alertController = alert("Thu dữ liệu Halvora", consentText() + "\n\n" + upload.status());
  if (running_) {
    addAction(alertController, action(*this, "Dừng và gửi ngay", kActionDefault,
                                       [](ORNProbe& probe) { probe.stop("manual-upload"); }));
  } else if (!saving_ && !upload.pending() && !upload.busy()) {
    for (double seconds : kMenuDurations) {
      char title[96];
      // The label is in whole minutes: 1800 gives 30 and 120 gives 2. The handler captures the
      // seconds themselves, so it does not depend on the label.
      std::snprintf(title, sizeof title, "Đồng ý đo & gửi — %ld phút", static_cast<long>(seconds / 60));
      addAction(alertController, action(*this, title, kActionDefault,
                                         [seconds](ORNProbe& probe) { probe.startForDuration(seconds); }));
    }
  } else if (!saving_ && upload.pending() && !upload.busy()) {
    addAction(alertController, action(*this, "Gửi lại", kActionDefault, [](ORNProbe&) { ORNReportUpload::shared().send(); }));
    addAction(alertController, action(*this, "Bỏ báo cáo chưa gửi…", kActionDestructive, [](ORNProbe& probe) {
      // Discarding asks a second time, since the unsent report cannot be recovered afterwards.
      Object* confirmation = alert("Bỏ báo cáo?", "Log chưa gửi sẽ bị xóa khỏi RAM và không khôi phục được.");
      addAction(confirmation, action(probe, "Giữ lại", kActionCancel, nullptr));
      addAction(confirmation, action(probe, "Bỏ log", kActionDestructive, [](ORNProbe&) { ORNReportUpload::shared().discard(); }));
      // The presenter is looked up when the choice is made, because the one that showed the menu
      // may no longer be on top.
      present(probe.presenter(), confirmation);
    }));
  }
  addAction(alertController, action(*this, "Đóng", kActionCancel, nullptr));
  present(presenter(), alertController);
}

// The order matters: both methods are added to the class before the button and the notification
// centre can send them.
void ORNProbe::install() {
  isa()->addMethod("orn_menu", &probeMenuAction, "v16@0:8");
  isa()->addMethod("orn_stateChanged:", &probeStateChanged, "v24@0:8@16");
  // The upload object is shared and can outlive the probe, so its callback holds the probe weakly.
  // Each change of upload state refreshes the button's title through ensureButton.
  ORNReportUpload::shared().setChanged([weak = orn::session::weakProbe(*this)] {
    if (auto probe = weak.lock()) probe->ensureButton();
  });
  ORNRuntimeEvidenceInstall();
  Object* center = send<Object*()>(lookUpClass("NSNotificationCenter"), sel("defaultCenter"));
  for (const char* name : kStateNotifications) {
    // The null object means the notification is taken from any sender.
    send<void(Object*, SEL, Object*, Object*)>(center, sel("addObserver:selector:name:object:"), this,
                                               sel("orn_stateChanged:"), text(name), nullptr);
  }
  // The host may have no suitable window yet; a later notification then reaches ensureButton
  // through stateChanged.
  ensureButton();
}
