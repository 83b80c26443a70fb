// The guarded model reader over host objects built from the input (object_graph.h): pool classes
// named like models or like classes that must stay unread, whose getters are declared with any
// return type and return anything or raise. Read on the main thread, as the probe reads models.
//
// The read result must tell the truth about each getter: a getter is called only when its return
// type is readable, a value is kept only for a getter read, as the getter returned it, and the
// runtime's exception becomes "getter-threw". Another exception passes through, as documented.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "model/model.h"
#include "object_graph.h"
#include "platform/dispatch/main_queue.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/json/serialize.h"
#include "platform/runtime/autorelease.h"

namespace {

using orn::fuzz::GetterOutcome;
using orn::fuzz::RandomModel;
using orn::fuzz::require;

std::string statusOf(const nlohmann::ordered_json& fieldReads, std::string_view getter) {
  const auto found = fieldReads.find(getter);
  return found == fieldReads.end() ? std::string() : found->at("status").get<std::string>();
}

void checkReadValue(const RandomModel& model, std::size_t index, orn::runtime::Object* value) {
  const orn::fuzz::GetterReply& reply = model.reply(index);
  const std::string_view returnType = model.shape(index)->returnType;
  if (returnType.starts_with('@')) {
    require(value == reply.object.get(), "an object getter's value is the object it returned");
    return;
  }
  const auto* number = orn::foundation::valueAs<orn::foundation::Number>(value);
  require(number != nullptr && number->typeCode() == returnType.front(), "a scalar getter's value keeps its type code");
  if (returnType == "B") require(number->boolValue() == ((reply.bits[0] & 1) != 0), "a boolean getter's value");
}

void checkModelRead(const RandomModel& model, const ORNModelRead& read) {
  const auto& fieldReads = read.record.at("fieldReads");
  require(!read.record.contains("readStatus"), "a model read on the main thread has no read status");
  require(read.record.at("descriptionInvoked") == false, "no description is ever asked for");
  for (std::size_t index = 0; index < kModelGetterNames.size(); ++index) {
    const std::string_view getter = kModelGetterNames[index];
    const std::string status = statusOf(fieldReads, getter);
    orn::runtime::Object* value = read.fields->objectForKey(getter);
    const orn::fuzz::GetterShape* shape = model.shape(index);
    if (status.empty()) {
      require(fieldReads.contains("remainingFields"), "a getter is skipped only when the budget ended");
      continue;
    }
    require((value != nullptr) == (status == "read"), "a value is kept exactly for a getter read");
    if (shape == nullptr) {
      require(status == "getter-missing", "a missing getter is told as missing");
    } else if (!shape->readable) {
      // A malformed encoding cannot be examined: building its signature raises.
      require(status == (shape->returnType.empty() ? "getter-threw" : "unsupported-getter-ABI"),
              "a getter that cannot be received is not called");
    } else if (model.reply(index).outcome == GetterOutcome::RaisesRuntimeException) {
      require(status == "getter-threw", "a getter that raised the runtime's exception is told as thrown");
    } else {
      require(status == "read" || (status == "nil" && shape->returnType.starts_with('@')),
              "a readable getter that returned is read");
      require(fieldReads.at(getter).at("encoding") == shape->returnType, "a read tells its return type");
      if (value != nullptr) checkReadValue(model, index, value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require(orn::dispatch::isMainThread(), "the fuzzer runs on the main thread");
  // As around each task of the main run loop, where the probe reads models.
  const orn::runtime::AutoreleaseScope scope;
  orn::fuzz::InputBytes input({data, size});
  orn::fuzz::ObjectGraph graph(input);
  const orn::runtime::Id object = graph.model();

  ORNModelRead read;
  try {
    read = ORNReadModel(object.get());
  } catch (const orn::fuzz::HostFailure&) {
    return 0;  // not the runtime's exception: it passes through
  }
  // The record always serialises, whatever the class names and getters held.
  const std::string text = orn::json::dumpCompact(read.record);
  require(!text.empty(), "a read record serialises");
  if (!ORNIsModel(object.get())) {
    require(read.record.at("readStatus") == "model-class-not-allowlisted" && read.fields == nullptr,
            "an object that is not a model is only summarised");
    return 0;
  }
  checkModelRead(*static_cast<const RandomModel*>(object.get()), read);
  return 0;
}
