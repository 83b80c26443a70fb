/*
 * Exposes the standard codecs as runtime classes whose methods unpack and check their arguments,
 * then hand the work to the encode and decode functions. A message goes to one Codec object, which
 * supplies its reader/writer; that object is passed along with the value or the bytes. Both
 * runtime classes are built on the same C++ type and differ in the methods registered for them.
 * Results come back autoreleased, so a caller that keeps one past its autorelease scope must
 * retain it.
 */
#include "platform/flutter/codec_classes.h"

#include <string>

#include "platform/flutter/method_codec.h"
#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/foundation/data.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

// A message or method codec and the reader/writer it writes and reads messages with.
class Codec final : public Object {
 public:
  Codec(runtime::Class* cls, runtime::Id readerWriter) noexcept : Object(cls), readerWriter_(std::move(readerWriter)) {}

  Object* readerWriter() const noexcept { return readerWriter_.get(); }

 private:
  // Null in the shared instances, which stands for the standard reader/writer; const, so a codec
  // cannot change format between encoding a call and decoding its envelope.
  const runtime::Id readerWriter_;
};

[[noreturn]] void throwWrongArgument(Object* self, SEL cmd, const char* expected) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "-[" + std::string(runtime::className(self)) + " " +
                                                                   std::string(cmd->name()) +
                                                                   "]: the argument is not " + expected);
}

// The cast is the receiver check: an object that is not a Codec raises as if it lacked the method.
// A null return is a valid answer, meaning the standard reader/writer, so callers pass it on
// untested.
Object* readerWriterOf(Object* self, SEL cmd) {
  const auto* codec = dynamic_cast<const Codec*>(self);
  if (codec == nullptr) runtime::throwUnrecognizedSelector(self, cmd);
  return codec->readerWriter();
}

// The span borrows the data object's storage, so the data must stay alive until decoding is done.
std::span<const std::byte> bytesOf(Object* self, SEL cmd, Object* data) {
  const auto* bytes = foundation::valueAs<foundation::Data>(data);
  if (bytes == nullptr) throwWrongArgument(self, cmd, "NSData");
  return bytes->bytes();
}

Object* autoreleasedData(Bytes bytes) {
  return runtime::autoreleased(runtime::make<foundation::Data>(std::move(bytes)));
}

// Serves both codec classes. As a class method its receiver is the class itself, which makes the
// cast to Class valid and gives the new codec the class the message was sent to.
Object* codecWithReaderWriter(Object* cls, SEL cmd, Object* readerWriter) {
  if (!runtime::isKindOfClass(readerWriter, standardReaderWriterClass())) {
    throwWrongArgument(cls, cmd, "a FlutterStandardReaderWriter");
  }
  // The codec holds its own reference to the reader/writer, so the caller may release theirs.
  return runtime::autoreleased(runtime::make<Codec>(static_cast<runtime::Class*>(cls), runtime::retain(readerWriter)));
}

Object* encode(Object* self, SEL cmd, Object* message) {
  // Looked up before the null test, so a receiver of the wrong kind raises even when the message
  // is null.
  Object* readerWriter = readerWriterOf(self, cmd);
  if (message == nullptr) return nullptr;
  return autoreleasedData(encodeStandardMessage(message, readerWriter));
}

Object* decode(Object* self, SEL cmd, Object* message) {
  Object* readerWriter = readerWriterOf(self, cmd);
  if (message == nullptr) return nullptr;
  const std::span<const std::byte> bytes = bytesOf(self, cmd, message);
  // Empty data counts as no message and gives null without reaching the decoder, which gets at
  // least one byte from here.
  if (bytes.empty()) return nullptr;
  return runtime::autorelease(decodeStandardMessage(bytes, readerWriter));
}

// A null call fails the cast too, so it raises instead of giving null as encode does.
Object* encodeMethodCallMethod(Object* self, SEL cmd, Object* call) {
  Object* readerWriter = readerWriterOf(self, cmd);
  const auto* typed = dynamic_cast<const MethodCall*>(call);
  if (typed == nullptr) throwWrongArgument(self, cmd, "FlutterMethodCall");
  return autoreleasedData(encodeMethodCall(*typed, readerWriter));
}

// Has no shortcut for empty data, unlike decode: an empty span goes on to decodeMethodCall.
Object* decodeMethodCallMethod(Object* self, SEL cmd, Object* message) {
  Object* readerWriter = readerWriterOf(self, cmd);
  return runtime::autoreleased(decodeMethodCall(bytesOf(self, cmd, message), readerWriter));
}

// A null result still gets an envelope. DartSide depends on this, since it reads a missing
// envelope as "not implemented".
Object* encodeSuccessEnvelopeMethod(Object* self, SEL cmd, Object* result) {
  return autoreleasedData(encodeSuccessEnvelope(result, readerWriterOf(self, cmd)));
}

Object* encodeErrorEnvelopeMethod(Object* self, SEL cmd, Object* error) {
  Object* readerWriter = readerWriterOf(self, cmd);
  const auto* typed = dynamic_cast<const Error*>(error);
  if (typed == nullptr) throwWrongArgument(self, cmd, "FlutterError");
  return autoreleasedData(encodeErrorEnvelope(*typed, readerWriter));
}

Object* decodeEnvelopeMethod(Object* self, SEL cmd, Object* envelope) {
  Object* readerWriter = readerWriterOf(self, cmd);
  return runtime::autorelease(decodeEnvelope(bytesOf(self, cmd, envelope), readerWriter));
}

Object* sharedMessageCodec(Object*, SEL) { return standardMessageCodec(); }
Object* sharedMethodCodec(Object*, SEL) { return standardMethodCodec(); }

}  // namespace

runtime::Class* standardMessageCodecClass() {
  // The static initializer runs once, even with several threads calling. In the type strings,
  // "@24@0:8@16" means an object result and 24 bytes of arguments: the receiver at 0, the selector
  // at 8 and one object at 16.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("FlutterStandardMessageCodec", runtime::rootClass(),
                                                                runtime::platformImagePath());
    registered->metaclass()->addMethod("sharedInstance", &sharedMessageCodec, "@16@0:8");
    registered->metaclass()->addMethod("codecWithReaderWriter:", &codecWithReaderWriter, "@24@0:8@16");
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
    registered->metaclass()->addMethod("codecWithReaderWriter:", &codecWithReaderWriter, "@24@0:8@16");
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
  // Fetching the class here registers it before its first instance exists. The static reference
  // keeps the codec alive, so callers get a plain pointer they need not release.
  static const runtime::Id instance = runtime::make<Codec>(standardMessageCodecClass(), nullptr);
  return instance.get();
}

runtime::Object* standardMethodCodec() {
  static const runtime::Id instance = runtime::make<Codec>(standardMethodCodecClass(), nullptr);
  return instance.get();
}

}  // namespace orn::flutter
