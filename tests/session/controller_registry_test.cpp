// The picture-in-picture controller registry and the view inventory the probe takes at each sample.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/hostile_host.h"
#include "platform/foundation/string.h"
#include "platform/media/media.h"
#include "probe_fixture.h"
#include "session/view_tree.h"

namespace orn::session::testing {
namespace {

using nlohmann::ordered_json;
using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// A sample-buffer source whose playback delegate lives as long as the test binary.
Id sampleBufferSource() {
  static const Id playbackDelegate = runtime::make<Object>(runtime::rootClass());
  Id source = media::PictureInPictureContentSource::alloc();
  // The display layer is a temporary that ends with this statement, so the source must keep it for
  // the reads that come later. EXPECT is used since GoogleTest's ASSERT macros return without a
  // value and do not compile in a function that returns one.
  EXPECT_NE(send<Object*(Object*, Object*)>(source.get(), sel("initWithSampleBufferDisplayLayer:playbackDelegate:"),
                                            media::SampleBufferDisplayLayer::create().get(), playbackDelegate.get()),
            nullptr);
  return source;
}

// Takes the class so that a test can build a host's subclass in the same way. The source is let go
// when this returns if the caller has no other hold on it, so the controller has to keep it.
Id controllerOf(runtime::Class* cls, Id source) {
  auto controller = runtime::make<media::PictureInPictureController>(cls);
  send<Object*(Object*)>(controller.get(), sel("initWithContentSource:"), source.get());
  return controller;
}

Id controllerWith(Id source) { return controllerOf(media::pictureInPictureControllerClass(), std::move(source)); }

bool raisingBool(Object*, SEL) { throw runtime::Exception(runtime::kInternalInconsistencyException, "not now"); }
// Makes a wrong read order visible: asked before the content source, the controller would name
// itself, Runner.PiPController, as the display layer.
Object* itselfAsLayer(Object* self, SEL) { return self; }

// A host's controller subclass whose "possible" state raises, and which answers a layer itself.
runtime::Class* hostControllerClass() {
  // Registered at the first call and kept, since two tests build controllers of this class under
  // one name.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::registerClass("Runner.PiPController", media::pictureInPictureControllerClass(), "/test/Runner.app/Runner");
    registered->addMethod("isPictureInPicturePossible", &raisingBool, "B16@0:8");
    registered->addMethod("sampleBufferDisplayLayer", &itselfAsLayer, "@16@0:8");
    return registered;
  }();
  return cls;
}

class ControllerRegistry : public ProbeTest {
 protected:
  static ordered_json controllers(bool views = false) { return probe().controllersWithViews(views); }
};

TEST_F(ControllerRegistry, RegistrationFromAnotherThreadIsRecordedOnTheMainThread) {
  probe().startForDuration(900);
  Id kept = controllerWith(sampleBufferSource());
  Id released = controllerWith(sampleBufferSource());
  // Each controller gets its own reason, which becomes the event's name, so the counts below tell
  // the two apart.
  std::thread host([&] {
    ORNRegisterController(kept.get(), "init-content-source");
    ORNRegisterController(released.get(), "start-request-returned");
  });
  // The join comes before the reset, so both pointers are valid while the thread passes them on.
  host.join();
  released.reset();  // gone before the main thread gets to it
  // Runs the work that the registrations left for the main thread. It finds one controller alive,
  // and must neither record the other nor have kept it alive.
  dispatch::runUntilIdle();

  EXPECT_EQ(controllers().size(), 1U);
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "init-content-source"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "start-request-returned"), 0);
  const ordered_json& recorded = probe().events().back();
  EXPECT_EQ(recorded["details"], (ordered_json{{"class", "AVPictureInPictureController"},
                                               {"active", false},
                                               {"sourceClass", "AVPictureInPictureControllerContentSource"}}));
}

TEST_F(ControllerRegistry, ANinthLiveControllerIsAdmittedOnlyAfterOneIsReleased) {
  // Holding the controllers here is what keeps their places taken; popping one frees a place
  // without any call to the registry.
  std::vector<Id> eight;
  for (int index = 0; index < 8; ++index) {
    eight.push_back(controllerWith(sampleBufferSource()));
    ORNRegisterController(eight.back().get(), "init-content-source");
  }
  Id ninth = controllerOf(hostControllerClass(), sampleBufferSource());
  ORNRegisterController(ninth.get(), "init-content-source");
  ORNRegisterController(eight.front().get(), "start-request-returned");  // already present: stays
  // There is no runUntilIdle in this test: a registration made on the main thread must show in the
  // next read.
  ordered_json records = controllers();
  EXPECT_EQ(records.size(), 8U);
  for (const auto& record : records) EXPECT_EQ(record["class"], "AVPictureInPictureController");

  eight.pop_back();
  // Seven of the first eight remain, so the ninth now fits and the total is 8 again.
  ORNRegisterController(ninth.get(), "start-request-returned");
  records = controllers();
  EXPECT_EQ(records.size(), 8U);
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& record) { return record["class"] == "Runner.PiPController"; }), 1);
}

TEST_F(ControllerRegistry, RecordReadsGuardedAndPrefersTheContentSourcesAttachments) {
  // Made with a player layer, then given a sample-buffer source: the source answers the display
  // layer, the controller still answers the player layer.
  auto playerLayer = media::PlayerLayer::create(media::Player::create());
  auto controller = runtime::make<media::PictureInPictureController>(hostControllerClass());
  send<Object*(Object*)>(controller.get(), sel("initWithPlayerLayer:"), playerLayer.get());
  Id source = sampleBufferSource();
  send<void(Object*)>(controller.get(), sel("setContentSource:"), source.get());
  ORNRegisterController(controller.get(), "content-source-changed");

  const ordered_json records = controllers();
  ASSERT_EQ(records.size(), 1U);
  // The whole record is compared, so absent parts count too: a missing delegate gives an empty
  // string, while activeVideoCall keys do not appear at all. The possible state is null because
  // its getter raises.
  EXPECT_EQ(records[0], (ordered_json{{"class", "Runner.PiPController"},
                                      {"delegateClass", ""},
                                      {"contentSourceClass", "AVPictureInPictureControllerContentSource"},
                                      {"active", false},
                                      {"possible", nullptr},
                                      {"suspended", false},
                                      {"playerLayer", "AVPlayerLayer"},
                                      {"sampleBufferDisplayLayer", "AVSampleBufferDisplayLayer"},
                                      {"sampleBufferPlaybackDelegate", "NSObject"}}));
}

TEST_F(ControllerRegistry, ViewTreesOnlyOnRequestAndOnlyForLoadedViews) {
  auto sourceView = runtime::make<ui::View>();
  sourceView->addSubview(*runtime::make<ui::View>());
  auto contentController = runtime::make<ui::ViewController>();  // its view never loaded
  Id source = media::PictureInPictureContentSource::alloc();
  send<Object*(Object*, Object*)>(source.get(), sel("initWithActiveVideoCallSourceView:contentViewController:"),
                                  sourceView.get(), contentController.get());
  Id controller = controllerWith(source);
  ORNRegisterController(controller.get(), "init-content-source");

  const ordered_json withViews = controllers(true)[0];
  EXPECT_EQ(withViews["activeVideoCallSourceView"], "UIView");
  EXPECT_EQ(withViews["activeVideoCallSourceViewTree"].size(), 2U);
  EXPECT_EQ(withViews["activeVideoCallContentViewController"], "UIViewController");
  EXPECT_FALSE(withViews.contains("activeVideoCallContentViewControllerTree"));
  EXPECT_FALSE(contentController->isViewLoaded()) << "the probe never loads a view";

  // Asking for the view loads it, after which the next record has its tree.
  contentController->view();
  EXPECT_TRUE(controllers(true)[0].contains("activeVideoCallContentViewControllerTree"));
  const ordered_json withoutViews = controllers(false)[0];
  for (const auto& [key, value] : withoutViews.items()) EXPECT_FALSE(key.ends_with("Tree")) << key;
}

// --- View-tree summaries ------------------------------------------------------------------------

runtime::Class* hostViewClass(const char* name) {
  // Class names are shared by the whole process and several tests ask for the same one, so it is
  // registered once and then looked up.
  runtime::Class* cls = runtime::lookUpClass(name);
  return cls != nullptr ? cls : runtime::registerClass(name, ui::viewClass(), "/test/Runner.app/Runner");
}

std::shared_ptr<ui::Label> labelWithText(const char* text) {
  auto label = runtime::make<ui::Label>();
  label->setText(runtime::make<foundation::String>(text));
  return label;
}

// A chain of `depth` plain views under `top`, ending in a label; returns the label.
std::shared_ptr<ui::Label> labelUnder(ui::View& top, int depth, std::vector<std::shared_ptr<ui::View>>& keep) {
  // The label ends up with depth + 1 ancestors up to and including top: 2 makes top the third, 8
  // the ninth, and 0 puts the label right under it.
  ui::View* parent = &top;
  for (int level = 0; level < depth; ++level) {
    keep.push_back(runtime::make<ui::View>());
    parent->addSubview(*keep.back());
    parent = keep.back().get();
  }
  auto label = labelWithText("Camera 200 m");
  parent->addSubview(*label);
  return label;
}

// The three trees differ in what stands above the label: a warning view close by, no warning view,
// and one too far up. The third ancestor is fixed as near enough and the ninth as too far; the
// exact limit between them is left open.
TEST(ViewTreeSummary, WarningLabelsGiveTheirTextLengthNeverTheirText) {
  std::vector<std::shared_ptr<ui::View>> keep;
  auto warning = runtime::make<ui::View>(hostViewClass("Runner.WarningAlertView"));
  labelUnder(*warning, 2, keep);  // third ancestor is the warning view
  auto plainHost = runtime::make<ui::View>(hostViewClass("Runner.RouteHeaderView"));
  labelUnder(*plainHost, 0, keep);
  auto farWarning = runtime::make<ui::View>(hostViewClass("Runner.WarningAlertView"));
  // This tree has just 10 nodes, so it is the distance to the warning view, not the node limit,
  // that costs the label its length.
  labelUnder(*farWarning, 8, keep);  // ninth ancestor

  const auto lengthOfLabel = [](runtime::Object* root) {
    for (const auto& node : summarizeViewTree(root)) {
      // An absent key gives null and an absent label gives a string, so is_null() below cannot
      // pass because the label itself went missing.
      if (node["class"] == "UILabel") return node.value("warningTextLength", ordered_json());
    }
    return ordered_json("no label");
  };
  // "Camera 200 m" has 12 characters, spaces included.
  EXPECT_EQ(lengthOfLabel(warning.get()), 12U);
  EXPECT_TRUE(lengthOfLabel(plainHost.get()).is_null());
  EXPECT_TRUE(lengthOfLabel(farWarning.get()).is_null());
  EXPECT_EQ(summarizeViewTree(warning.get()).dump().find("Camera"), std::string::npos);
}

TEST(ViewTreeSummary, BreadthFirstAndAtMost64Nodes) {
  EXPECT_EQ(summarizeViewTree(nullptr), ordered_json::array());
  // A root with 10 children, each with 19 children of its own: 200 views.
  auto root = runtime::make<ui::View>();
  // 1/3 and 1e7 test how numbers are written: a plain %g would give 0.333333 and 1e+07 in place of
  // the texts expected below.
  root->setFrame({{0, 0}, {1.0 / 3, 1e7}});
  std::vector<std::shared_ptr<ui::View>> keep;
  for (int child = 0; child < 10; ++child) {
    auto middle = runtime::make<ui::View>();
    // Frames serve as names: the origin gives the child and grandchild numbers, and the size tells
    // the level, 1 for children and 2 for grandchildren.
    middle->setFrame({{static_cast<double>(child), 0}, {1, 1}});
    root->addSubview(*middle);
    keep.push_back(middle);
    for (int grandchild = 0; grandchild < 19; ++grandchild) {
      auto leaf = runtime::make<ui::View>();
      leaf->setFrame({{static_cast<double>(child), static_cast<double>(grandchild)}, {2, 2}});
      middle->addSubview(*leaf);
      keep.push_back(leaf);
    }
  }
  const ordered_json nodes = summarizeViewTree(root.get());
  // 64 is 1 root, 10 children and 53 grandchildren: 19 at nodes 11 to 29, 19 at 30 to 48, and 15
  // at 49 to 63, where the last is number 14 of child 2.
  ASSERT_EQ(nodes.size(), 64U);
  EXPECT_EQ(nodes[0]["frame"], "{{0, 0}, {0.3333333333333333, 10000000}}");
  for (int child = 0; child < 10; ++child) EXPECT_EQ(nodes[1 + child]["frame"], "{{" + std::to_string(child) + ", 0}, {1, 1}}");
  EXPECT_EQ(nodes[11]["frame"], "{{0, 0}, {2, 2}}");
  EXPECT_EQ(nodes[30]["frame"], "{{1, 0}, {2, 2}}") << "then the first child's 19 children, then the second's";
  EXPECT_EQ(nodes[63]["frame"], "{{2, 14}, {2, 2}}");
}

// The hostile host's Runner.EndlessListView: its subviews claim 2^40 elements, each nil or
// raising. The walk asks for no more of them than places are left in the summary, and ends.
TEST(ViewTreeSummary, AnEndlessListOfSubviewsIsReadNoFurtherThanThePlacesLeft) {
  auto root = runtime::make<ui::View>();
  const host::HostileHost hostile(*root);
  const auto& added = root->subviews();
  const auto endless = std::ranges::find_if(
      added, [](const std::shared_ptr<ui::View>& view) { return runtime::className(view.get()) == "Runner.EndlessListView"; });
  ASSERT_NE(endless, added.end());

  const ordered_json alone = summarizeViewTree(endless->get());
  ASSERT_EQ(alone.size(), 1U);
  EXPECT_EQ(alone[0]["class"], "Runner.EndlessListView");
  EXPECT_EQ(hostile.endlessSubviewReads(), kMaximumTreeNodes - 1) << "one place is the view's own";

  // Beside the other hostile views, the list is read for the places the views before it left.
  EXPECT_LE(summarizeViewTree(root.get()).size(), kMaximumTreeNodes);
  // The counter runs on over both walks. With 64 places the first made 63 reads and the total must
  // lie between 64 and 126, so the second walk made from 1 to 63.
  EXPECT_GT(hostile.endlessSubviewReads(), kMaximumTreeNodes - 1);
  EXPECT_LT(hostile.endlessSubviewReads(), 2 * kMaximumTreeNodes - 1);
}

// --- Host views that raise ------------------------------------------------------------------------

ui::Rect raisingRect(Object*, SEL) { throw runtime::Exception(runtime::kInternalInconsistencyException, "frame"); }
Object* raisingObject(Object*, SEL) { throw runtime::Exception(runtime::kInternalInconsistencyException, "object"); }

// One getter that raises, and what the summary may lose by it. A failing frame or isHidden costs
// the view its node but not its children; a failing subviews costs the children and keeps the
// node; text and superview cost neither.
struct RaisingView {
  const char* getter;
  // Whether the class derives from the label class, which the text row needs because a plain view
  // has no text.
  bool label;
  bool summarised;           // the view still has a node
  bool childrenSummarised;   // its subview still has a node
};

class RaisingHostView : public ProbeTest, public ::testing::WithParamInterface<RaisingView> {};

TEST_P(RaisingHostView, IsSummarisedWithoutTheFieldAndTheSampleIsKept) {
  const RaisingView& kind = GetParam();
  // One class per getter, whose name also finds its node in the tree.
  const std::string className = std::string("TestRaising_") + kind.getter;
  runtime::Class* cls = runtime::lookUpClass(className);
  if (cls == nullptr) {
    cls = runtime::registerClass(className, kind.label ? ui::labelClass() : ui::viewClass(), "/test/Runner.app/Runner");
    // The replacement must have the getter's own return type, here a rect, a bool or an object,
    // since callers read the result as that type.
    if (std::string_view(kind.getter) == "frame") {
      cls->addMethod("frame", &raisingRect, "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8");
    } else if (std::string_view(kind.getter) == "isHidden") {
      cls->addMethod("isHidden", &raisingBool, "B16@0:8");
    } else {
      cls->addMethod(kind.getter, &raisingObject, "@16@0:8");
    }
  }
  auto warning = runtime::make<ui::View>(hostViewClass("Runner.WarningAlertView"));
  std::shared_ptr<ui::View> raising = kind.label ? std::shared_ptr<ui::View>(runtime::make<ui::Label>(cls))
                                                 : runtime::make<ui::View>(cls);
  auto child = runtime::make<ui::View>(hostViewClass("Runner.ChildView"));
  raising->addSubview(*child);
  warning->addSubview(*raising);
  // Hung under the fixture's root view, so the sampler itself walks it and phoneTree shows the
  // result.
  root_->view().addSubview(*warning);

  probe().startForDuration(900);
  // The first sample is taken by the start itself, so no time has to pass.
  ASSERT_EQ(probe().samples().size(), 1U);
  ASSERT_EQ(probe().trees().size(), 1U);
  const ordered_json& tree = probe().trees()[0]["phoneTree"];
  const auto node = std::find_if(tree.begin(), tree.end(), [&](const auto& entry) { return entry["class"] == className; });
  EXPECT_EQ(node != tree.end(), kind.summarised);
  if (node != tree.end()) {
    EXPECT_FALSE(node->contains("warningTextLength"));
  }
  const bool childFound = std::any_of(tree.begin(), tree.end(), [](const auto& entry) { return entry["class"] == "Runner.ChildView"; });
  EXPECT_EQ(childFound, kind.childrenSummarised);

  // One cadence of 5 s brings the second sample, with the raising view still in place.
  runFor(5);
  EXPECT_EQ(probe().samples().size(), 2U) << "the sampler goes on";
  warning->removeFromSuperview();
}

INSTANTIATE_TEST_SUITE_P(Getters, RaisingHostView,
                         ::testing::Values(RaisingView{"text", true, true, true}, RaisingView{"frame", false, false, true},
                                           RaisingView{"isHidden", false, false, true},
                                           RaisingView{"subviews", false, true, false},
                                           RaisingView{"superview", true, true, true}),
                         [](const auto& parameter) { return std::string(parameter.param.getter); });

}  // namespace
}  // namespace orn::session::testing
