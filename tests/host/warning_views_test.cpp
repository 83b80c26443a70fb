// The host's warning views in this process, on the virtual clock: the banner class as a reader of
// the runtime finds it, what the banners show seen through sends, and when they lay out.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/host_images.h"
#include "app/runner_classes.h"
#include "app/warning_views.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_queue.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/type_encoding.h"
#include "ui_fixture.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::sel;
using runtime::send;
using ui::testing::elementsOf;
using ui::testing::get;
using ui::testing::textOf;

// Puts banners on a simulated phone through WarningViews and inspects them from outside, by
// sending them messages and walking their subviews, as well as through the counters that
// WarningViews keeps. The work is done on the main queue under a virtual clock: a change made in
// the window becomes a layout only when settle() or runFor() runs the queue, so the tests count
// layouts before and after those calls. show(), change() and takeAway() return no value on success
// and a message on failure.
runtime::Class* warningViewClass() { return runnerClasses().warningViews.view; }

class WarningViewsTest : public ui::testing::FreshPhone {
 protected:
  // Goes from the phone to the window, the images and then the banners: WarningViews is given the
  // root view, so root_ must be set by then.
  void SetUp() override {
    FreshPhone::SetUp();
    showHostWindow();
    addHostImages();
    views_ = std::make_unique<WarningViews>(runtime::retainAs(&root_->view()));
  }
  // The banners and their hold on the root view go before the phone they stand on is taken down.
  void TearDown() override {
    views_.reset();
    FreshPhone::TearDown();
  }

  // The display pass and whatever else is due now.
  static void settle() { dispatch::runUntilIdle(); }

  // Fails the test unless exactly one banner has the name. An ASSERT cannot be used in a function
  // that returns a value, so an empty list gives null and callers check the pointer before using
  // it.
  std::shared_ptr<WarningAlertView> only(const std::string& name) const {
    const auto banners = views_->banners(name);
    EXPECT_EQ(banners.size(), 1U);
    return banners.empty() ? nullptr : banners.front();
  }

  HostImages images_;
  std::unique_ptr<WarningViews> views_;
};

// What a reader finds: a view class of the host's own image with its own layout method taking
// nothing and returning nothing.
TEST_F(WarningViewsTest, TheBannerClassIsAViewOfTheHostWithItsOwnLayoutMethod) {
  runtime::Class* cls = warningViewClass();
  ASSERT_EQ(runtime::lookUpClass("Runner.WarningAlertView"), cls);
  EXPECT_TRUE(cls->isSubclassOf(ui::viewClass()));
  EXPECT_EQ(cls->imagePath(), hostImagePath());
  const runtime::Method* layout = cls->findMethod(sel("layoutSubviews"));
  ASSERT_NE(layout, nullptr);
  // Finding the method is not enough: an implementation equal to the view class's would mean that
  // the banner adds no layout of its own.
  EXPECT_NE(layout->implementation(), ui::viewClass()->lookup(sel("layoutSubviews")));
  const auto signature = runtime::parseMethodSignature(layout->types());
  ASSERT_TRUE(signature.has_value());
  // The two arguments are the receiver and the selector, which each method takes, so the method
  // has none of its own; "v" is the encoding of void.
  EXPECT_EQ(signature->numberOfArguments(), 2U);
  EXPECT_EQ(signature->returnType.encoding, "v");
}

TEST_F(WarningViewsTest, ABannerShowsItsLabelsAndIconsAndKeepsItsPartsOutOfSight) {
  WarningViews::Appearance appearance;
  appearance.content = {{"350 m", "Camera phạt nguội"}, {images_.image("ic_camera", HostImages::Source::Asset)}};
  appearance.hiddenPart = WarningViews::Content{{"90 m"}, {images_.image("sign_60", HostImages::Source::Asset)}};
  appearance.fadedPart = WarningViews::Content{{"1.25KM"}, {}};
  // Not zero, so the part differs from one that is fully transparent or marked hidden, though
  // nobody could see it.
  appearance.fadedAlpha = 0.005;
  appearance.laneArrows = 100;
  ASSERT_EQ(views_->show("camera", appearance), std::nullopt);
  settle();

  const auto banner = only("camera");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(get(banner.get(), "window"), window_.get());
  EXPECT_EQ(get(banner.get(), "superview"), &root_->view());
  std::vector<std::string> texts;
  std::vector<Object*> shownImages;
  std::vector<Object*> parts;
  std::size_t nodes = 0;
  // The vector serves as a stack for a walk over the whole tree, which only counts the views.
  // Labels, images and parts are collected from the banner's direct subviews alone, so the "90 m"
  // and "1.25KM" inside the unseen parts do not get into texts.
  std::vector<Object*> queue{banner.get()};
  while (!queue.empty()) {
    Object* node = queue.back();
    queue.pop_back();
    ++nodes;
    for (Object* subview : elementsOf(get(node, "subviews"))) queue.push_back(subview);
    if (node == banner.get()) {
      for (Object* subview : elementsOf(get(node, "subviews"))) {
        if (runtime::className(subview) == "UILabel") texts.push_back(textOf(get(subview, "text")));
        if (runtime::className(subview) == "UIImageView") shownImages.push_back(get(subview, "image"));
        // A plain view with children of its own is taken for a part. The checks below rely on the
        // subview order: hidden part, faded part, lane arrows.
        if (runtime::className(subview) == "UIView" && !elementsOf(get(subview, "subviews")).empty()) parts.push_back(subview);
      }
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"350 m", "Camera phạt nguội"}));
  ASSERT_EQ(shownImages.size(), 1U);
  EXPECT_EQ(runtime::className(shownImages[0]), "UIImage");
  // The hidden part, the faded part and the strip of lane arrows, a tree larger than 64 views.
  ASSERT_EQ(parts.size(), 3U);
  EXPECT_TRUE(get<bool>(parts[0], "isHidden"));
  EXPECT_DOUBLE_EQ(get<double>(parts[1], "alpha"), 0.005);
  EXPECT_EQ(elementsOf(get(parts[2], "subviews")).size(), 100U);
  EXPECT_GT(nodes, 100U);
  EXPECT_EQ(banner->layouts(), 1U) << "laid out once by the display pass";
  // Placed inside the banner: the icon on the left, the labels beside it.
  const auto labelFrame = get<ui::Rect>(elementsOf(get(banner.get(), "subviews"))[0], "frame");
  // The first subview is the first label. A left edge beyond 40 leaves room for the icon, and the
  // right edge must not pass the banner's.
  EXPECT_GT(labelFrame.origin.x, 40);
  EXPECT_LE(labelFrame.maxX(), banner->frame().size.width);
}

TEST_F(WarningViewsTest, AChangeIsLaidOutByTheDisplayPassInTheWindowAndByTheHostOutOfIt) {
  ASSERT_EQ(views_->show("camera", {.content = {{"350 m"}, {}}}), std::nullopt);
  settle();
  const auto banner = only("camera");
  ASSERT_NE(banner, nullptr);
  ASSERT_EQ(banner->layouts(), 1U);

  // The change only asks for a layout, so the count stays at 1 until settle() runs the display
  // pass.
  ASSERT_EQ(views_->change("camera", {.labels = std::vector<std::string>{"325 m"}}), std::nullopt);
  EXPECT_EQ(banner->layouts(), 1U) << "in the window, on the display pass";
  settle();
  EXPECT_EQ(banner->layouts(), 2U);
  EXPECT_EQ(banner->content().labels, (std::vector<std::string>{"325 m"}));

  // No display pass reaches a view outside the window, so the host lays it out during the call
  // itself. Leaving the window costs one layout, and the change of label after it another: 3, then
  // 4.
  ASSERT_EQ(views_->change("camera", {.inWindow = false}), std::nullopt);
  EXPECT_EQ(get(banner.get(), "window"), nullptr);
  EXPECT_EQ(banner->layouts(), 3U) << "out of the window, at once";
  ASSERT_EQ(views_->change("camera", {.labels = std::vector<std::string>{"300 m"}}), std::nullopt);
  EXPECT_EQ(banner->layouts(), 4U);

  ASSERT_EQ(views_->change("camera", {.inWindow = true, .hidden = true}), std::nullopt);
  settle();
  EXPECT_EQ(get(banner.get(), "window"), window_.get());
  EXPECT_TRUE(get<bool>(banner.get(), "isHidden"));
  // With a single banner the total over all banners must equal that banner's own count.
  EXPECT_EQ(views_->layouts(), banner->layouts());
}

TEST_F(WarningViewsTest, ABannerKeptOutOfTheWindowIsLaidOutWhenItIsPutUp) {
  // There is no settle() here: the single layout must have happened before show() returned.
  ASSERT_EQ(views_->show("prepared", {.content = {{"500 m"}, {}}, .inWindow = false}), std::nullopt);
  const auto banner = only("prepared");
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(get(banner.get(), "window"), nullptr);
  EXPECT_EQ(banner->layouts(), 1U);
}

TEST_F(WarningViewsTest, BannersAskForLayoutAtTheirRateUntilTheyStop) {
  // Each of the three banners gets one layout from the display pass and 60 in the second that
  // follows, 61 in all. The tolerance of 1 covers a layout due just at the end of the second.
  ASSERT_EQ(views_->show("lanes", {.count = 3, .layoutsPerSecond = 60}), std::nullopt);
  ASSERT_TRUE(dispatch::runFor(1));
  // The display pass's, then one a sixtieth of a second apart.
  for (const auto& banner : views_->banners("lanes")) EXPECT_NEAR(static_cast<double>(banner->layouts()), 61, 1);
  ASSERT_EQ(views_->change("lanes", {.layoutsPerSecond = 0}), std::nullopt);
  // Lets a layout that was asked for before the rate became 0 finish, so that the count taken next
  // is final.
  settle();
  const std::uint64_t stopped = views_->layouts();
  ASSERT_TRUE(dispatch::runFor(1));
  EXPECT_EQ(views_->layouts(), stopped);
  // Stopping the layouts does not take banners away or change how many have been shown.
  EXPECT_EQ(views_->shown(), 3U);
}

TEST_F(WarningViewsTest, SlowLabelsTakeTheMainThreadsTimeToGiveTheirText) {
  ASSERT_EQ(views_->show("slow", {.content = {{"1.25KM"}, {}}, .slowLabels = true}), std::nullopt);
  ASSERT_EQ(views_->show("quick", {.content = {{"1.25KM"}, {}}}), std::nullopt);
  // Reads the text by message, as an outside reader would, and measures how far the virtual clock
  // moved during the read. Only the getter can move it here, so a slow label costs
  // kSlowLabelSeconds and an ordinary one exactly 0. The tolerance is for the subtraction of two
  // floating-point times.
  const auto readLabel = [](const std::shared_ptr<WarningAlertView>& banner) {
    Object* label = elementsOf(get(banner.get(), "subviews")).at(0);
    const double before = dispatch::uptimeSeconds();
    EXPECT_EQ(textOf(get(label, "text")), "1.25KM");
    return dispatch::uptimeSeconds() - before;
  };
  EXPECT_NEAR(readLabel(only("slow")), kSlowLabelSeconds, 1e-9);
  EXPECT_EQ(readLabel(only("quick")), 0);
  EXPECT_EQ(runtime::className(elementsOf(get(only("slow").get(), "subviews")).at(0)), "Runner.SlowWarningLabel");
}

TEST_F(WarningViewsTest, BannersTakenAwayAreLetGo) {
  ASSERT_EQ(views_->show("crowd", {.count = 10}), std::nullopt);
  settle();
  // Weak pointers let the test see the banners go without keeping them alive itself.
  std::vector<std::weak_ptr<WarningAlertView>> crowd;
  for (const auto& banner : views_->banners("crowd")) crowd.emplace_back(banner);
  ASSERT_EQ(crowd.size(), 10U);
  {
    runtime::AutoreleaseScope scope;  // the list of subviews holds them until it goes
    EXPECT_EQ(elementsOf(get(&root_->view(), "subviews")).size(), 10U);
  }

  // The inner scope has ended by now, so the list of subviews holds no banner any more. The queue
  // is not run before the check: the banners must be released by the time takeAway() returns.
  ASSERT_EQ(views_->takeAway("crowd"), std::nullopt);
  for (const auto& banner : crowd) EXPECT_TRUE(banner.expired());
  runtime::AutoreleaseScope scope;
  EXPECT_TRUE(elementsOf(get(&root_->view(), "subviews")).empty());
  EXPECT_EQ(views_->layouts(), 10U) << "their layouts still count";
  EXPECT_EQ(views_->shown(), 10U);
}

TEST_F(WarningViewsTest, ANameIsUpOnceAndAnUnknownNameCannotChange) {
  ASSERT_EQ(views_->show("camera", {}), std::nullopt);
  // The refused show() must leave the first banner in place, since takeAway() still finds it
  // below.
  EXPECT_EQ(views_->show("camera", {}), "the host shows warning view \"camera\" already");
  EXPECT_EQ(views_->change("sign", {.hidden = true}), "the host shows no warning view \"sign\"");
  EXPECT_EQ(views_->takeAway("sign"), "the host shows no warning view \"sign\"");
  ASSERT_EQ(views_->takeAway("camera"), std::nullopt);
  EXPECT_EQ(views_->show("camera", {}), std::nullopt) << "a name taken away can come again";
}

TEST_F(WarningViewsTest, TheFactoriesAnswerForEachIcon) {
  const runtime::Id named = images_.image("ic_camera", HostImages::Source::Asset);
  EXPECT_EQ(images_.image("ic_camera", HostImages::Source::BundleAsset), named) << "a named image is cached";
  const runtime::Id file = images_.image("icons/ic_camera@2x.png", HostImages::Source::File);
  ASSERT_NE(file, nullptr);
  EXPECT_NE(file, named);
  EXPECT_EQ(images_.image("no_such_icon", HostImages::Source::Asset), nullptr);
  // made() counts answers, not distinct images: the asset, the same cached image asked for again,
  // and the file give 3. The unknown name counts only as missing.
  EXPECT_EQ(images_.made(), 3U);
  EXPECT_EQ(images_.missing(), 1U);
}

}  // namespace
}  // namespace orn::host
