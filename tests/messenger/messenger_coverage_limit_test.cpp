// The messenger coverage holds 32 keys for the whole process: once they are taken, a new
// messenger class is neither examined nor changed. Alone in its process, as the limit is.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <string>

#include "messenger/messenger.h"
#include "platform/runtime/runtime.h"

namespace {

using orn::runtime::Object;
using orn::runtime::SEL;

// These four do nothing but have the parameter lists and return types that the encodings below
// declare.
void send(Object*, SEL, Object*, Object*) {}
void sendWithReply(Object*, SEL, Object*, Object*, Object*) {}
long long setHandler(Object*, SEL, Object*, Object*) { return 1; }
long long setHandlerOnQueue(Object*, SEL, Object*, Object*, Object*) { return 2; }

// The order is relied on: messengerClass pairs each index with its implementation, and the last
// entry names the 32nd key.
constexpr std::array<const char*, 4> kSelectors{
    "sendOnChannel:message:", "sendOnChannel:message:binaryReply:", "setMessageHandlerOnChannel:binaryMessageHandler:",
    "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:"};

// Each call needs a new name, since the coverage keys are built from the class name and the
// selector.
orn::runtime::Class* messengerClass(const std::string& name) {
  orn::runtime::Class* cls = orn::runtime::registerClass(name, orn::runtime::rootClass(), "/test/Flutter");
  cls->addMethod(kSelectors[0], &send, "v32@0:8@16@24");
  cls->addMethod(kSelectors[1], &sendWithReply, "v40@0:8@16@24@?32");
  cls->addMethod(kSelectors[2], &setHandler, "q32@0:8@16@?24");
  cls->addMethod(kSelectors[3], &setHandlerOnQueue, "q40@0:8@16@?24@32");
  return cls;
}

TEST(MessengerCoverageLimit, AfterThirtyTwoKeysANewClassIsNeitherExaminedNorChanged) {
  // Eight classes with four operations each give 8 * 4 = 32 keys, exactly the limit.
  for (int index = 0; index < 8; ++index) {
    ORNTrackMessenger(orn::runtime::make<Object>(messengerClass("TestMessenger" + std::to_string(index))).get());
  }
  const nlohmann::ordered_json full = ORNMessengerCoverage();
  ASSERT_EQ(full.size(), 32U);
  EXPECT_EQ(full["TestMessenger7/" + std::string(kSelectors[3])]["status"], "installed") << "the 32nd key";

  // The implementations are noted before tracking, so that a replacement of any of the four would
  // show as a different pointer afterwards.
  orn::runtime::Class* late = messengerClass("TestLateMessenger");
  std::array<orn::runtime::IMP, 4> before{};
  for (std::size_t index = 0; index < kSelectors.size(); ++index) before[index] = late->lookup(orn::runtime::sel(kSelectors[index]));
  ORNTrackMessenger(orn::runtime::make<Object>(late).get());
  // Compares the whole coverage, so an added key or a changed status would both fail.
  EXPECT_EQ(ORNMessengerCoverage(), full) << "nothing records the refusal";
  for (std::size_t index = 0; index < kSelectors.size(); ++index) {
    EXPECT_EQ(late->lookup(orn::runtime::sel(kSelectors[index])), before[index]) << kSelectors[index];
  }
}

}  // namespace
