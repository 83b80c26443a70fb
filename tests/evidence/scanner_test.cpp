// The warning-view scanner on the virtual phone: views found by layout and by the walk over the
// windows, read within their node and time budgets into distances, image identities and
// visibility, the poll that stops itself, and the diagnostics of the work.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "evidence/evidence.h"
#include "evidence/evidence_store.h"
#include "evidence/runtime_evidence.h"
#include "platform/dispatch/clock.h"
#include "ui_fixture.h"

namespace orn::evidence::testing {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::Object;

// Registered once per process, on first use. SetUp calls it before the evidence is installed, so
// that the class exists by the time the installation looks for it.
runtime::Class* warningViewClass() {
  static runtime::Class* cls = runtime::registerClass("Runner.WarningAlertView", ui::viewClass(), "/test/Runner.app/Runner");
  return cls;
}

// A view whose alpha getter takes 1 ms of the main thread.
double slowAlpha(Object*, runtime::SEL) {
  // The clock is virtual, so advancing it is how a getter uses up scan time without any real
  // waiting; time limits can then be tested exactly.
  dispatch::advanceVirtualTime(0.001);
  return 1.0;
}

runtime::Class* slowViewClass() {
  static runtime::Class* cls = [] {
    runtime::Class* made = runtime::registerClass("Runner.SlowBadgeView", ui::viewClass(), "/test/Runner.app/Runner");
    // Replaces the getter for this class alone, so plain views still cost no virtual time. The
    // encoding says that it returns a double and takes no arguments.
    made->addMethod("alpha", &slowAlpha, "d16@0:8");
    return made;
  }();
  return cls;
}

// A window whose subviews take 1 ms of the main thread to list.
Object* slowSubviews(Object* self, runtime::SEL cmd) {
  dispatch::advanceVirtualTime(0.001);
  // Starts the search above the object's own class, so that the normal listing is returned after
  // the delay. This fits direct instances of the slow window class, which are the ones made here.
  return runtime::callImp<Object*()>(self->isa()->superclass()->lookup(cmd), self, cmd);
}

runtime::Class* slowWindowClass() {
  static runtime::Class* cls = [] {
    runtime::Class* made = runtime::registerClass("Runner.SlowWindow", ui::windowClass(), "/test/Runner.app/Runner");
    made->addMethod("subviews", &slowSubviews, "@16@0:8");
    return made;
  }();
  return cls;
}

// Sent as a message, like the host's own calls, so anything hooked on the method sees it.
void add(Object* parent, Object* child) { runtime::send<void(Object*)>(parent, runtime::sel("addSubview:"), child); }

// Shows a host window, installs the hooks and starts a run of 120 seconds, but leaves
// ORNRuntimeEvidenceBegin to each test. A test can thus put views on screen first and have them
// found by the opening walk, or begin first and have them found by their layout.
class Scanner : public ui::testing::FreshPhone {
 protected:
  void SetUp() override {
    FreshPhone::SetUp();
    warningViewClass();
    showHostWindow();
    ORNRuntimeEvidenceInstall();
    ORNEvidenceStart(120);
  }
  void TearDown() override {
    // The scanner is ended before the store it writes to is stopped. Some tests have already ended
    // one or both themselves, so a second call must do no harm.
    ORNRuntimeEvidenceEnd();
    ORNEvidenceStop();
    FreshPhone::TearDown();
  }

  // A warning view in the host's window, with its labels' texts and its images.
  std::shared_ptr<ui::View> warningView(std::vector<std::string> labels = {}, std::vector<Id> images = {}) {
    auto view = runtime::make<ui::View>(warningViewClass());
    for (const std::string& text : labels) {
      auto label = runtime::make<ui::Label>();
      runtime::send<void(Object*)>(label.get(), runtime::sel("setText:"), ui::testing::nsString(text).get());
      add(view.get(), label.get());
      keep_.push_back(label);
    }
    for (const Id& image : images) {
      auto imageView = runtime::make<ui::ImageView>();
      runtime::send<void(Object*)>(imageView.get(), runtime::sel("setImage:"), image.get());
      add(view.get(), imageView.get());
      keep_.push_back(imageView);
    }
    // The view joins the window after its labels and images are in place, so it is complete when
    // it first appears on screen.
    add(&root_->view(), view.get());
    keep_.push_back(view);
    return view;
  }

  static void layOut(Object* view) { runtime::send<void()>(view, runtime::sel("layoutSubviews")); }
  static ordered_json uiEvents() { return storedEvidence()["eventsByKind"].value("ui", ordered_json::array()); }
  static void runFor(double seconds) { dispatch::runFor(seconds); }

  // Holds what the helpers made, beyond the local variables of a test. Clearing it is part of
  // releasing a view, as ANinthViewIsNotRemembered does.
  std::vector<Id> keep_;
};

TEST_F(Scanner, LabelsGiveTheirDistancesInMeters) {
  // Four labels give the list: 350 m, then 1,2 km as 1200 with a comma as decimal sign, 1.25KM as
  // 1250 whatever its case, and 80 m with spaces around it. Another unit, words before the number
  // and the two oversized values are refused, and "5 m" is readable but comes after the list is
  // full.
  warningView({"350 m", "12 mi", "C\u00f2n 300 m", "1,2 km", "123456 m", "250 km", std::string(30, ' ') + "1 m ",
               "1.25KM", " 80 m ", "5 m"});
  ORNRuntimeEvidenceBegin();
  const ordered_json views = uiEvents();
  ASSERT_EQ(views.size(), 1U);
  EXPECT_EQ(views[0]["distancesMeters"], ordered_json::array({350.0, 1200.0, 1250.0, 80.0}))
      << "a 33-character text is not read; a fifth distance is not listed";
  EXPECT_EQ(views[0]["class"], "Runner.WarningAlertView");
  EXPECT_EQ(views[0]["attached"], true);
  EXPECT_EQ(views[0]["imageBytesRead"], false);
  const std::string report = ORNEvidenceSnapshot().dump();
  // The closing quote ties the search to a text that ends in "mi", so other words containing these
  // letters do not match.
  EXPECT_EQ(report.find("mi\""), std::string::npos);
  EXPECT_EQ(report.find("C\u00f2n"), std::string::npos) << "no label text is kept";
}

TEST_F(Scanner, HiddenAndClearSubtreesAreSkippedButAHiddenRootIsRead) {
  auto view = warningView({"350 m"});
  auto hidden = runtime::make<ui::View>();
  auto clear = runtime::make<ui::View>();
  for (auto* parent : {hidden.get(), clear.get()}) {
    auto label = runtime::make<ui::Label>();
    runtime::send<void(Object*)>(label.get(), runtime::sel("setText:"), ui::testing::nsString("90 m").get());
    add(parent, label.get());
    keep_.push_back(label);
    add(view.get(), parent);
  }
  runtime::send<void(bool)>(hidden.get(), runtime::sel("setHidden:"), true);
  // Not zero, yet low enough to count as clear. Both 90 m labels must be missing from the record,
  // one for its hidden parent and one for this one.
  runtime::send<void(double)>(clear.get(), runtime::sel("setAlpha:"), 0.005);
  // The warning view itself is hidden too, but is still read: its state is recorded as "hidden",
  // while the same state further down ends the reading of that branch.
  runtime::send<void(bool)>(view.get(), runtime::sel("setHidden:"), true);
  ORNRuntimeEvidenceBegin();
  const ordered_json record = uiEvents().at(0);
  EXPECT_EQ(record["hidden"], true);
  EXPECT_EQ(record["distancesMeters"], ordered_json::array({350.0}));
}

TEST_F(Scanner, AViewIsReadToSixtyFourNodes) {
  auto view = warningView();
  // With the view itself this makes 100 nodes, so 64 are read, the view and 63 children, and 36
  // are left out.
  for (int index = 0; index < 99; ++index) {
    auto child = runtime::make<ui::View>();
    add(view.get(), child.get());
    keep_.push_back(child);
  }
  ORNRuntimeEvidenceBegin();
  EXPECT_EQ(uiEvents().at(0)["scanTruncated"], false) << "the views that never fitted do not count";
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["uiNodesRead"], 64U);
}

TEST_F(Scanner, FourImagesAreListedWithTheirAssetNamesOfThisRun) {
  std::vector<Id> images;
  for (int index = 0; index < 5; ++index) images.push_back(runtime::make<ui::Image>(ui::Size{24, 32}));
  // Tags the first of the five images alone, so the second can show that an image without a tag is
  // listed without a name. The fifth is not listed, and the count of 4 follows the list.
  ORNObserveImageFactory(images[0].get(), "sign_no_entry.png");
  warningView({}, images);
  ORNRuntimeEvidenceBegin();
  ordered_json record = uiEvents().at(0);
  ASSERT_EQ(record["images"].size(), 4U);
  EXPECT_EQ(record["images"][0], (ordered_json{{"imageObjectID", 1}, {"widthPoints", 24.0}, {"heightPoints", 32.0},
                                               {"observedAssetName", "sign_no_entry.png"}}));
  EXPECT_FALSE(record["images"][1].contains("observedAssetName"));
  EXPECT_EQ(record["imageCount"], 4U);
  EXPECT_EQ(record["unidentifiedImages"], 0U);
  EXPECT_EQ(record["imageIdentityBasis"], "per-run object ID, not a Halvora sign code or content hash");

  // Starts a second run while the image still carries its tag from the first. The name must not be
  // used, because tags belong to the run that observed them.
  ORNRuntimeEvidenceEnd();
  ORNEvidenceStart(120);
  ORNRuntimeEvidenceBegin();
  record = uiEvents().at(0);
  EXPECT_FALSE(record["images"][0].contains("observedAssetName")) << "the tag of the last run does not count";
}

TEST_F(Scanner, ANinthViewIsNotRemembered) {
  ORNRuntimeEvidenceBegin();
  std::vector<std::shared_ptr<ui::View>> views;
  for (int index = 0; index < 9; ++index) {
    views.push_back(warningView({std::to_string(100 + index) + " m"}));
    layOut(views.back().get());
  }
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["retainedWarningViews"], 8U);
  runtime::send<void()>(views[2].get(), runtime::sel("removeFromSuperview"));
  // The window, this vector and the fixture's list each held the view, so all three must let go.
  // The other views stay alive through this vector, and the count falls from 8 to 7 without a scan
  // or a call to forget the view.
  views[2].reset();
  keep_.clear();
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["retainedWarningViews"], 7U) << "a released view leaves by itself";
}

TEST_F(Scanner, LayoutsCloseTogetherScheduleOneScan) {
  auto view = warningView({"350 m"});
  ORNRuntimeEvidenceBegin();
  // Lets the scans set off by the beginning finish, so that the count taken next includes none
  // still waiting.
  runFor(0.5);
  const auto scans = [] { return ORNRuntimeEvidenceDiagnostics()["uiScans"].get<std::uint64_t>(); };
  const std::uint64_t before = scans();
  layOut(view.get());
  dispatch::advanceVirtualTime(0.1);
  layOut(view.get());
  dispatch::runUntilIdle();
  // The counter goes up once for each view read and not once for each pass, so one pass adds as
  // many as there are remembered views.
  const std::uint64_t viewsPerScan = ORNRuntimeEvidenceDiagnostics()["retainedWarningViews"];
  EXPECT_EQ(scans(), before + viewsPerScan) << "one scan of the remembered views";

  ORNRuntimeEvidenceEnd();
  ORNEvidenceStop();
  // The pause moves past any wait left over from the earlier layouts, so a missing scan here is
  // due to the end and not to layouts being close together.
  runFor(0.5);
  layOut(view.get());
  dispatch::runUntilIdle();
  EXPECT_EQ(scans(), before + viewsPerScan) << "nothing after the end";
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["retainedWarningViews"], 0U);
}

TEST_F(Scanner, ThePollRescansEverySecondAndStopsWhenTheWindowCloses) {
  auto view = warningView({"350 m"});
  ORNRuntimeEvidenceBegin();
  // Covers ten whole one-second periods with half a second to spare, so at least 10 scans are due
  // without depending on the exact moment of a tick.
  runFor(10.5);
  const std::uint64_t scans = ORNRuntimeEvidenceDiagnostics()["uiScans"];
  EXPECT_GE(scans, 10U);
  runFor(120);  // the window of 120 s closes
  const std::uint64_t closed = ORNRuntimeEvidenceDiagnostics()["uiScans"];
  runFor(10);
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["uiScans"], closed) << "the poll stopped itself";
  EXPECT_EQ(uiEvents().size(), 1U) << "unchanged content is stored once";
}

TEST_F(Scanner, AScanStopsAtItsBudget) {
  std::vector<std::shared_ptr<ui::View>> views;
  for (int index = 0; index < 3; ++index) {
    views.push_back(warningView());
    // Reading all the children of one view would take 20 ms, five times the budget, so the first
    // view alone uses it up and the other two get no record.
    for (int child = 0; child < 20; ++child) {
      auto slow = runtime::make<ui::View>(slowViewClass());
      add(views.back().get(), slow.get());
      keep_.push_back(slow);
    }
    layOut(views.back().get());
  }
  const double started = dispatch::uptimeSeconds();
  ORNRuntimeEvidenceBegin();
  const double took = dispatch::uptimeSeconds() - started;
  // The walk over the windows and the scan have 4 ms each; a node whose reads began before the
  // deadline ends its reads (here 1 ms).
  EXPECT_LE(took, 2 * (0.004 + 0.001) + 1e-9);
  const ordered_json records = uiEvents();
  ASSERT_EQ(records.size(), 1U) << "the budget ended during the first view";
  EXPECT_EQ(records[0]["scanTruncated"], true);
}

struct DiscoveryCase {
  const char* name;
  int windows;
  bool slow;
  int warningWindow;  // the window holding the warning view
  int viewsBefore;    // plain views before it in that window
  std::uint64_t remembered;
};

class Discovery : public Scanner, public ::testing::WithParamInterface<DiscoveryCase> {};

// The walk at the start finds warning views already on screen, within 8 windows, 256 entries and
// 4 ms of the main thread.
TEST_P(Discovery, FindsViewsWithinItsBounds) {
  const DiscoveryCase& c = GetParam();
  // Takes the fixture's own window out of the scene, so that the windows and entries counted are
  // those the case adds.
  window_->setWindowScene(nullptr);
  std::vector<std::shared_ptr<ui::Window>> windows;
  for (int index = 0; index < c.windows; ++index) {
    windows.push_back(runtime::make<ui::Window>(c.slow ? slowWindowClass() : ui::windowClass()));
    windows.back()->setWindowScene(scene_.get());
  }
  Object* holder = windows[static_cast<std::size_t>(c.warningWindow)].get();
  for (int index = 0; index < c.viewsBefore; ++index) {
    auto plain = runtime::make<ui::View>();
    add(holder, plain.get());
    keep_.push_back(plain);
  }
  auto view = runtime::make<ui::View>(warningViewClass());
  add(holder, view.get());
  keep_.push_back(view);

  const double started = dispatch::uptimeSeconds();
  ORNRuntimeEvidenceBegin();
  EXPECT_LE(dispatch::uptimeSeconds() - started, 0.004 + 0.001 + 1e-9) << "a read begun before the deadline ends";
  EXPECT_EQ(ORNRuntimeEvidenceDiagnostics()["retainedWarningViews"], c.remembered);
}

// The window is an entry itself: with 254 plain views before it, the warning view is entry 256 and
// is found, and with 255 it is entry 257 and is not. The slow case shows that the walk goes level
// by level: the view sits in the first window, but the windows are listed before their children,
// and eight listings of 1 ms exceed the 4 ms.
INSTANTIATE_TEST_SUITE_P(
    Walks, Discovery,
    ::testing::Values(DiscoveryCase{"InTheEighthWindow", 10, false, 7, 0, 1},
                      DiscoveryCase{"InTheNinthWindow", 10, false, 8, 0, 0},
                      DiscoveryCase{"AtThe256thEntry", 1, false, 0, 254, 1},
                      DiscoveryCase{"AtThe257thEntry", 1, false, 0, 255, 0},
                      DiscoveryCase{"BehindEightFastWindows", 8, false, 0, 0, 1},
                      DiscoveryCase{"BehindEightSlowWindows", 8, true, 0, 0, 0}),
    [](const auto& parameter) { return std::string(parameter.param.name); });

TEST_F(Scanner, DiagnosticsDescribeTheWork) {
  warningView({"350 m"});
  ORNRuntimeEvidenceBegin();
  ORNRuntimeEvidenceEnd();
  // Read after the end: the remembered views are gone, but the counts of work done remain. One
  // view was scanned once, with at least two nodes, itself and its label.
  const ordered_json diagnostics = ORNRuntimeEvidenceDiagnostics();
  EXPECT_EQ(diagnostics["warningClassHooked"], true);
  EXPECT_EQ(diagnostics["retainedWarningViews"], 0U);
  EXPECT_EQ(diagnostics["uiScans"], 1U);
  EXPECT_GE(diagnostics["uiNodesRead"].get<std::uint64_t>(), 2U);
  EXPECT_EQ(diagnostics["maximumViews"], 8);
  EXPECT_EQ(diagnostics["softScanBudgetMilliseconds"], 4);
}

}  // namespace
}  // namespace orn::evidence::testing
