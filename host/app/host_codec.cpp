/*
 * Extends Flutter's standard codec so that host models can travel through it. Subclasses of the
 * standard writer and reader override one method each: models are handled here, and other values
 * go on to the superclass. A reader/writer subclass creates those two, and the message and method
 * codecs are built around it. Writer and reader both depend on the order of hostModelClassNames(),
 * because a model's position there becomes its type byte.
 */
#include "app/host_codec.h"

#include <cstdint>
#include <string>

#include "app/host_models.h"
#include "app/runner_classes.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/standard_reader.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/flutter/standard_writer.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/string.h"
#include "platform/runtime/runtime.h"

namespace orn::host {
namespace {

using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;

// With one byte for the type, the indexes 0 to 127 fit above this value.
constexpr std::uint8_t kFirstModelType = 128;

struct CodecClasses {
  runtime::Class* writer;
  runtime::Class* reader;
  runtime::Class* readerWriter;
};
// Declared ahead because the functions below call it, while its definition needs their addresses.
const CodecClasses& codecClasses();

void writeValue(Object* self, SEL cmd, Object* value) {
  const auto* model = dynamic_cast<const HostModel*>(value);
  if (model == nullptr) {
    runtime::callImp<void(Object*)>(flutter::standardWriterClass()->lookup(cmd), self, cmd, value);
    return;
  }
  const auto names = hostModelClassNames();
  const std::string_view className = runtime::className(value);
  // The class has to be in the list, as its position is what the reader looks up. The third name
  // has index 2 and is written as byte 130.
  std::size_t index = 0;
  while (index < names.size() && names[index] != className) ++index;
  std::vector<foundation::Dictionary::Entry> fields;
  for (const auto& [name, field] : model->fields()) fields.emplace_back(runtime::make<foundation::String>(name), field);
  send<void(std::uint8_t)>(self, sel("writeByte:"), static_cast<std::uint8_t>(kFirstModelType + index));
  runtime::Id map = runtime::make<foundation::Dictionary>(std::move(fields));
  // Sent to self rather than to the superclass. The map is not a HostModel, so this second call
  // takes the standard path above.
  send<void(Object*)>(self, sel("writeValue:"), map.get());
}

Object* readValueOfType(Object* self, SEL cmd, std::uint8_t type) {
  const auto names = hostModelClassNames();
  // For a type below 128 the subtraction wraps to a huge value, which is why the type itself is
  // tested as well. Byte 130 gives index 2, the third model class.
  const std::size_t index = type - std::size_t{kFirstModelType};
  if (type < kFirstModelType || index >= names.size()) {
    return runtime::callImp<Object*(std::uint8_t)>(flutter::standardReaderClass()->lookup(cmd), self, cmd, type);
  }
  // Reads the map that writeValue() puts straight after the type byte; the two must keep the same
  // order.
  const auto* map = foundation::valueAs<foundation::Dictionary>(send<Object*()>(self, sel("readValue")));
  if (map == nullptr) throw runtime::Exception(runtime::kInvalidArgumentException, "a host model is a map of fields");
  HostModel::Fields fields;
  for (const auto& [key, value] : map->entries()) {
    // Entries whose key is not a string are left out of the model.
    if (const auto* name = foundation::valueAs<foundation::String>(key.get())) fields.emplace(name->utf8(), value);
  }
  return runtime::autoreleased(makeHostModel(names[index], std::move(fields)));
}

Object* writerWithData(Object*, SEL, Object* buffer) {
  auto* data = dynamic_cast<foundation::MutableData*>(buffer);
  // Created with the host's writer class, so that writeValue: finds the override.
  return runtime::autoreleased(flutter::StandardWriter::create(codecClasses().writer, runtime::retainAs(data)));
}

Object* readerWithData(Object*, SEL, Object* message) {
  auto* data = foundation::valueAs<foundation::Data>(message);
  return runtime::autoreleased(flutter::StandardReader::create(codecClasses().reader, runtime::retainAs(data)));
}

const CodecClasses& codecClasses() {
  // A static local is initialised once, even with several threads calling, so the classes are
  // registered a single time. The initialiser takes the functions' addresses without calling them,
  // so it does not re-enter itself.
  static const CodecClasses classes = [] {
    const std::string& image = hostImagePath();
    CodecClasses made{
        runtime::registerClass("HalvoraPigeonCodecWriter", flutter::standardWriterClass(), image),
        runtime::registerClass("HalvoraPigeonCodecReader", flutter::standardReaderClass(), image),
        runtime::registerClass("HalvoraPigeonCodecReaderWriter", flutter::standardReaderWriterClass(), image),
    };
    made.writer->addMethod("writeValue:", &writeValue, "v24@0:8@16");
    made.reader->addMethod("readValueOfType:", &readValueOfType, "@20@0:8C16");
    made.readerWriter->addMethod("writerWithData:", &writerWithData, "@24@0:8@16");
    made.readerWriter->addMethod("readerWithData:", &readerWithData, "@24@0:8@16");
    return made;
  }();
  return classes;
}

runtime::Id codecMadeBy(runtime::Class* codecClass) {
  runtime::AutoreleaseScope scope;
  runtime::Id readerWriter = runtime::make<Object>(codecClasses().readerWriter);
  // Retained before the scope ends, so the codec outlives the autorelease pool it was made in.
  return runtime::retain(send<Object*(Object*)>(codecClass, sel("codecWithReaderWriter:"), readerWriter.get()));
}

}  // namespace

Object* hostMessageCodec() {
  static const runtime::Id codec = codecMadeBy(flutter::standardMessageCodecClass());
  return codec.get();
}

Object* hostMethodCodec() {
  static const runtime::Id codec = codecMadeBy(flutter::standardMethodCodecClass());
  return codec.get();
}

}  // namespace orn::host
