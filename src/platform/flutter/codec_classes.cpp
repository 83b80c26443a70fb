#include "platform/flutter/codec_classes.h"

#include <string>

#include "platform/flutter/method_codec.h"
#include "platform/flutter/standard_codec.h"
#include "platform/foundation/data.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

[[noreturn]] void throwWrongArgument(Object* self, SEL cmd, const char* expected) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "-[" + std::string(runtime::className(self)) + " " +
                                                                   std::string(cmd->name()) +
                                                                   "]: the argument is not " + expected);
}

std::span<const std::byte> bytesOf(Object* self, SEL cmd, Object* data) {
  const auto* bytes = foundation::valueAs<foundation::Data>(data);
  if (bytes == nullptr) throwWrongArgument(self, cmd, "NSData");
  return bytes->bytes();
}

Object* autoreleasedData(Bytes bytes) {
  return runtime::autoreleased(runtime::make<foundation::Data>(std::move(bytes)));
}

Object* encode(Object*, SEL, Object* message) {
  if (message == nullptr) return nullptr;
  return autoreleasedData(encodeStandardMessage(message));
}

Object* decode(Object* self, SEL cmd, Object* message) {
  if (message == nullptr) return nullptr;
  const std::span<const std::byte> bytes = bytesOf(self, cmd, message);
  if (bytes.empty()) return nullptr;
  return runtime::autorelease(decodeStandardMessage(bytes));
}

Object* encodeMethodCallMethod(Object* self, SEL cmd, Object* call) {
  const auto* typed = dynamic_cast<const MethodCall*>(call);
  if (typed == nullptr) throwWrongArgument(self, cmd, "FlutterMethodCall");
  return autoreleasedData(encodeMethodCall(*typed));
}

Object* decodeMethodCallMethod(Object* self, SEL cmd, Object* message) {
  return runtime::autoreleased(decodeMethodCall(bytesOf(self, cmd, message)));
}

Object* encodeSuccessEnvelopeMethod(Object*, SEL, Object* result) {
  return autoreleasedData(encodeSuccessEnvelope(result));
}

Object* encodeErrorEnvelopeMethod(Object* self, SEL cmd, Object* error) {
  const auto* typed = dynamic_cast<const Error*>(error);
  if (typed == nullptr) throwWrongArgument(self, cmd, "FlutterError");
  return autoreleasedData(encodeErrorEnvelope(*typed));
}

Object* decodeEnvelopeMethod(Object* self, SEL cmd, Object* envelope) {
  return runtime::autorelease(decodeEnvelope(bytesOf(self, cmd, envelope)));
}

Object* sharedMessageCodec(Object*, SEL) { return standardMessageCodec(); }
Object* sharedMethodCodec(Object*, SEL) { return standardMethodCodec(); }

}  // namespace

runtime::Class* standardMessageCodecClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("FlutterStandardMessageCodec", runtime::rootClass(),
                                                                runtime::platformImagePath());
    registered->metaclass()->addMethod("sharedInstance", &sharedMessageCodec, "@16@0:8");
    registered->addMethod("encode:", &encode, "@24@0:8@16");
    registered->addMethod("decode:", &decode, "@24@0:8@16");
    return registered;
  }();
  return cls;
}

runtime::Class* standardMethodCodecClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("FlutterStandardMethodCodec", runtime::rootClass(),
                                                                runtime::platformImagePath());
    registered->metaclass()->addMethod("sharedInstance", &sharedMethodCodec, "@16@0:8");
    registered->addMethod("encodeMethodCall:", &encodeMethodCallMethod, "@24@0:8@16");
    registered->addMethod("decodeMethodCall:", &decodeMethodCallMethod, "@24@0:8@16");
    registered->addMethod("encodeSuccessEnvelope:", &encodeSuccessEnvelopeMethod, "@24@0:8@16");
    registered->addMethod("encodeErrorEnvelope:", &encodeErrorEnvelopeMethod, "@24@0:8@16");
    registered->addMethod("decodeEnvelope:", &decodeEnvelopeMethod, "@24@0:8@16");
    return registered;
  }();
  return cls;
}

runtime::Object* standardMessageCodec() {
  static const runtime::Id instance = runtime::make<Object>(standardMessageCodecClass());
  return instance.get();
}

runtime::Object* standardMethodCodec() {
  static const runtime::Id instance = runtime::make<Object>(standardMethodCodecClass());
  return instance.get();
}

}  // namespace orn::flutter
