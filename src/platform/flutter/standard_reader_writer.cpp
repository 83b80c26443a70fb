/*
 * Registers the runtime class whose two methods wrap a data object in a standard writer or reader,
 * and lets C++ callers use that class or a subclass of it. writerFor and readerFor send the
 * selector instead of calling the functions here, so an override in a subclass decides which
 * object serves a message. The answer is checked by dynamic_cast and then retained for the caller.
 */
#include "platform/flutter/standard_reader_writer.h"

#include <string>

#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;
using runtime::SEL;

[[noreturn]] void throwWrongArgument(Object* self, SEL cmd, const char* expected) {
  throw runtime::Exception(runtime::kInvalidArgumentException, "-[" + std::string(runtime::className(self)) + " " +
                                                                   std::string(cmd->name()) +
                                                                   "]: the argument is not " + expected);
}

// Needs mutable data because the writer appends to it; null fails the cast too and raises.
Object* writerWithData(Object* self, SEL cmd, Object* data) {
  auto* buffer = dynamic_cast<foundation::MutableData*>(data);
  if (buffer == nullptr) throwWrongArgument(self, cmd, "NSMutableData");
  return runtime::autoreleased(StandardWriter::create(standardWriterClass(), runtime::retainAs(buffer)));
}

Object* readerWithData(Object* self, SEL cmd, Object* data) {
  auto* bytes = foundation::valueAs<foundation::Data>(data);
  if (bytes == nullptr) throwWrongArgument(self, cmd, "NSData");
  return runtime::autoreleased(
      StandardReader::create(standardReaderClass(), std::shared_ptr<const foundation::Data>(runtime::retainAs(bytes))));
}

template <class Made>
std::shared_ptr<Made> madeFor(Object* readerWriter, const char* selector, Object* data, const char* what) {
  // A null readerWriter falls back to the shared standard instance.
  Object* made = runtime::send<Object*(Object*)>(readerWriter ? readerWriter : standardReaderWriter(),
                                                 runtime::sel(selector), data);
  auto* typed = dynamic_cast<Made*>(made);
  if (typed == nullptr) {
    throw runtime::Exception(runtime::kInvalidArgumentException,
                             std::string(selector) + " answered " + std::string(runtime::className(made)) +
                                 ", not a " + what);
  }
  // The standard methods answer autoreleased objects, so this reference is what keeps the result
  // alive once the pool drains.
  return runtime::retainAs(typed);
}

}  // namespace

runtime::Class* standardReaderWriterClass() {
  // The static's initializer runs once, even when several threads make the first call together.
  static runtime::Class* cls = [] {
    runtime::Class* registered = runtime::lookUpOrRegisterClass("FlutterStandardReaderWriter", runtime::rootClass(),
                                                                runtime::platformImagePath());
    // The encoding reads: returns an object, 24 bytes of arguments, with self at 0, the selector
    // at 8 and the data at 16.
    registered->addMethod("writerWithData:", &writerWithData, "@24@0:8@16");
    registered->addMethod("readerWithData:", &readerWithData, "@24@0:8@16");
    return registered;
  }();
  return cls;
}

runtime::Object* standardReaderWriter() {
  // The static owns the reference, so callers get a plain pointer they need not release.
  static const runtime::Id instance = runtime::make<Object>(standardReaderWriterClass());
  return instance.get();
}

namespace detail {

std::shared_ptr<StandardWriter> writerFor(Object* readerWriter, const std::shared_ptr<foundation::MutableData>& data) {
  return madeFor<StandardWriter>(readerWriter, "writerWithData:", data.get(), "FlutterStandardWriter");
}

std::shared_ptr<StandardReader> readerFor(Object* readerWriter, const std::shared_ptr<foundation::Data>& data) {
  return madeFor<StandardReader>(readerWriter, "readerWithData:", data.get(), "FlutterStandardReader");
}

}  // namespace detail

}  // namespace orn::flutter
