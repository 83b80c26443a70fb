// Custom values through the standard codecs, the way generated channel code adds them: subclasses
// of the reader, the writer and the reader/writer, and codecs made with codecWithReaderWriter:.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codec_values.h"
#include "platform/dispatch/main_queue.h"
#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/dart_side.h"
#include "platform/flutter/engine.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/foundation/array.h"
#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

using runtime::Class;
using runtime::Id;
using runtime::Object;
using runtime::SEL;
using runtime::sel;
using runtime::send;
using testing::bytes;
using testing::list;
using testing::map;
using testing::number;
using testing::text;
using testing::textOf;

// Custom values take type bytes from 128 up, as the lower ones belong to the standard format.
// Writer and reader must use the same byte for the same class.
constexpr std::uint8_t kSpeedLimitType = 129;
constexpr std::uint8_t kIconType = 130;

// A host model that travels as its fields in a list, as generated code sends its classes.
class SpeedLimit final : public Object {
 public:
  SpeedLimit(Class* cls, long long value, std::string unit, bool shown)
      : Object(cls), value(value), unit(std::move(unit)), shown(shown) {}

  // The order is part of the format: pigeonReadValueOfType takes the value from index 0, the unit
  // from 1 and the flag from 2, and refuses a list of another length.
  Id toList() const { return list({number(value), text(unit), foundation::Number::boolean(shown)}); }

  const long long value;
  const std::string unit;
  const bool shown;
};

// A host object written with the byte-level methods: its image bytes, then its identifier aligned
// to eight bytes.
class Icon final : public Object {
 public:
  Icon(Class* cls, std::vector<std::byte> image, std::uint64_t identifier)
      : Object(cls), image(std::move(image)), identifier(identifier) {}

  const std::vector<std::byte> image;
  const std::uint64_t identifier;
};

// The two model classes and the three codec classes. The writer and the reader override one method
// each, and the reader/writer is the factory through which a codec obtains them.
struct PigeonClasses {
  Class* speedLimit;
  Class* icon;
  Class* writer;
  Class* reader;
  Class* readerWriter;
};
// Declared ahead because the methods below need the class pointers, while the definition needs the
// addresses of those methods.
const PigeonClasses& pigeonClasses();

Id speedLimit(long long value, std::string unit, bool shown) {
  return runtime::make<SpeedLimit>(pigeonClasses().speedLimit, value, std::move(unit), shown);
}

Id icon(std::vector<std::byte> image, std::uint64_t identifier) {
  return runtime::make<Icon>(pigeonClasses().icon, std::move(image), identifier);
}

// Overrides writeValue: of the standard writer. It is also reached for elements of standard lists
// and maps, which is what lets custom values appear at any depth.
void pigeonWriteValue(Object* self, SEL cmd, Object* value) {
  if (const auto* limit = dynamic_cast<const SpeedLimit*>(value)) {
    send<void(std::uint8_t)>(self, sel("writeByte:"), kSpeedLimitType);
    // The field list goes back through writeValue: on self, where it falls to the standard branch
    // and gets its own list tag and count.
    send<void(Object*)>(self, sel("writeValue:"), limit->toList().get());
  } else if (const auto* image = dynamic_cast<const Icon*>(value)) {
    send<void(std::uint8_t)>(self, sel("writeByte:"), kIconType);
    // The size goes first because the reader has to know how many image bytes to take.
    send<void(std::uint32_t)>(self, sel("writeSize:"), static_cast<std::uint32_t>(image->image.size()));
    send<void(const void*, std::uint64_t)>(self, sel("writeBytes:length:"), image->image.data(),
                                           std::uint64_t{image->image.size()});
    send<void(std::uint8_t)>(self, sel("writeAlignment:"), std::uint8_t{8});
    // The identifier is copied as it lies in memory, so the expected bytes 8, 7, 6 down to 1 for
    // 0x0102030405060708 assume a little-endian host.
    send<void(const void*, std::uint64_t)>(self, sel("writeBytes:length:"), &image->identifier, std::uint64_t{8});
  } else {
    // Calls the inherited implementation with the original selector. The lookup starts at the
    // standard writer class; starting at the class of self would find this function again and
    // recurse without end.
    runtime::callImp<void(Object*)>(standardWriterClass()->lookup(cmd), self, cmd, value);
  }
}

// Overrides readValueOfType: of the standard reader. The type byte has already been consumed when
// this runs, so reading continues with the content. The object is returned as a raw pointer and is
// therefore autoreleased.
Object* pigeonReadValueOfType(Object* self, SEL cmd, std::uint8_t type) {
  if (type == kSpeedLimitType) {
    // Reads one complete value including its tag, the counterpart of sending writeValue: with the
    // list.
    const auto* fields = foundation::valueAs<foundation::Array>(send<Object*()>(self, sel("readValue")));
    // The count is checked before the elements are indexed; a value that is not a list gives null
    // and raises the same exception.
    if (fields == nullptr || fields->count() != 3) throw runtime::Exception("Test", "a speed limit needs 3 fields");
    const auto* value = foundation::valueAs<foundation::Number>(fields->elements()[0].get());
    const auto* shown = foundation::valueAs<foundation::Number>(fields->elements()[2].get());
    return runtime::autoreleased(runtime::make<SpeedLimit>(pigeonClasses().speedLimit, value->int64Value(),
                                                           textOf(fields->elements()[1].get()), shown->boolValue()));
  }
  if (type == kIconType) {
    // The reads follow the order of the writes: size, image, padding, identifier. Without the
    // alignment step, padding bytes would be taken for the start of the identifier.
    std::vector<std::byte> image(send<std::uint32_t()>(self, sel("readSize")));
    send<void(void*, std::uint64_t)>(self, sel("readBytes:length:"), image.data(), std::uint64_t{image.size()});
    send<void(std::uint8_t)>(self, sel("readAlignment:"), std::uint8_t{8});
    std::uint64_t identifier = 0;
    send<void(void*, std::uint64_t)>(self, sel("readBytes:length:"), &identifier, std::uint64_t{8});
    return runtime::autoreleased(runtime::make<Icon>(pigeonClasses().icon, std::move(image), identifier));
  }
  // Types not added here go to the inherited method, which decodes the standard tags and raises
  // for unknown ones such as 131.
  return runtime::callImp<Object*(std::uint8_t)>(standardReaderClass()->lookup(cmd), self, cmd, type);
}

// The writer is created with the registered subclass, so that writeValue: resolves to the
// override. It shares ownership of the buffer that the caller passes in.
Object* pigeonWriterWithData(Object*, SEL, Object* buffer) {
  auto* mutableData = dynamic_cast<foundation::MutableData*>(buffer);
  return runtime::autoreleased(StandardWriter::create(pigeonClasses().writer, runtime::retainAs(mutableData)));
}

// Reading counterpart of pigeonWriterWithData: same pattern, but plain data is enough because
// nothing is appended to it.
Object* pigeonReaderWithData(Object*, SEL, Object* message) {
  auto* bytesToRead = foundation::valueAs<foundation::Data>(message);
  return runtime::autoreleased(StandardReader::create(pigeonClasses().reader, runtime::retainAs(bytesToRead)));
}

const PigeonClasses& pigeonClasses() {
  // A function-local static, so the classes are registered on first use and once per process.
  // Later calls give the same pointers, whichever test runs first.
  static const PigeonClasses classes = [] {
    const char* image = "/test/Runner.app/Runner";
    PigeonClasses made{
        runtime::registerClass("TestPigeonSpeedLimit", runtime::rootClass(), image),
        runtime::registerClass("TestPigeonIcon", runtime::rootClass(), image),
        runtime::registerClass("TestPigeonCodecWriter", standardWriterClass(), image),
        runtime::registerClass("TestPigeonCodecReader", standardReaderClass(), image),
        runtime::registerClass("TestPigeonCodecReaderWriter", standardReaderWriterClass(), image),
    };
    // The encodings name the return type, the total argument size, then each argument with its
    // offset. In v24@0:8@16 the method returns nothing, self is at 0, the selector at 8 and an
    // object at 16. The type byte of readValueOfType: is C at 16, which makes the total 20.
    made.writer->addMethod("writeValue:", &pigeonWriteValue, "v24@0:8@16");
    made.reader->addMethod("readValueOfType:", &pigeonReadValueOfType, "@20@0:8C16");
    made.readerWriter->addMethod("writerWithData:", &pigeonWriterWithData, "@24@0:8@16");
    made.readerWriter->addMethod("readerWithData:", &pigeonReaderWithData, "@24@0:8@16");
    return made;
  }();
  return classes;
}

// Works for the message codec class and the method codec class alike, since both answer
// codecWithReaderWriter:.
Id pigeonCodec(Class* codecClass) {
  runtime::AutoreleaseScope scope;
  Id readerWriter = runtime::make<Object>(pigeonClasses().readerWriter);
  // The result is retained before the scope closes, so the returned handle stays valid after the
  // pool has been emptied.
  return runtime::retain(send<Object*(Object*)>(codecClass, sel("codecWithReaderWriter:"), readerWriter.get()));
}

// Encodes in a scope of its own and returns an owning handle. Exceptions raised by the codec pass
// through to the caller, which the refusal tests depend on.
Id encodeWith(Object* codec, Object* value) {
  runtime::AutoreleaseScope scope;
  return runtime::retain(send<Object*(Object*)>(codec, sel("encode:"), value));
}

Id decodeWith(Object* codec, Object* message) {
  runtime::AutoreleaseScope scope;
  return runtime::retain(send<Object*(Object*)>(codec, sel("decode:"), message));
}

// Null or an object that is not data gives empty bytes, so a failed encoding shows as a mismatch
// in the comparison.
Bytes bytesOf(const Id& encoded) {
  const auto* message = foundation::valueAs<foundation::Data>(encoded.get());
  return message ? Bytes(message->bytes().begin(), message->bytes().end()) : Bytes{};
}

// A failed ASSERT leaves only this helper, not the calling test, so the checks after the call
// still run.
void expectSpeedLimit(Object* value, long long expected, const std::string& unit, bool shown) {
  const auto* limit = dynamic_cast<const SpeedLimit*>(value);
  ASSERT_NE(limit, nullptr) << runtime::className(value);
  EXPECT_EQ(limit->value, expected);
  EXPECT_EQ(limit->unit, unit);
  EXPECT_EQ(limit->shown, shown);
}

// Gives null for anything that is not an array and for an index past the end, which
// expectSpeedLimit then reports. The pointer is borrowed: the array has to outlive its use.
Object* elementAt(Object* array, std::size_t index) {
  const auto* elements = foundation::valueAs<foundation::Array>(array);
  return elements && index < elements->count() ? elements->elements()[index].get() : nullptr;
}

TEST(ReaderWriter, ACustomValueIsItsTypeByteAndItsFields) {
  Id codec = pigeonCodec(standardMessageCodecClass());
  // The bytes are the custom type 129, a list tag with count 3, the int32 tag with 80 in four
  // bytes, the string tag with length 2 and "km", and 0x01 for true.
  EXPECT_EQ(bytesOf(encodeWith(codec.get(), speedLimit(80, "km", true).get())),
            bytes({129, 0x0C, 3, 0x03, 80, 0, 0, 0, 0x07, 2, 'k', 'm', 0x01}));
  // The image's size and bytes, then padding to eight bytes from the message's start, then the identifier.
  EXPECT_EQ(bytesOf(encodeWith(codec.get(), icon({std::byte{0xAB}}, 0x0102030405060708u).get())),
            bytes({130, 1, 0xAB, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ReaderWriter, CustomValuesRoundTripAtAnyDepthBesideStandardOnes) {
  Id codec = pigeonCodec(standardMessageCodecClass());
  const std::vector<std::byte> image{std::byte{1}, std::byte{2}, std::byte{3}};
  // Mixes custom values directly in a list, as a map value and in a list inside that map, with
  // standard values after them. Those later values decode correctly only if each custom value
  // consumed exactly its own bytes.
  Id message = list({speedLimit(60, "km/h", true),
                     map({{text("icon"), icon(image, 42)},
                          {text("upcoming"), list({speedLimit(80, "km/h", false), speedLimit(5, "mph", true)})}}),
                     number(7), text("camera")});
  // The encoded temporary lives until the end of the full expression, so the message is still
  // there while it is decoded.
  Id decoded = decodeWith(codec.get(), encodeWith(codec.get(), message.get()).get());

  expectSpeedLimit(elementAt(decoded.get(), 0), 60, "km/h", true);
  const auto* nested = foundation::valueAs<foundation::Dictionary>(elementAt(decoded.get(), 1));
  ASSERT_NE(nested, nullptr);
  const auto* decodedIcon = dynamic_cast<const Icon*>(nested->objectForKey("icon"));
  ASSERT_NE(decodedIcon, nullptr);
  EXPECT_EQ(decodedIcon->image, image);
  // The icon's offset depends on the values in front of it, so the identifier is right only if
  // writer and reader pad from the same origin.
  EXPECT_EQ(decodedIcon->identifier, 42u);
  Object* upcoming = nested->objectForKey("upcoming");
  expectSpeedLimit(elementAt(upcoming, 0), 80, "km/h", false);
  expectSpeedLimit(elementAt(upcoming, 1), 5, "mph", true);
  EXPECT_EQ(textOf(elementAt(decoded.get(), 3)), "camera");

  // The C++ entry points take the same reader/writer.
  Id readerWriter = runtime::make<Object>(pigeonClasses().readerWriter);
  const Bytes wire = encodeStandardMessage(speedLimit(30, "km/h", true).get(), readerWriter.get());
  expectSpeedLimit(decodeStandardMessage(wire, readerWriter.get()).get(), 30, "km/h", true);
}

TEST(ReaderWriter, MethodCodecsCarryCustomValuesInCallsResultsAndErrors) {
  Id codec = pigeonCodec(standardMethodCodecClass());
  runtime::AutoreleaseScope scope;
  // The three round trips put the custom value in the arguments of a call, in the result of a
  // success and in the details of an error, so each place that holds a value must use the
  // reader/writer.
  auto call = MethodCall::create(runtime::make<foundation::String>("showLimit"), list({speedLimit(90, "km/h", true)}));
  Object* encodedCall = send<Object*(Object*)>(codec.get(), sel("encodeMethodCall:"), call.get());
  const auto* decodedCall =
      dynamic_cast<const MethodCall*>(send<Object*(Object*)>(codec.get(), sel("decodeMethodCall:"), encodedCall));
  ASSERT_NE(decodedCall, nullptr);
  EXPECT_EQ(decodedCall->method()->utf8(), "showLimit");
  expectSpeedLimit(elementAt(decodedCall->arguments().get(), 0), 90, "km/h", true);

  Object* success =
      send<Object*(Object*)>(codec.get(), sel("encodeSuccessEnvelope:"), speedLimit(100, "km/h", false).get());
  expectSpeedLimit(send<Object*(Object*)>(codec.get(), sel("decodeEnvelope:"), success), 100, "km/h", false);

  // Code and message stay plain strings; only the details hold a custom value.
  auto error = Error::create(text("stale"), text("limit expired"), speedLimit(50, "km/h", true));
  Object* failure = send<Object*(Object*)>(codec.get(), sel("encodeErrorEnvelope:"), error.get());
  const auto* decodedError =
      dynamic_cast<const Error*>(send<Object*(Object*)>(codec.get(), sel("decodeEnvelope:"), failure));
  ASSERT_NE(decodedError, nullptr);
  expectSpeedLimit(decodedError->details(), 50, "km/h", true);
}

TEST(ReaderWriter, StandardCodecsAndBrokenReaderWritersRefuseCustomValues) {
  Id pigeon = pigeonCodec(standardMessageCodecClass());
  Id encoded = encodeWith(pigeon.get(), list({speedLimit(80, "km", true)}).get());
  // The standard writer has no encoding for this class, and in the next line the standard reader
  // meets byte 129 inside a list it can otherwise read.
  EXPECT_THROW(encodeWith(standardMessageCodec(), speedLimit(80, "km", true).get()), runtime::Exception);
  EXPECT_THROW(decodeWith(standardMessageCodec(), encoded.get()), runtime::Exception);
  EXPECT_THROW(decodeWith(pigeon.get(), testing::data(bytes({131, 0})).get()), runtime::Exception)
      << "a type it does not add";

  // Custom values nested in custom values without end, as a hostile message could claim.
  Bytes endless;
  // Each level is three bytes: the custom type, a list tag and a count of 3 whose first element is
  // the next level. Reading alternates between the override and the standard list code, so the
  // refusal must work across both before the stack runs out.
  for (int level = 0; level < 10'000; ++level) {
    endless.push_back(std::byte{kSpeedLimitType});
    endless.push_back(std::byte{0x0C});
    endless.push_back(std::byte{3});
  }
  EXPECT_THROW(decodeWith(pigeon.get(), testing::data(endless).get()), runtime::Exception);

  runtime::AutoreleaseScope scope;
  // The class of the reader/writer is checked when the codec is made, before any value is encoded.
  EXPECT_THROW(send<Object*(Object*)>(standardMessageCodecClass(), sel("codecWithReaderWriter:"), text("no").get()),
               runtime::Exception);
  // A reader/writer whose writerWithData: answers something that is not a writer.
  static Class* const broken = [] {
    Class* registered =
        runtime::registerClass("TestBrokenReaderWriter", standardReaderWriterClass(), "/test/Test.app/Test");
    // The plus sign turns the lambda, which captures nothing, into the plain function pointer that
    // addMethod takes. It answers the buffer itself.
    registered->addMethod("writerWithData:", +[](Object*, SEL, Object* buffer) { return buffer; }, "@24@0:8@16");
    return registered;
  }();
  // Making this codec succeeds because the class is a proper subclass. The wrong answer shows only
  // when encoding asks for a writer.
  Id brokenCodec = runtime::retain(send<Object*(Object*)>(standardMessageCodecClass(), sel("codecWithReaderWriter:"),
                                                          runtime::make<Object>(broken).get()));
  EXPECT_THROW(encodeWith(brokenCodec.get(), number(1).get()), runtime::Exception);
}

TEST(ReaderWriter, BasicChannelsCarryCustomValuesBothWays) {
  // Starts from a clean dispatch state; the same call at the end keeps work from this test out of
  // the next one.
  dispatch::resetForTesting();
  auto engine = Engine::create();
  DartSide dart(engine);
  Id codec = pigeonCodec(standardMessageCodecClass());
  const std::string name = "dev.flutter.pigeon.test.CarMapOverlay.sendLimits";
  Id channel;
  {
    runtime::AutoreleaseScope scope;
    channel = runtime::retain(send<Object*(Object*, Object*, Object*)>(
        basicMessageChannelClass(), sel("messageChannelWithName:binaryMessenger:codec:"), text(name).get(),
        engine.get(), codec.get()));
  }
  ASSERT_NE(channel, nullptr);
  // An optional around the handle tells "not called yet" from "called with null".
  std::optional<Id> received;
  // The block borrows the message, so it retains it to look at it after the handler returns. It
  // captures the local by reference, which therefore has to outlive the handler's calls.
  auto handler = runtime::makeBlock<MessageHandler>([&](Object* message, Object* reply) {
    received = runtime::retain(message);
    runtime::callBlock<MessageReply>(reply, list({speedLimit(70, "km/h", false)}).get());
  });
  send<void(Object*)>(channel.get(), sel("setMessageHandler:"), handler.get());

  std::optional<Id> replied;
  // The Dart side gets the same codec, as a standard one would refuse the custom type bytes in
  // both the message and the reply.
  dart.sendMessage(name, list({speedLimit(120, "km/h", true)}), [&](Id reply) { replied = std::move(reply); },
                   codec.get());
  // Runs the dispatch work until the reply is there or the limit of 10 seconds passes. Being an
  // ASSERT, it ends the test before an empty optional is dereferenced.
  ASSERT_TRUE(dispatch::runUntil([&] { return replied.has_value(); }, 10.0));
  ASSERT_TRUE(received.has_value());
  expectSpeedLimit(elementAt(received->get(), 0), 120, "km/h", true);
  expectSpeedLimit(elementAt(replied->get(), 0), 70, "km/h", false);

  // Now the other direction: the host sends and Dart answers. The handler returns the first
  // element of the list, so the reply is a bare speed limit and is checked without elementAt.
  dart.setMessageHandler(
      name, [](Object* message) { return runtime::retain(elementAt(message, 0)); }, codec.get());
  std::optional<Id> echoed;
  auto reply = runtime::makeBlock<MessageReply>([&](Object* answer) { echoed = runtime::retain(answer); });
  send<void(Object*, Object*)>(channel.get(), sel("sendMessage:reply:"), list({speedLimit(40, "km/h", true)}).get(),
                               reply.get());
  ASSERT_TRUE(dispatch::runUntil([&] { return echoed.has_value(); }, 10.0));
  expectSpeedLimit(echoed->get(), 40, "km/h", true);
  dispatch::resetForTesting();
}

}  // namespace
}  // namespace orn::flutter
