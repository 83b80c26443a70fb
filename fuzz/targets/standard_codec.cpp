// The standard message codec's reader over any bytes, with the standard reader/writer or with one
// that adds custom types from 128 up, as generated channel code does: type 129 carries a value
// inside (read with readValue), type 130 a blob written with the byte-level methods. The first
// input byte chooses the reader/writer (odd: the custom one), the rest is the message.
//
// Malformed messages raise the runtime's exception; nothing else may escape. A message that
// decodes is re-encoded, and that encoding decodes and re-encodes to the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/runtime/runtime.h"

namespace {

using orn::flutter::StandardReader;
using orn::flutter::StandardWriter;
using orn::runtime::Class;
using orn::runtime::Id;
using orn::runtime::Object;
using orn::runtime::SEL;
using orn::runtime::sel;
using orn::runtime::send;

constexpr std::uint8_t kWrappedType = 129;
constexpr std::uint8_t kBlobType = 130;
constexpr std::size_t kLargestPiece = 4096;

struct CustomClasses {
  Class* wrapped;
  Class* blob;
  Class* writer;
  Class* reader;
  Class* readerWriter;
};
const CustomClasses& customClasses();

// A host value that travels as one value inside its type byte.
class Wrapped final : public Object {
 public:
  Wrapped(Class* cls, Id inner) : Object(cls), inner(std::move(inner)) {}
  const Id inner;
};

// A host value written byte by byte: its size, its bytes, padding to eight, an 8-byte identifier.
class Blob final : public Object {
 public:
  Blob(Class* cls, std::vector<std::byte> bytes, std::uint64_t identifier)
      : Object(cls), bytes(std::move(bytes)), identifier(identifier) {}
  const std::vector<std::byte> bytes;
  const std::uint64_t identifier;
};

void customWriteValue(Object* self, SEL cmd, Object* value) {
  if (const auto* wrapped = dynamic_cast<const Wrapped*>(value)) {
    send<void(std::uint8_t)>(self, sel("writeByte:"), kWrappedType);
    send<void(Object*)>(self, sel("writeValue:"), wrapped->inner.get());
  } else if (const auto* blob = dynamic_cast<const Blob*>(value)) {
    send<void(std::uint8_t)>(self, sel("writeByte:"), kBlobType);
    send<void(std::uint32_t)>(self, sel("writeSize:"), static_cast<std::uint32_t>(blob->bytes.size()));
    send<void(const void*, std::uint64_t)>(self, sel("writeBytes:length:"), blob->bytes.data(),
                                           std::uint64_t{blob->bytes.size()});
    send<void(std::uint8_t)>(self, sel("writeAlignment:"), std::uint8_t{8});
    send<void(const void*, std::uint64_t)>(self, sel("writeBytes:length:"), &blob->identifier, std::uint64_t{8});
  } else {
    orn::runtime::callImp<void(Object*)>(orn::flutter::standardWriterClass()->lookup(cmd), self, cmd, value);
  }
}

Object* customReadValueOfType(Object* self, SEL cmd, std::uint8_t type) {
  if (type == kWrappedType) {
    Id inner = orn::runtime::retain(send<Object*()>(self, sel("readValue")));
    return orn::runtime::autoreleased(orn::runtime::make<Wrapped>(customClasses().wrapped, std::move(inner)));
  }
  if (type == kBlobType) {
    const std::size_t size = send<std::uint32_t()>(self, sel("readSize"));
    // In pieces, so that a size beyond the message's end raises before much is allocated.
    std::vector<std::byte> bytes;
    while (bytes.size() < size) {
      const std::size_t piece = std::min(size - bytes.size(), kLargestPiece);
      bytes.resize(bytes.size() + piece);
      send<void(void*, std::uint64_t)>(self, sel("readBytes:length:"), bytes.data() + bytes.size() - piece,
                                       std::uint64_t{piece});
    }
    send<void(std::uint8_t)>(self, sel("readAlignment:"), std::uint8_t{8});
    std::uint64_t identifier = 0;
    send<void(void*, std::uint64_t)>(self, sel("readBytes:length:"), &identifier, std::uint64_t{8});
    return orn::runtime::autoreleased(orn::runtime::make<Blob>(customClasses().blob, std::move(bytes), identifier));
  }
  return orn::runtime::callImp<Object*(std::uint8_t)>(orn::flutter::standardReaderClass()->lookup(cmd), self, cmd, type);
}

Object* customWriterWithData(Object*, SEL, Object* buffer) {
  auto* data = dynamic_cast<orn::foundation::MutableData*>(buffer);
  return orn::runtime::autoreleased(StandardWriter::create(customClasses().writer, orn::runtime::retainAs(data)));
}

Object* customReaderWithData(Object*, SEL, Object* message) {
  auto* data = orn::foundation::valueAs<orn::foundation::Data>(message);
  return orn::runtime::autoreleased(StandardReader::create(customClasses().reader, orn::runtime::retainAs(data)));
}

const CustomClasses& customClasses() {
  static const CustomClasses classes = [] {
    const char* image = "/fuzz/Runner.app/Runner";
    CustomClasses made{
        orn::runtime::registerClass("FuzzCodecWrapped", orn::runtime::rootClass(), image),
        orn::runtime::registerClass("FuzzCodecBlob", orn::runtime::rootClass(), image),
        orn::runtime::registerClass("FuzzCodecWriter", orn::flutter::standardWriterClass(), image),
        orn::runtime::registerClass("FuzzCodecReader", orn::flutter::standardReaderClass(), image),
        orn::runtime::registerClass("FuzzCodecReaderWriter", orn::flutter::standardReaderWriterClass(), image),
    };
    made.writer->addMethod("writeValue:", &customWriteValue, "v24@0:8@16");
    made.reader->addMethod("readValueOfType:", &customReadValueOfType, "@20@0:8C16");
    made.readerWriter->addMethod("writerWithData:", &customWriterWithData, "@24@0:8@16");
    made.readerWriter->addMethod("readerWithData:", &customReaderWithData, "@24@0:8@16");
    return made;
  }();
  return classes;
}

Object* customReaderWriter() {
  static const Id readerWriter = orn::runtime::make<Object>(customClasses().readerWriter);
  return readerWriter.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Object* readerWriter = (data[0] & 1) != 0 ? customReaderWriter() : nullptr;
  const std::span message(reinterpret_cast<const std::byte*>(data) + 1, size - 1);

  orn::runtime::AutoreleaseScope scope;
  Id decoded;
  try {
    decoded = orn::flutter::decodeStandardMessage(message, readerWriter);
  } catch (const orn::runtime::Exception&) {
    return 0;  // malformed: refused as the codec promises
  }
  const orn::flutter::Bytes encoded = orn::flutter::encodeStandardMessage(decoded.get(), readerWriter);
  const Id again = orn::flutter::decodeStandardMessage(encoded, readerWriter);
  orn::fuzz::require(orn::flutter::encodeStandardMessage(again.get(), readerWriter) == encoded,
                     "a decoded message re-encodes to bytes that round-trip unchanged");
  return 0;
}
