/*
 * Checks views through runtime sends: the subview tree, property values and their encodings,
 * resizing by autoresizing mask, and when layoutSubviews is sent. The layout tests use a view
 * class registered at run time whose layoutSubviews is then intercepted, so a layout pass runs
 * through the interception into the class's own method and leaves a trace in globals. Tests clear
 * the traces they read before they start. Detached views are laid out by an explicit
 * layoutIfNeeded, while views in a window wait for a pass on the main queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using runtime::SEL;
using testing::get;

std::vector<Object*> subviewsOf(Object* view) { return testing::elementsOf(get(view, "subviews")); }

void addSubview(Object* parent, Object* child) {
  runtime::send<void(Object*)>(parent, runtime::sel("addSubview:"), child);
}

class Views : public testing::FreshPhone {};

TEST_F(Views, HierarchyMovesRemovesAndReordersSubviewsThroughSends) {
  showHostWindow();
  auto container = runtime::make<View>();
  auto other = runtime::make<View>();
  auto a = runtime::make<View>();
  auto b = runtime::make<Label>();
  auto c = runtime::make<ImageView>();
  addSubview(window_.get(), container.get());
  // The casts give the list a single element type, since the three pointers have different
  // classes.
  for (Object* child : {static_cast<Object*>(a.get()), static_cast<Object*>(b.get()), static_cast<Object*>(c.get())}) {
    addSubview(container.get(), child);
  }
  // Subviews are listed in the order they were added, with the front one last. Bringing a to the
  // front therefore turns {a, b, c} into {b, c, a}.
  EXPECT_EQ(subviewsOf(container.get()), (std::vector<Object*>{a.get(), b.get(), c.get()}));
  EXPECT_EQ(get(b.get(), "superview"), container.get());
  EXPECT_EQ(get(b.get(), "window"), window_.get());

  runtime::send<void(Object*)>(container.get(), runtime::sel("bringSubviewToFront:"), a.get());
  EXPECT_EQ(subviewsOf(container.get()), (std::vector<Object*>{b.get(), c.get(), a.get()}));

  // Adding a view to a new parent removes it from the old one first. The new parent isn't in a
  // window, so the moved view loses its window as well.
  addSubview(other.get(), b.get());
  EXPECT_EQ(subviewsOf(container.get()), (std::vector<Object*>{c.get(), a.get()})) << "a view has one superview";
  EXPECT_EQ(get(b.get(), "window"), nullptr);

  runtime::send<void()>(c.get(), runtime::sel("removeFromSuperview"));
  EXPECT_EQ(subviewsOf(container.get()), (std::vector<Object*>{a.get()}));
  EXPECT_EQ(get(c.get(), "superview"), nullptr);

  // At this point a is a child of the container, so the call would close a loop in the tree.
  // Adding a view to itself is the shortest such loop and throws too.
  EXPECT_THROW(addSubview(a.get(), container.get()), runtime::Exception) << "an ancestor cannot become a subview";
  EXPECT_THROW(addSubview(a.get(), a.get()), runtime::Exception);
}

TEST_F(Views, PropertiesReadBackThroughSendsWithThePhonesEncodings) {
  auto view = runtime::make<View>();
  runtime::send<void(Rect)>(view.get(), runtime::sel("setFrame:"), Rect{{298, 728}, {82, 44}});
  runtime::send<void(double)>(view.get(), runtime::sel("setAlpha:"), 0.5);
  runtime::send<void(bool)>(view.get(), runtime::sel("setHidden:"), true);
  runtime::send<void(std::uint64_t)>(view.get(), runtime::sel("setAutoresizingMask:"),
                                     kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin);
  Object* color = runtime::send<Object*(double, double)>(colorClass(), runtime::sel("colorWithWhite:alpha:"), 0.1, 0.75);
  runtime::send<void(Object*)>(view.get(), runtime::sel("setBackgroundColor:"), color);
  runtime::send<void(double)>(get(view.get(), "layer"), runtime::sel("setCornerRadius:"), 10.0);

  EXPECT_EQ(get<Rect>(view.get(), "frame"), (Rect{{298, 728}, {82, 44}}));
  // The bounds take their size from the frame, but their origin stays at zero.
  EXPECT_EQ(get<Rect>(view.get(), "bounds"), (Rect{{0, 0}, {82, 44}}));
  EXPECT_EQ(get<double>(view.get(), "alpha"), 0.5);
  EXPECT_TRUE(get<bool>(view.get(), "isHidden"));
  EXPECT_EQ(get<std::uint64_t>(view.get(), "autoresizingMask"), 9u) << "flexible left (1) and top (8) margins";
  double white = 0;
  double alpha = 0;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument. The method returns its two components through the pointers, and its bool result says
  // whether it could.
  EXPECT_TRUE((runtime::send<bool(double*, double*)>(get(view.get(), "backgroundColor"), runtime::sel("getWhite:alpha:"),
                                                     &white, &alpha)));
  EXPECT_EQ(white, 0.1);
  EXPECT_EQ(alpha, 0.75);
  EXPECT_EQ(get<double>(get(view.get(), "layer"), "cornerRadius"), 10.0);
  EXPECT_EQ(viewClass()->findMethod(runtime::sel("frame"))->types(), "{CGRect={CGPoint=dd}{CGSize=dd}}16@0:8");
  EXPECT_EQ(rectText(view->frame()), "{{298, 728}, {82, 44}}");
  EXPECT_EQ(rectText({{0.5, 0}, {10, 2.25}}), "{{0.5, 0}, {10, 2.25}}");
  // Numbers are written in plain decimal notation without an exponent, however large or small, and
  // with no more digits than needed to read the same double back: 1/3 takes sixteen.
  EXPECT_EQ(rectText({{-1e7, 1e-7}, {1.0 / 3, 1e21}}), "{{-10000000, 0.0000001}, {0.3333333333333333, 1000000000000000000000}}");
}

TEST_F(Views, SubviewsFollowTheirAutoresizingMasksWhenTheSuperviewResizes) {
  // Pairs a mask with the child's expected frame after the parent has grown by 100 points in width
  // and 60 in height. With flexible left and top margins the child moves from (20, 30) to (120,
  // 90); with flexible width and height it grows from 100 × 50 to 200 × 110. Flexible right and
  // bottom margins absorb the growth themselves, which gives the same frame as no mask.
  struct Case {
    std::uint64_t mask;
    Rect after;
  };
  // A 100 × 50 view at (20, 30) in a 200 × 100 superview that grows to 300 × 160.
  const Case cases[] = {
      {kAutoresizingNone, {{20, 30}, {100, 50}}},
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleTopMargin, {{120, 90}, {100, 50}}},
      {kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight, {{20, 30}, {200, 110}}},
      {kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleBottomMargin, {{20, 30}, {100, 50}}},
      // Left margin 20 and width 100 share 100 points: 1/6 and 5/6.
      {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth, {{20 + 100.0 / 6, 30}, {100 + 500.0 / 6, 50}}},
  };
  for (const auto& [mask, after] : cases) {
    // Puts the mask into each failure message, because all cases share the same expectation lines.
    SCOPED_TRACE(mask);
    auto parent = runtime::make<View>();
    parent->setFrame({{0, 0}, {200, 100}});
    auto child = runtime::make<View>();
    child->setFrame({{20, 30}, {100, 50}});
    child->setAutoresizingMask(mask);
    // The child gets its frame and mask and joins the parent before the parent grows, because the
    // mask acts on a change of the parent's size and not on adding the view.
    parent->addSubview(*child);
    runtime::send<void(Rect)>(parent.get(), runtime::sel("setFrame:"), Rect{{0, 0}, {300, 160}});
    const Rect frame = child->frame();
    // Compared with a few units of rounding tolerance, as shares such as 100/6 have no exact
    // double value.
    EXPECT_DOUBLE_EQ(frame.origin.x, after.origin.x);
    EXPECT_DOUBLE_EQ(frame.origin.y, after.origin.y);
    EXPECT_DOUBLE_EQ(frame.size.width, after.size.width);
    EXPECT_DOUBLE_EQ(frame.size.height, after.size.height);
  }
}

// A host view class with its own layoutSubviews, and an interception of it, as a probe installs.
int hostLayouts = 0;
std::vector<Object*> interceptedLayouts;
// Filled by hookMessage with the implementation the interception replaced, and needed before the
// first intercepted call.
runtime::IMP savedLayout = nullptr;

void hostLayoutSubviews(Object*, SEL) { ++hostLayouts; }

void interceptedLayoutSubviews(Object* self, SEL cmd) {
  // Calls the replaced method first, so the class's own layout still runs and the receiver is
  // recorded once that has returned.
  runtime::callImp<void()>(savedLayout, self, cmd);
  interceptedLayouts.push_back(self);
}

runtime::Class* hookedHostViewClass() {
  // Runs once per process. Installing the interception a second time would store the interception
  // itself in savedLayout, and it would then call itself without end.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::registerClass("Runner.TestLayoutView", viewClass(), "/test/Runner.app/Runner");
    // The class needs its own method before the hook goes in; otherwise the saved implementation
    // wouldn't be the one that counts host layouts.
    registered->addMethod("layoutSubviews", &hostLayoutSubviews, "v16@0:8");
    runtime::hookMessage(registered, runtime::sel("layoutSubviews"), runtime::imp(&interceptedLayoutSubviews), &savedLayout);
    return registered;
  }();
  return cls;
}

TEST_F(Views, LayoutSendsLayoutSubviewsThroughTheRuntimeOnlyWhenNeeded) {
  // The counters are globals shared with the display pass test, so they are cleared here and don't
  // depend on the order of the tests.
  hostLayouts = 0;
  interceptedLayouts.clear();
  auto parent = runtime::make<View>(hookedHostViewClass());
  auto child = runtime::make<View>(hookedHostViewClass());
  parent->addSubview(*child);
  // One call on the parent lays out the whole subtree, parent first and then child, each through
  // its own layoutSubviews message.
  runtime::send<void()>(parent.get(), runtime::sel("layoutIfNeeded"));
  EXPECT_EQ(interceptedLayouts, (std::vector<Object*>{parent.get(), child.get()})) << "new views need layout";
  EXPECT_EQ(hostLayouts, 2) << "the interception called the host's own layout";

  runtime::send<void()>(parent.get(), runtime::sel("layoutIfNeeded"));
  EXPECT_EQ(interceptedLayouts.size(), 2u) << "nothing changed, nothing laid out";

  // Only the child is marked, yet the request goes to the parent: the pass descends to the child
  // without laying the parent out again, so the count rises by one, from 2 to 3.
  runtime::send<void()>(child.get(), runtime::sel("setNeedsLayout"));
  runtime::send<void()>(parent.get(), runtime::sel("layoutIfNeeded"));
  EXPECT_EQ(interceptedLayouts.back(), child.get());
  EXPECT_EQ(interceptedLayouts.size(), 3u);

  // The child grows from an empty size to 10 × 10, which marks the child alone, so the count goes
  // from 3 to 4.
  child->setFrame({{0, 0}, {10, 10}});
  parent->layoutIfNeeded();
  EXPECT_EQ(interceptedLayouts.size(), 4u) << "a size change needs layout";
}

TEST_F(Views, ViewsInAWindowAreLaidOutByTheDisplayPassOnTheMainQueue) {
  showHostWindow();
  // Runs the layout work queued by showing the host window first, so the passes below contain only
  // what this test causes.
  dispatch::runUntilIdle();
  interceptedLayouts.clear();
  auto warning = runtime::make<View>(hookedHostViewClass());
  addSubview(window_.get(), warning.get());
  EXPECT_TRUE(interceptedLayouts.empty()) << "layout waits for the end of the turn";
  ASSERT_TRUE(dispatch::runUntilIdle());
  // The window and its root view aren't of the hooked class, so they never appear in this list
  // even if the same pass lays them out.
  EXPECT_EQ(interceptedLayouts, std::vector<Object*>{warning.get()});

  runtime::send<void()>(warning.get(), runtime::sel("setNeedsLayout"));
  runtime::send<void()>(warning.get(), runtime::sel("setNeedsLayout"));
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_EQ(interceptedLayouts.size(), 2u) << "requests before the pass share it";

  // Needing layout isn't enough: the display pass reaches views through a window, and this one has
  // no superview. The count stays at 2 although the view is both new and marked.
  auto detached = runtime::make<View>(hookedHostViewClass());
  runtime::send<void()>(detached.get(), runtime::sel("setNeedsLayout"));
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_EQ(interceptedLayouts.size(), 2u) << "a view outside any window is not displayed";
}

}  // namespace
}  // namespace orn::ui
