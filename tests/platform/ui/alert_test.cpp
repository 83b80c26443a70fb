/*
 * Checks alert controllers from presentation to the handler of the chosen action. The helpers
 * build and present alerts by sending the selectors an app would use, while the tester functions
 * read the alert on screen and choose an action by its title. Presenting and dismissing change the
 * controller links at once, but completions and handlers wait in the dispatch queue. Tests
 * therefore look at the links first, call runUntilIdle, and only then expect the callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_fixture.h"

namespace orn::ui {
namespace {

using runtime::Object;
using testing::get;
using testing::nsString;
using testing::textOf;

using Handler = void(Object*);

// The final 1 is UIAlertControllerStyleAlert. The temporary strings live until the send has
// returned.
Object* makeAlert(const std::string& title, const std::string& message) {
  return runtime::send<Object*(Object*, Object*, long long)>(
      alertControllerClass(), runtime::sel("alertControllerWithTitle:message:preferredStyle:"), nsString(title).get(),
      nsString(message).get(), 1);
}

// Styles are 0 for default, 1 for cancel and 2 for destructive. The handler may be null, and the
// action then only dismisses the alert.
Object* makeAction(const std::string& title, long long style, Object* handler) {
  return runtime::send<Object*(Object*, long long, Object*)>(
      alertActionClass(), runtime::sel("actionWithTitle:style:handler:"), nsString(title).get(), style, handler);
}

void addAction(Object* alert, Object* action) { runtime::send<void(Object*)>(alert, runtime::sel("addAction:"), action); }

// The presentation is always animated, so a completion is not called before this returns; it needs
// the queue to run.
void present(Object* presenter, Object* presented, Object* completion = nullptr) {
  runtime::send<void(Object*, bool, Object*)>(presenter, runtime::sel("presentViewController:animated:completion:"),
                                              presented, true, completion);
}

class Alerts : public testing::FreshPhone {
 protected:
  // The handler records the action it was given and what the root presented at that moment.
  runtime::Id recordingHandler(const std::string& label) {
    // The label is copied but the fixture is captured by pointer, so the block must not run after
    // the test has ended.
    return runtime::makeBlock<Handler>([this, label](Object* action) {
      handled_.push_back(label + ":" + textOf(get(action, "title")));
      presentedWhenHandled_.push_back(get(root_.get(), "presentedViewController"));
    });
  }

  // Both lists grow together, so equal indices describe the same handler run.
  std::vector<std::string> handled_;
  std::vector<Object*> presentedWhenHandled_;
};

TEST_F(Alerts, APresentedAlertIsReadOnScreenAndChoosingDismissesItThenRunsTheHandler) {
  // The root has to be in a window first, because a presenter outside any window is ignored.
  showHostWindow();
  Object* alert = makeAlert("Thu dữ liệu Halvora", "consent\n\nstatus");
  const auto start = recordingHandler("start");
  const auto discard = recordingHandler("discard");
  addAction(alert, makeAction("Đồng ý đo & gửi — 30 phút", 0, start.get()));
  addAction(alert, makeAction("Bỏ báo cáo chưa gửi…", 2, discard.get()));
  addAction(alert, makeAction("Đóng", 1, nullptr));
  bool presentedCompletion = false;
  const auto completion = runtime::makeBlock<void()>([&presentedCompletion] { presentedCompletion = true; });
  present(root_.get(), alert, completion.get());

  // These links are checked before the queue runs, which shows that they are set during the call
  // itself.
  EXPECT_EQ(get(root_.get(), "presentedViewController"), alert);
  EXPECT_EQ(get(alert, "presentingViewController"), root_.get());
  EXPECT_EQ(get(get(alert, "view"), "window"), window_.get());
  EXPECT_FALSE(presentedCompletion) << "the completion waits for the end of the transition";
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_TRUE(presentedCompletion);

  const auto shown = tester::presentedAlert();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->alert.get(), alert);
  EXPECT_EQ(shown->title, "Thu dữ liệu Halvora");
  EXPECT_EQ(shown->message, "consent\n\nstatus");
  // Actions are listed in the order they were added, so the cancel action stays last here.
  EXPECT_EQ(shown->actions, (std::vector<tester::AlertActionOnScreen>{
                                {"Đồng ý đo & gửi — 30 phút", AlertActionStyle::Default, true},
                                {"Bỏ báo cáo chưa gửi…", AlertActionStyle::Destructive, true},
                                {"Đóng", AlertActionStyle::Cancel, true}}));
  const auto actions = testing::elementsOf(get(alert, "actions"));
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(get<long long>(actions[1], "style"), 2);

  // A title that matches no action returns false and leaves the alert in place for the real choice
  // below.
  EXPECT_FALSE(tester::chooseAlertAction("Gửi lại"));
  ASSERT_TRUE(tester::chooseAlertAction("Đồng ý đo & gửi — 30 phút"));
  EXPECT_EQ(get(root_.get(), "presentedViewController"), nullptr) << "dismissed at once";
  EXPECT_TRUE(handled_.empty()) << "the handler runs once the dismissal is over";
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_EQ(handled_, std::vector<std::string>{"start:Đồng ý đo & gửi — 30 phút"});
  // One entry holding null: the handler ran once, and by then the root no longer presented the
  // alert.
  EXPECT_EQ(presentedWhenHandled_, std::vector<Object*>{nullptr});
  EXPECT_FALSE(tester::presentedAlert());
}

TEST_F(Alerts, AHandlerCanPresentTheNextAlertFromTheSamePresenter) {
  showHostWindow();
  Object* menu = makeAlert("Thu dữ liệu Halvora", "");
  // Presenting from the same root works only because the menu is already dismissed when the
  // handler runs; otherwise the request would be ignored and the confirmation would not appear.
  const auto openConfirmation = runtime::makeBlock<Handler>([this](Object*) {
    Object* confirmation = makeAlert("Bỏ báo cáo?", "Log chưa gửi sẽ bị xóa khỏi RAM và không khôi phục được.");
    addAction(confirmation, makeAction("Giữ lại", 1, nullptr));
    addAction(confirmation, makeAction("Bỏ log", 2, nullptr));
    present(root_.get(), confirmation);
  });
  addAction(menu, makeAction("Bỏ báo cáo chưa gửi…", 2, openConfirmation.get()));
  present(root_.get(), menu);
  ASSERT_TRUE(tester::chooseAlertAction("Bỏ báo cáo chưa gửi…"));
  // A single run covers the end of the dismissal, the handler and the presentation that the
  // handler starts.
  ASSERT_TRUE(dispatch::runUntilIdle());
  const auto shown = tester::presentedAlert();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Bỏ báo cáo?");
  ASSERT_EQ(shown->actions.size(), 2u);
  EXPECT_EQ(shown->actions[1].title, "Bỏ log");
}

TEST_F(Alerts, PresentationRequestsThePhoneIgnoresOrRefuses) {
  showHostWindow();
  Object* first = makeAlert("first", "");
  Object* second = makeAlert("second", "");
  present(root_.get(), first);
  // The root is busy with the first alert, so this request is dropped without an exception, and
  // the second alert stays free to be presented later.
  present(root_.get(), second);
  EXPECT_EQ(get(root_.get(), "presentedViewController"), first) << "a presenter presents one controller at a time";

  // Presenting the controller that is already up is an error and throws, unlike the silently
  // ignored request above.
  EXPECT_THROW(present(root_.get(), first), runtime::Exception) << "already presented";

  present(first, second);
  EXPECT_EQ(get(first, "presentedViewController"), second) << "the last presented controller can present";
  EXPECT_EQ(tester::presentedAlert()->title, "second");
  const auto dismiss = [](Object* controller) {
    runtime::send<void(bool, Object*)>(controller, runtime::sel("dismissViewControllerAnimated:completion:"), true,
                                       nullptr);
  };
  // What dismissal does depends on the receiver. The first alert presents the second, so the
  // second goes and the first stays.
  dismiss(first);
  EXPECT_EQ(get(first, "presentedViewController"), nullptr) << "a presenter dismisses what it presents";
  EXPECT_EQ(get(root_.get(), "presentedViewController"), first);

  present(first, second);
  // Dismissing from the root takes down the whole stack, including the second alert, which the
  // root did not present itself.
  dismiss(root_.get());
  EXPECT_EQ(get(root_.get(), "presentedViewController"), nullptr);
  EXPECT_EQ(get(second, "presentingViewController"), nullptr) << "and everything presented above it";
  EXPECT_EQ(get(get(second, "view"), "window"), nullptr);

  present(root_.get(), first);
  // Now the first alert presents nothing, so the same message removes the alert itself from the
  // root.
  dismiss(first);
  EXPECT_EQ(get(root_.get(), "presentedViewController"), nullptr) << "a presented controller dismisses itself";

  auto offscreen = runtime::make<ViewController>();
  present(offscreen.get(), makeAlert("nowhere", ""));
  EXPECT_EQ(get(offscreen.get(), "presentedViewController"), nullptr) << "a presenter outside any window is ignored";
}

TEST_F(Alerts, AnAlertTakesOneCancelActionAndDisabledActionsCannotBeChosen) {
  showHostWindow();
  Object* alert = makeAlert("HV TEST", "message");
  addAction(alert, makeAction("Đóng", 1, nullptr));
  // The limit applies when the action is added: a second cancel action throws, and the alert keeps
  // the one it has.
  EXPECT_THROW(addAction(alert, makeAction("Again", 1, nullptr)), runtime::Exception);
  Object* disabled = makeAction("Later", 0, recordingHandler("later").get());
  runtime::send<void(bool)>(disabled, runtime::sel("setEnabled:"), false);
  addAction(alert, disabled);
  present(root_.get(), alert);
  // Choosing a disabled action is refused like an unknown title: the alert stays up and the
  // handler is not queued, which the run below confirms.
  EXPECT_FALSE(tester::chooseAlertAction("Later"));
  ASSERT_TRUE(dispatch::runUntilIdle());
  EXPECT_TRUE(handled_.empty());
  EXPECT_EQ(get(root_.get(), "presentedViewController"), alert);
  // The block takes no parameters while a handler receives the action, and the mismatch is caught
  // when the action is created, not when it is chosen.
  EXPECT_THROW(makeAction("Bad", 0, runtime::makeBlock<void()>([] {}).get()), runtime::Exception)
      << "a handler takes the action";
}

}  // namespace
}  // namespace orn::ui
