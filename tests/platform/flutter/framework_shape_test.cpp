// The Flutter classes answer the selectors that host code and interceptions rely on, with the
// signatures those callers expect, read the way an interception reads them: from the runtime.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/engine.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/method_channel.h"
#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

using runtime::Class;
using runtime::sel;

struct Shape {
  Class* cls;
  const char* selector;
  std::string returnCodes;                 // any one of these as the first return type character
  std::vector<std::string> argumentTypes;  // the explicit arguments' encodings
  std::size_t returnLength;
};

void expectShape(const Shape& shape) {
  SCOPED_TRACE(std::string(shape.cls->name()) + " " + shape.selector);
  const runtime::Method* method = shape.cls->findMethod(sel(shape.selector));
  ASSERT_NE(method, nullptr);
  const auto signature = runtime::parseMethodSignature(method->types());
  ASSERT_TRUE(signature.has_value()) << method->types();
  ASSERT_EQ(signature->numberOfArguments(), 2 + shape.argumentTypes.size());
  EXPECT_NE(shape.returnCodes.find(signature->returnType.code()), std::string::npos) << method->types();
  EXPECT_EQ(signature->methodReturnLength(), shape.returnLength);
  for (std::size_t index = 0; index < shape.argumentTypes.size(); ++index) {
    EXPECT_EQ(signature->arguments[2 + index].encoding, shape.argumentTypes[index]) << "argument " << index;
  }
}

TEST(FrameworkShape, TheEnginesMessengerOperationsHaveTheShapeAnObserverWraps) {
  // Sends return nothing; handler installations return a 64-bit connection; replies and handlers
  // are blocks; channel names, messages and task queues are objects.
  const Shape shapes[] = {
      {engineClass(), "sendOnChannel:message:", "v", {"@", "@"}, 0},
      {engineClass(), "sendOnChannel:message:binaryReply:", "v", {"@", "@", "@?"}, 0},
      {engineClass(), "setMessageHandlerOnChannel:binaryMessageHandler:", "ql", {"@", "@?"}, 8},
      {engineClass(), "setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", "ql", {"@", "@?", "@"}, 8},
  };
  for (const Shape& shape : shapes) expectShape(shape);
}

TEST(FrameworkShape, ChannelsAndMethodCallsAnswerTheInterceptedSelectors) {
  const Shape shapes[] = {
      {methodChannelClass(), "initWithName:binaryMessenger:codec:", "@", {"@", "@", "@"}, 8},
      {methodChannelClass(), "initWithName:binaryMessenger:codec:taskQueue:", "@", {"@", "@", "@", "@"}, 8},
      {methodChannelClass(), "setMethodCallHandler:", "v", {"@?"}, 0},
      {methodChannelClass(), "invokeMethod:arguments:", "v", {"@", "@"}, 0},
      {methodChannelClass(), "invokeMethod:arguments:result:", "v", {"@", "@", "@?"}, 0},
      {basicMessageChannelClass(), "initWithName:binaryMessenger:codec:", "@", {"@", "@", "@"}, 8},
      {basicMessageChannelClass(), "initWithName:binaryMessenger:codec:taskQueue:", "@", {"@", "@", "@", "@"}, 8},
      {basicMessageChannelClass(), "setMessageHandler:", "v", {"@?"}, 0},
      {basicMessageChannelClass(), "sendMessage:", "v", {"@"}, 0},
      {basicMessageChannelClass(), "sendMessage:reply:", "v", {"@", "@?"}, 0},
      {methodCallClass(), "method", "@", {}, 8},
      {methodCallClass(), "arguments", "@", {}, 8},
  };
  for (const Shape& shape : shapes) expectShape(shape);
}

}  // namespace
}  // namespace orn::flutter
