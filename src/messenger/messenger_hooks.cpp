// The binary messenger's four operations: each messenger class is examined once per operation, and
// an operation of exactly the expected shape is replaced by one that reports the crossing to the
// boundary traffic and then calls the implementation it replaced, with replies and handlers wrapped.

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "common/never_destroyed.h"
#include "messenger/messenger.h"
#include "messenger/observed_crossing.h"
#include "messenger/wire_wrappers.h"
#include "pipeline/pipeline.h"
#include "pipeline/wire_observation.h"
#include "platform/runtime/runtime.h"

using nlohmann::ordered_json;
using orn::runtime::IMP;
using orn::runtime::Object;
using orn::runtime::SEL;

namespace {

constexpr std::size_t kMaximumCoverageKeys = 32;

struct Operation {
  const char* selector;
  std::size_t arguments;  // receiver and selector included
  const char* returnCodes;
  int blockArgument;  // index among all arguments; -1 for none
};

constexpr std::array<Operation, 4> kOperations = {{
    {"sendOnChannel:message:", 4, "v", -1},
    {"sendOnChannel:message:binaryReply:", 5, "v", 4},
    {"setMessageHandlerOnChannel:binaryMessageHandler:", 4, "ql", 3},
    {"setMessageHandlerOnChannel:binaryMessageHandler:taskQueue:", 5, "ql", 3},
}};

struct MessengerState {
  std::recursive_mutex lock;
  ordered_json coverage = ordered_json::object();
};

// Lives for the process: host threads create channels, and so examine messengers, while it exits.
MessengerState& messengerState() {
  static orn::NeverDestroyed<MessengerState> state;
  return *state;
}

bool hasExpectedShape(const orn::runtime::Method* method, const Operation& operation) {
  if (method == nullptr) return false;
  const auto signature = orn::runtime::parseMethodSignature(method->types());
  if (!signature || signature->numberOfArguments() != operation.arguments) return false;
  const char returnCode = signature->returnType.code();
  if (returnCode == '\0' || std::string_view(operation.returnCodes).find(returnCode) == std::string_view::npos) return false;
  for (std::size_t index = 2; index < operation.arguments; ++index) {
    const std::string& encoding = signature->arguments[index].encoding;
    if (!encoding.starts_with('@')) return false;
    if (static_cast<int>(index) == operation.blockArgument && encoding != "@?") return false;
  }
  return operation.returnCodes[0] == 'v' || signature->methodReturnLength() == 8;
}

// The observing implementation of operation `index`, calling `*saved` once. Inside a crossing
// that an enclosing observing operation already observes, it only passes the call on. A send while
// no measurement runs is passed on unmarked: there is nothing to record (an unwrapped reply is what
// a wire reply outside a run would be), and a crossing inside it that a run started meanwhile
// observes is still counted once.
orn::runtime::ClosureImplementation observingImplementation(std::size_t index, std::shared_ptr<IMP> saved) {
  using orn::runtime::callImp;
  using orn::runtime::ClosureImplementation;
  using orn::messenger::channelText;
  using orn::messenger::ObservedCrossing;
  using orn::messenger::wrapWireHandler;
  using orn::messenger::wrapWireReply;
  switch (index) {
    case 0:
      return ClosureImplementation::make<void(Object*, Object*)>([saved](Object* self, SEL cmd, Object* channel, Object* message) {
        if (!orn::pipeline::wireObservationOpen()) {
          callImp<void(Object*, Object*)>(*saved, self, cmd, channel, message);
          return;
        }
        const ObservedCrossing crossing;
        if (crossing.outermost()) ORNObserveWire(channelText(channel), "wire-out", message);
        callImp<void(Object*, Object*)>(*saved, self, cmd, channel, message);
      });
    case 1:
      return ClosureImplementation::make<void(Object*, Object*, Object*)>(
          [saved](Object* self, SEL cmd, Object* channel, Object* message, Object* reply) {
            if (!orn::pipeline::wireObservationOpen()) {
              callImp<void(Object*, Object*, Object*)>(*saved, self, cmd, channel, message, reply);
              return;
            }
            const ObservedCrossing crossing;
            if (!crossing.outermost()) {
              callImp<void(Object*, Object*, Object*)>(*saved, self, cmd, channel, message, reply);
              return;
            }
            ORNObserveWire(channelText(channel), "wire-out", message);
            const orn::runtime::Id wrapped = wrapWireReply(channelText(channel), "wire-out-reply", reply);
            callImp<void(Object*, Object*, Object*)>(*saved, self, cmd, channel, message, wrapped.get());
          });
    case 2:
      return ClosureImplementation::make<long long(Object*, Object*)>([saved](Object* self, SEL cmd, Object* channel, Object* handler) {
        const ObservedCrossing crossing;
        if (!crossing.outermost()) return callImp<long long(Object*, Object*)>(*saved, self, cmd, channel, handler);
        const orn::runtime::Id wrapped = wrapWireHandler(channelText(channel), handler);
        return callImp<long long(Object*, Object*)>(*saved, self, cmd, channel, wrapped.get());
      });
    default:
      return ClosureImplementation::make<long long(Object*, Object*, Object*)>(
          [saved](Object* self, SEL cmd, Object* channel, Object* handler, Object* queue) {
            const ObservedCrossing crossing;
            if (!crossing.outermost()) {
              return callImp<long long(Object*, Object*, Object*)>(*saved, self, cmd, channel, handler, queue);
            }
            const orn::runtime::Id wrapped = wrapWireHandler(channelText(channel), handler);
            return callImp<long long(Object*, Object*, Object*)>(*saved, self, cmd, channel, wrapped.get(), queue);
          });
  }
}

// Replaces the operation on the class itself (adding the inherited implementation to it first), so
// that the replaced implementation is the one in force for this class.
bool install(orn::runtime::Class* cls, SEL selector, const orn::runtime::Method& method, std::size_t index) {
  if (cls->ownMethod(selector) == nullptr) cls->addMethod(selector, method.implementation(), method.types());
  auto saved = std::make_shared<IMP>();
  orn::runtime::ClosureImplementation replacement = observingImplementation(index, saved);
  if (!replacement || !orn::runtime::hookMessage(cls, selector, replacement.get(), saved.get())) return false;
  replacement.release();  // an installed operation stays for the life of the process
  return true;
}

}  // namespace

void ORNTrackMessenger(Object* messenger) {
  if (messenger == nullptr) return;
  MessengerState& state = messengerState();
  std::lock_guard lock(state.lock);
  orn::runtime::Class* cls = messenger->isa();
  const std::string className(orn::runtime::className(messenger));
  for (std::size_t index = 0; index < kOperations.size(); ++index) {
    const Operation& operation = kOperations[index];
    const std::string key = className + "/" + operation.selector;
    if (state.coverage.contains(key) || state.coverage.size() >= kMaximumCoverageKeys) continue;
    const SEL selector = orn::runtime::sel(operation.selector);
    const orn::runtime::Method* method = cls->findMethod(selector);
    const bool installed = hasExpectedShape(method, operation) && install(cls, selector, *method, index);
    state.coverage[key] = {{"class", className},
                           {"selector", operation.selector},
                           {"status", installed ? "installed" : "missing-or-unsupported-ABI"}};
  }
}

ordered_json ORNMessengerCoverage() {
  MessengerState& state = messengerState();
  std::lock_guard lock(state.lock);
  return state.coverage;
}
