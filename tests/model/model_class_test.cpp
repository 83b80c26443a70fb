// Which host objects count as models, and how an object left unread is described.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "host_models.h"
#include "model/model.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace orn::model::testing {
namespace {

using runtime::make;
using runtime::Object;

// The classes sit directly under the root class, so the name alone can decide the outcome.
TEST(ORNIsModel, DecidesByTheHostPrefixAndTheWordsOfTheClassName) {
  struct Case {
    const char* className;
    bool model;
  };
  // The accepted rows begin with "Runner.", "halvora_" or "FLTCarPlay" and also hold an accepted
  // word; neither half is enough. "Runner.PiPFloatingManager" has only the prefix,
  // "HVAlertWarningOverlay" only the words.
  const std::vector<Case> cases = {
      {"Runner.SpeedAlertModel", true},
      {"runner.SpeedAlertModel", false},  // the prefix test is case-sensitive
      {"Runner.SPEEDALERT", true},        // the word tests are not
      {"halvora_TrafficSignModel", true},
      {"FLTCarPlayCommonData", true},
      {"FLTCarPlayRoadSignList", true},
      {"Runner.MapOverlayState", true},
      {"Runner.AccountWarning", false},  // a refused word beats an accepted one
      {"halvora_login_alert", false},
      {"FLTCarPlayUserProfileOverlay", false},
      {"Runner.SignInModelWarning", false},
      {"Runner.PiPFloatingManager", false},  // no accepted word
      {"HVAlertWarningOverlay", false},      // no host prefix, whatever the name holds
      {"Runner", false},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.className);
    // hostClass returns the existing class when the name is already registered, which lets several
    // tests use "Runner.SpeedAlertModel" in one process.
    const runtime::Id object = make<Object>(hostClass(testCase.className));
    EXPECT_EQ(ORNIsModel(object.get()), testCase.model);
  }
  EXPECT_FALSE(ORNIsModel(nullptr));
}

// The names carry a host prefix and words such as Alert and Overlay, so the refusal has to come
// from the superclass chain. They must not be registered earlier under another superclass, because
// hostClass ignores its second argument once a name exists.
TEST(ORNIsModel, RefusesViewsAndViewControllersWhateverTheirNames) {
  const runtime::Id view = make<ui::View>(hostClass("Runner.WarningAlertView", ui::viewClass()));
  const runtime::Id controller =
      make<ui::ViewController>(hostClass("Runner.SpeedAlertOverlayController", ui::viewControllerClass()));
  // A subclass of a subclass is refused as well.
  const runtime::Id nested =
      make<ui::View>(hostClass("halvora_alert_badge", hostClass("Runner.AlertBaseView", ui::viewClass())));
  EXPECT_FALSE(ORNIsModel(view.get()));
  EXPECT_FALSE(ORNIsModel(controller.get()));
  EXPECT_FALSE(ORNIsModel(nested.get()));
}

TEST(ORNClassName, IsTheRuntimeClassOfTheObjectOrNil) {
  EXPECT_EQ(ORNClassName(make<Object>(hostClass("Runner.SpeedAlertModel")).get()), "Runner.SpeedAlertModel");
  // Null gives the text "nil" here, whereas classNameOf gives an empty string.
  EXPECT_EQ(ORNClassName(nullptr), "nil");
}

TEST(ORNTruncate128, CutsToTheFirst128Utf16UnitsWithoutSplittingACharacter) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two units
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The limit counts UTF-16 units, not bytes. With 126 letters the emoji fills units 127 and 128
  // and is kept, although the text then takes 130 bytes; with 127 letters it would need unit 129,
  // so the result stops at 127. The stray 0xFF byte turns into the three-byte replacement
  // character.
  const std::vector<Case> cases = {
      {"short", "Runner.SpeedAlertModel", "Runner.SpeedAlertModel"},
      {"exactly 128", std::string(128, 'a'), std::string(128, 'a')},
      {"129", std::string(129, 'a'), std::string(128, 'a')},
      {"a pair across the cut is left out whole", std::string(127, 'a') + emoji, std::string(127, 'a')},
      {"a pair that ends at the cut stays", std::string(126, 'a') + emoji + "b", std::string(126, 'a') + emoji},
      {"ill-formed bytes", "Runner.\xFF", "Runner.\xEF\xBF\xBD"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(ORNTruncate128(testCase.text), testCase.expected);
  }
}

TEST(ORNObjectSummary, OfNullWithoutStatusIsUnreadableNil) {
  const nlohmann::ordered_json expected = {
      {"class", "nil"}, {"readStatus", "unreadable"}, {"summary", "nil: unreadable"}, {"descriptionInvoked", false}};
  // Comparing the serialized text checks the order of the keys as well as their values.
  EXPECT_EQ(ORNObjectSummary(nullptr, std::nullopt).dump(), expected.dump());
}

TEST(ORNObjectSummary, CutsClassAndSummaryButKeepsTheStatusWhole) {
  // The name is 7 + 193 = 200 characters, so its first 128 use up the whole summary and leave no
  // room for ": " and the status. The status is 150 characters, also above the limit, to show that
  // it is not cut.
  const std::string longName = "Runner." + std::string(193, 'A');
  const std::string longStatus(150, 's');
  const runtime::Id object = make<Object>(hostClass(longName));
  const nlohmann::ordered_json summary = ORNObjectSummary(object.get(), longStatus);
  EXPECT_EQ(summary["class"], longName.substr(0, 128));
  EXPECT_EQ(summary["summary"], longName.substr(0, 128)) << "only the start of the name fits";
  EXPECT_EQ(summary["readStatus"], longStatus);

  // A short name shows the full summary form, the class name and the status joined by ": ".
  const runtime::Id model = make<Object>(hostClass("Runner.SpeedAlertModel"));
  EXPECT_EQ(ORNObjectSummary(model.get(), "model-cycle")["summary"], "Runner.SpeedAlertModel: model-cycle");
}

// Kept at namespace scope because the method is a plain function and cannot carry state of its
// own.
int descriptionCalls = 0;
Object* countedDescription(Object*, runtime::SEL) {
  ++descriptionCalls;
  return nullptr;
}

TEST(ORNObjectSummary, NeverAsksTheObjectForItsDescription) {
  runtime::Class* cls = hostClass("Runner.DescribedOverlay");
  cls->addMethod("description", &countedDescription, "@16@0:8");
  cls->addMethod("debugDescription", &countedDescription, "@16@0:8");
  const runtime::Id object = make<Object>(cls);
  // Reset after the object is made, so that only calls from the two reads below are counted.
  descriptionCalls = 0;
  EXPECT_FALSE(ORNObjectSummary(object.get(), "object-fields-not-readable")["descriptionInvoked"].get<bool>());
  EXPECT_FALSE(ORNReadModel(object.get()).record["descriptionInvoked"].get<bool>());
  // The flag in the records is only a statement by the code under test; the counter checks it
  // independently for both description methods.
  EXPECT_EQ(descriptionCalls, 0);
}

}  // namespace
}  // namespace orn::model::testing
