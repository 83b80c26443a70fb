// The floating control and its menu as a tester sees them: title, place and looks of the button,
// the actions the menu offers in each state, the discard confirmation and the choice of window.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "build_settings.h"
#include "platform/foundation/string.h"
#include "platform/ui/tester.h"
#include "probe_fixture.h"
#include "support/closed_port.h"
#include "receiver/loopback_receiver.h"
#include "support/reply_gate.h"
#include "receiver/upload_verification.h"
#include "upload/upload_settings.h"

namespace orn::session::testing {
namespace {

using ui::AlertActionStyle;
using ui::tester::AlertActionOnScreen;

// openMenu() compares the menu's message with this text character by character, followed by a
// blank line and the upload status. A change of wording in the menu has to be made here too. The
// host comes from the build settings, so it needs no edit of its own.
const std::string kConsent =
    std::string("Bấm Đồng ý đo sẽ thu chẩn đoán Halvora và tự gửi JSON qua HTTPS đến máy chủ người mời test (") +
    settings::kReportServerHost +
    "). Gồm phiên bản, CPU/RAM, GPS bật/tắt, PiP, lớp/kênh và cảnh báo; không thu tọa độ xe hay ảnh. Không lưu file log "
    "trên máy. Mất mạng: giữ RAM để gửi lại; vuốt tắt ứng dụng sẽ mất log chưa gửi. Bật đo trước khi cắm xe; rút xe rồi "
    "dừng đo để có đủ mốc.";

const AlertActionOnScreen kClose{"Đóng", AlertActionStyle::Cancel, true};
// Vectors compare by position, so the order of the entries is checked as well: the 30-minute
// choice comes first and the closing action last.
const std::vector<AlertActionOnScreen> kIdleActions{{"Đồng ý đo & gửi — 30 phút", AlertActionStyle::Default, true},
                                                    {"Đồng ý đo & gửi — 15 phút", AlertActionStyle::Default, true},
                                                    {"Đồng ý đo & gửi — 60 phút", AlertActionStyle::Default, true},
                                                    {"Đồng ý đo & gửi — 2 phút", AlertActionStyle::Default, true},
                                                    kClose};
const std::vector<AlertActionOnScreen> kHoldingActions{{"Gửi lại", AlertActionStyle::Default, true},
                                                       {"Bỏ báo cáo chưa gửi…", AlertActionStyle::Destructive, true},
                                                       kClose};

class FloatingControl : public ProbeTest {
 protected:
  // The base class goes first because it resets the virtual phone and clears whatever an earlier
  // test left. Only then are uploads pointed at this test's own receiver.
  void SetUp() override {
    ProbeTest::SetUp();
    reportTo(receiver_.receiver().endpoint());
  }
  // The gate opens first, so that a reply still held back by a test that ended early does not stay
  // blocked while settle() runs. The settings override is lifted last, once settle() has discarded
  // the report.
  void TearDown() override {
    gate_.open();
    ProbeTest::TearDown();
    ORNOverrideUploadSettings(std::nullopt);
  }

  // Replaces the whole settings override but keeps the same code and CA file. A test can therefore
  // move between a dead endpoint and the real receiver while a report is held.
  void reportTo(const std::string& endpoint) {
    ORNOverrideUploadSettings(ORNUploadSettings{endpoint, code_, receiver_.caFile().string()});
  }

  // The only button titled as the probe titles its control, if one is shown.
  static std::string buttonTitle() {
    for (const char* title : {"ĐANG ĐO", "ĐANG GOM", "ĐANG GỬI", "GỬI LẠI", "HV TEST"}) {
      if (ui::tester::findButton(title)) return title;
    }
    // An empty result means that none of the five titles is on screen; openMenu() then shows it
    // between the quotes of its failure message.
    return "";
  }

  // Taps the control and returns the menu it opened, which it then closes.
  static ui::tester::AlertOnScreen openMenu() {
    const std::string title = buttonTitle();
    // GoogleTest's ASSERT macros return without a value, so a helper that returns a menu has to
    // use EXPECT and ADD_FAILURE. The empty menu returned below then fails the caller's comparison
    // of actions too.
    EXPECT_TRUE(ui::tester::tapButton(title)) << "control titled \"" << title << '"';
    auto menu = ui::tester::presentedAlert();
    if (!menu) {
      ADD_FAILURE() << "the control opened no menu";
      return {};
    }
    EXPECT_EQ(menu->title, "Thu dữ liệu Halvora");
    // The status is read at the moment of the check, so this holds in each state without the test
    // naming the status text.
    EXPECT_EQ(menu->message, kConsent + "\n\n" + ORNReportUpload::shared().status());
    EXPECT_TRUE(ui::tester::chooseAlertAction("Đóng"));
    // Zero seconds runs what is already due without moving the virtual clock, so looking at the
    // menu does not use up measuring time.
    EXPECT_TRUE(dispatch::runFor(0));
    return *menu;
  }

  // Chooses `action` in the menu the control opens, and runs what it started.
  static void choose(const std::string& action) {
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on and
    // its next checks run against the unchanged state.
    ASSERT_TRUE(ui::tester::tapButton(buttonTitle()));
    ASSERT_TRUE(ui::tester::chooseAlertAction(action)) << action;
    dispatch::runUntilIdle(5.0);
  }

  // A two-minute measurement stopped by hand, with its report encoded and the upload over.
  void measureAndStop() {
    choose("Đồng ý đo & gửi — 2 phút");
    runFor(20);
    choose("Dừng và gửi ngay");
    // Both conditions are needed: while the document is still being encoded the upload has not
    // begun, so busy() alone could already read false.
    ASSERT_TRUE(dispatch::runUntil([] { return !ORNProbe::shared().saving() && !ORNReportUpload::shared().busy(); }, 60.0));
  }

  // Members are initialised in the order of their declaration, and receiver_ is built from code_,
  // so code_ has to stay above it.
  std::string code_ = orn::receiver::freshUploadCode();
  orn::receiver::LoopbackReceiver receiver_{code_};
  support::ReplyGate gate_;
};

TEST_F(FloatingControl, SitsAboveTheBottomSafeAreaWithItsLooks) {
  // The fixture's window fills the 390 × 844 screen with a bottom safe-area inset of 34.
  const auto control = ui::tester::findButton("HV TEST");
  ASSERT_TRUE(control.has_value());
  // The right edge is 298 + 82 = 380, 10 points short of the 390-point width. The bottom edge is
  // 728 + 44 = 772, 38 points above the safe area, which ends at 844 − 34 = 810.
  EXPECT_EQ(control->frame, (ui::Rect{{298, 728}, {82, 44}}));
  EXPECT_EQ(control->button->superview(), window_.get());
  // The last subview is drawn on top, so being at the back of the list is what keeps the control
  // above the host's views.
  EXPECT_EQ(window_->subviews().back(), control->button) << "the control is in front";

  ui::Button& button = *control->button;
  EXPECT_EQ(button.buttonType(), ui::ButtonType::System);
  ASSERT_NE(button.backgroundColor(), nullptr);
  EXPECT_EQ(button.backgroundColor()->white(), 0.1);
  EXPECT_EQ(button.backgroundColor()->alpha(), 0.75);
  EXPECT_EQ(button.layer().cornerRadius(), 10);
  ASSERT_NE(button.titleColorForState(ui::kControlStateNormal), nullptr);
  EXPECT_EQ(button.titleColorForState(ui::kControlStateNormal)->white(), 1.0);
    EXPECT_TRUE(button.titleLabel().font().isBold());
  EXPECT_EQ(button.titleLabel().font().pointSize(), 12);
  // With the left and top margins flexible, a resize of the window leaves the distances to the
  // right and bottom edges as they are.
  EXPECT_EQ(button.autoresizingMask(), ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
}

// Walks one measurement through its states in order: idle, measuring, encoding, uploading and idle
// again. Each step relies on the state the one before it left, so the blocks can't be reordered.
TEST_F(FloatingControl, MenuOffersWhatEachStateAllows) {
  EXPECT_EQ(buttonTitle(), "HV TEST");
  EXPECT_EQ(openMenu().actions, kIdleActions);

  choose("Đồng ý đo & gửi — 2 phút");
  EXPECT_EQ(buttonTitle(), "ĐANG ĐO");
  // The two-minute choice has to arrive as seconds: 2 × 60 = 120.
  EXPECT_EQ(probe().duration(), 120);
  EXPECT_EQ(openMenu().actions, (std::vector<AlertActionOnScreen>{{"Dừng và gửi ngay", AlertActionStyle::Default, true}, kClose}));

  // Stopping hands the document to the encoder; until it is back on the main queue the probe is saving.
  receiver_.receiver().setResponder(gate_.thenValidReceipt());
  // choose() is not used here because it runs the queue until idle, which could carry the probe
  // past the short saving state that the next lines look at.
  ASSERT_TRUE(ui::tester::tapButton("ĐANG ĐO"));
  ASSERT_TRUE(ui::tester::chooseAlertAction("Dừng và gửi ngay"));
  ASSERT_TRUE(dispatch::runUntil([] { return ORNProbe::shared().saving(); }, 5.0));
  EXPECT_EQ(buttonTitle(), "ĐANG GOM");
  EXPECT_EQ(openMenu().actions, std::vector<AlertActionOnScreen>{kClose});

  // The gate withholds the receipt, so the upload stays busy for as long as the title and menu are
  // being checked.
  ASSERT_TRUE(dispatch::runUntil([] { return ORNReportUpload::shared().busy(); }, 10.0));
  EXPECT_EQ(buttonTitle(), "ĐANG GỬI");
  EXPECT_EQ(openMenu().actions, std::vector<AlertActionOnScreen>{kClose});

  gate_.open();
  ASSERT_TRUE(dispatch::runUntil([] { return !ORNReportUpload::shared().busy(); }, 30.0));
  EXPECT_EQ(receiver_.receiver().uploads().size(), 1u);
  EXPECT_EQ(buttonTitle(), "HV TEST");
  // A valid receipt leaves nothing to resend, so the menu goes back to the start choices and not
  // to the holding ones.
  EXPECT_EQ(openMenu().actions, kIdleActions);
}

// Three attempts are made with one report: a connection nobody answers, a refusal with status 507,
// and an accepted one. The report has to survive the first two unchanged.
TEST_F(FloatingControl, AFailedUploadIsHeldAndResentWithTheSameBytes) {
  const support::ClosedPort receiverDown;
  reportTo("https://127.0.0.1:" + std::to_string(receiverDown.port()) + "/halvora-probe/api/v1/reports");
  measureAndStop();
  EXPECT_EQ(buttonTitle(), "GỬI LẠI");
  EXPECT_EQ(openMenu().actions, kHoldingActions);

  // Back up, but full: the receiver sees the report and refuses it; the report stays held.
  reportTo(receiver_.receiver().endpoint());
  receiver_.receiver().setResponder([](const orn::receiver::ReceivedUpload&) { return orn::receiver::ReceiverReply{507, R"({"ok":false})", {}}; });
  choose("Gửi lại");
  // choose() waits for the queue and not for the reply, so the end of the upload is awaited
  // separately before the title is read.
  ASSERT_TRUE(dispatch::runUntil([] { return !ORNReportUpload::shared().busy(); }, 30.0));
  EXPECT_EQ(buttonTitle(), "GỬI LẠI");

  receiver_.receiver().setResponder(orn::receiver::ReportReceiver::validReceipt);
  choose("Gửi lại");
  ASSERT_TRUE(dispatch::runUntil([] { return !ORNReportUpload::shared().busy(); }, 30.0));
  EXPECT_EQ(buttonTitle(), "HV TEST");
  const auto uploads = receiver_.receiver().uploads();
  // The attempt against the closed port never reached this receiver. The refused upload is
  // recorded as well as the accepted one, which makes two.
  ASSERT_EQ(uploads.size(), 2u);
  // Equal bodies show that the resend carries the same encoded bytes and not a document assembled
  // again with other contents.
  EXPECT_EQ(uploads[1].body, uploads[0].body);
  EXPECT_EQ(nlohmann::json::parse(uploads[1].body)["stopReason"], "manual-upload");
}

TEST_F(FloatingControl, DiscardingAsksFirstThenDropsTheHeldReport) {
  // A refusal is the simplest way to a held report while the receiver itself is up.
  receiver_.receiver().setResponder([](const orn::receiver::ReceivedUpload&) { return orn::receiver::ReceiverReply{507, R"({"ok":false})", {}}; });
  measureAndStop();
  ASSERT_EQ(buttonTitle(), "GỬI LẠI");

  choose("Bỏ báo cáo chưa gửi…");
  auto confirmation = ui::tester::presentedAlert();
  ASSERT_TRUE(confirmation.has_value());
  EXPECT_EQ(confirmation->title, "Bỏ báo cáo?");
  EXPECT_EQ(confirmation->message, "Log chưa gửi sẽ bị xóa khỏi RAM và không khôi phục được.");
  EXPECT_EQ(confirmation->actions, (std::vector<AlertActionOnScreen>{{"Giữ lại", AlertActionStyle::Cancel, true},
                                                                     {"Bỏ log", AlertActionStyle::Destructive, true}}));
  // The confirmation is already on screen, so its action is chosen directly; choose() would first
  // tap the control again.
  ASSERT_TRUE(ui::tester::chooseAlertAction("Giữ lại"));
  dispatch::runUntilIdle(5.0);
  // Keeping the report has to leave both the held bytes and the title alone, so that the second
  // round below starts from the same state as the first.
  EXPECT_TRUE(ORNReportUpload::shared().pending());
  EXPECT_EQ(buttonTitle(), "GỬI LẠI");

  choose("Bỏ báo cáo chưa gửi…");
  ASSERT_TRUE(ui::tester::chooseAlertAction("Bỏ log"));
  dispatch::runUntilIdle(5.0);
  EXPECT_FALSE(ORNReportUpload::shared().pending());
  EXPECT_EQ(buttonTitle(), "HV TEST");
  EXPECT_EQ(openMenu().actions, kIdleActions);
}

// A key window that must never host the control.
struct KeyWindowCase {
  // Also used as the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must differ from case to case.
  const char* name;
  // A function and not a class, so that the class is looked up in the test body and not while the
  // table of cases is being built.
  runtime::Class* (*windowClass)();
  runtime::Class* (*rootControllerClass)();
  double level;
  double alpha;
};

class FloatingControlWindow : public FloatingControl, public ::testing::WithParamInterface<KeyWindowCase> {};

TEST_P(FloatingControlWindow, IsNeverChosenWhenKey) {
  const KeyWindowCase& shape = GetParam();
  auto other = runtime::make<ui::Window>(shape.windowClass());
  // Scene, root controller, level and alpha are all set before the window becomes key, because the
  // probe reacts to that change and has to see the finished window.
  other->setWindowScene(scene_.get());
  other->setRootViewController(runtime::make<ui::ViewController>(shape.rootControllerClass()));
  other->setWindowLevel(shape.level);
  other->setAlpha(shape.alpha);
  other->makeKeyAndVisible();  // the probe hears of the new key window and places its control
  dispatch::runUntilIdle(5.0);
  // Without this check a window that failed to become key would let the rest of the test pass
  // without testing anything.
  ASSERT_TRUE(other->isKeyWindow());

  // window_ is still visible, yet it is not offered as a substitute: an unsuitable key window
  // gives no window at all, and the control simply stays put.
  EXPECT_EQ(probe().phoneWindow(), nullptr);
  probe().ensureButton();
  const auto control = ui::tester::findButton("HV TEST");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ(control->button->superview(), window_.get()) << "the control stays where it was";
}

// Four of the cases differ from an ordinary window in one property, so a failure points at a
// single check. RemoteKeyboard differs in two, its window class and its root controller.
INSTANTIATE_TEST_SUITE_P(
    KeyWindows, FloatingControlWindow,
    ::testing::Values(
        KeyWindowCase{"TextEffects", ui::textEffectsWindowClass, ui::viewControllerClass, ui::kWindowLevelNormal, 1},
        KeyWindowCase{"RemoteKeyboard", ui::remoteKeyboardWindowClass, ui::inputWindowControllerClass,
                      ui::kWindowLevelNormal, 1},
        KeyWindowCase{"InputControllerAtTheRoot", ui::windowClass, ui::inputWindowControllerClass, ui::kWindowLevelNormal, 1},
        KeyWindowCase{"AlertLevel", ui::windowClass, ui::viewControllerClass, ui::kWindowLevelAlert, 1},
        KeyWindowCase{"NearlyTransparent", ui::windowClass, ui::viewControllerClass, ui::kWindowLevelNormal, 0.01}),
    [](const ::testing::TestParamInfo<KeyWindowCase>& windowCase) { return std::string(windowCase.param.name); });

// The new window becomes key before the old one is hidden, so a usable key window exists
// throughout. It has the same safe-area insets as the old one, which is why the expected frame is
// the same too.
TEST_F(FloatingControl, MovesToTheHostsNewKeyWindow) {
  auto replacement = runtime::make<ui::Window>();
  replacement->setWindowScene(scene_.get());
  replacement->setSafeAreaInsets({47, 0, 34, 0});
  replacement->setRootViewController(runtime::make<ui::ViewController>());
  replacement->makeKeyAndVisible();
  window_->setHidden(true);

  probe().ensureButton();
  const auto control = ui::tester::findButton("HV TEST");
  ASSERT_TRUE(control.has_value());
  EXPECT_EQ(control->button->superview(), replacement.get());
  EXPECT_EQ(control->frame, (ui::Rect{{298, 728}, {82, 44}}));
  EXPECT_EQ(openMenu().actions, kIdleActions);
}

// Calls menu() and message() directly, since no control can be tapped in a hidden window. With no
// presenter both have to return without showing an alert.
TEST_F(FloatingControl, WithoutAHostWindowNothingIsPresented) {
  window_->setHidden(true);
  EXPECT_EQ(probe().phoneWindow(), nullptr);
  EXPECT_EQ(probe().presenter(), nullptr);
  probe().menu();
  probe().message("Không có cửa sổ");
  EXPECT_FALSE(ui::tester::presentedAlert().has_value());
}

}  // namespace
}  // namespace orn::session::testing
