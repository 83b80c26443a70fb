/*
 * Checks how method calls, results and errors are laid out on top of the standard message format.
 * The first tests use the C++ functions and compare exact bytes or round trips; the later ones
 * reach the same codecs through runtime sends, as host code does. A call is two values in a row,
 * while an envelope starts with a kind byte that decides what follows. The raw pointers that
 * encoding and decoding sends return are used only inside the AutoreleaseScope opened before them.
 */
#include "platform/flutter/method_codec.h"

#include <gtest/gtest.h>

#include "codec_values.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/typed_data.h"
#include "platform/foundation/equality.h"
#include "platform/runtime/runtime.h"

namespace orn::flutter {
namespace {

using runtime::Id;
using runtime::Object;
using runtime::sel;
using runtime::send;
using testing::bytes;
using testing::data;
using testing::list;
using testing::map;
using testing::number;
using testing::text;
using testing::textOf;

std::shared_ptr<MethodCall> call(const std::string& method, Id arguments) {
  return MethodCall::create(runtime::make<foundation::String>(method), std::move(arguments));
}

TEST(MethodCodec, MethodCallIsTheNameThenTheArguments) {
  // 0x07 is the string tag, 0x01 the length and 0x61 the letter a; the last 0x00 is the null
  // argument. Null arguments still take a byte, which is why a call that ends after its name is
  // refused further down.
  EXPECT_EQ(encodeMethodCall(*call("a", nullptr)), bytes({0x07, 0x01, 0x61, 0x00}));

  const Id arguments = map({{text("limit"), number(80)}, {text("lanes"), list({number(1), number(2)})}});
  const auto decoded = decodeMethodCall(encodeMethodCall(*call("showWarning", arguments)));
  EXPECT_EQ(decoded->method()->utf8(), "showWarning");
  // Decoding builds new objects, so the comparison is by content and not by pointer.
  EXPECT_TRUE(foundation::isEqual(decoded->arguments().get(), arguments.get()));
}

TEST(MethodCodec, EnvelopesCarryAResultOrAnError) {
  // The leading 0x00 marks success; 0x03 is the int32 tag, followed by 1 in four little-endian
  // bytes.
  EXPECT_EQ(encodeSuccessEnvelope(number(1).get()), bytes({0x00, 0x03, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(foundation::isEqual(decodeEnvelope(encodeSuccessEnvelope(text("ok").get())).get(), text("ok").get()));
  // A null result is a valid success, so a null return from decodeEnvelope does not mean failure.
  // A caller recognizes an error by the class of the object, as the cast below does.
  EXPECT_EQ(decodeEnvelope(encodeSuccessEnvelope(nullptr)), nullptr);

  const auto error = Error::create(text("UNAVAILABLE"), text("no route"), map({{text("retry"), number(3)}}));
  const Bytes wire = encodeErrorEnvelope(*error);
  EXPECT_EQ(wire[0], std::byte{0x01});
  const Id decoded = decodeEnvelope(wire);
  const auto* decodedError = dynamic_cast<const Error*>(decoded.get());
  ASSERT_NE(decodedError, nullptr);
  EXPECT_EQ(textOf(decodedError->code()), "UNAVAILABLE");
  EXPECT_EQ(textOf(decodedError->message()), "no route");
  EXPECT_TRUE(foundation::isEqual(decodedError->details(), error->details()));
}

TEST(MethodCodec, ErrorEnvelopeMayEndWithADartStackTrace) {
  Bytes wire = encodeErrorEnvelope(*Error::create(text("E"), nullptr, nullptr));
  // The trace is one more encoded value behind code, message and details. It is accepted, and the
  // result is still an Error.
  const Bytes trace = encodeStandardMessage(text("#0 main (file:///main.dart:1)").get());
  wire.insert(wire.end(), trace.begin(), trace.end());
  EXPECT_NE(dynamic_cast<const Error*>(decodeEnvelope(wire).get()), nullptr);
}

TEST(MethodCodec, MalformedCallsAndEnvelopesRaiseTheRuntimeException) {
  // isEnvelope picks the decoder. In the stack trace case, 0x01 is the error kind, 07 01 45 the
  // code "E", the two zeros a null message and null details, and the last 0x01 the value true
  // where only a string may stand. The case cut short ends after the message, so the details are
  // absent.
  const struct {
    const char* name;
    Bytes wire;
    bool isEnvelope;
  } cases[] = {
      {"call whose method is not a string", bytes({0x03, 1, 0, 0, 0, 0x00}), false},
      {"call without arguments", bytes({0x07, 0x01, 0x61}), false},
      {"call followed by bytes", bytes({0x07, 0x01, 0x61, 0x00, 0x00}), false},
      {"empty envelope", {}, true},
      {"unknown envelope kind", bytes({0x02, 0x00}), true},
      {"success followed by bytes", bytes({0x00, 0x00, 0x00}), true},
      {"error whose code is not a string", bytes({0x01, 0x00, 0x00, 0x00}), true},
      {"error with a stack trace that is not a string", bytes({0x01, 0x07, 0x01, 0x45, 0x00, 0x00, 0x01}), true},
      {"error cut short", bytes({0x01, 0x07, 0x01, 0x45, 0x00}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.isEnvelope) {
      EXPECT_THROW(decodeEnvelope(c.wire), runtime::Exception);
    } else {
      EXPECT_THROW(decodeMethodCall(c.wire), runtime::Exception);
    }
  }
}

TEST(CodecObjects, MessageCodecWorksThroughSends) {
  Object* codec = send<Object*()>(standardMessageCodecClass(), sel("sharedInstance"));
  // The class method and the C++ accessor must give the same instance.
  EXPECT_EQ(codec, standardMessageCodec());
  runtime::AutoreleaseScope scope;
  const Id value = list({text("a"), number(2)});
  Object* encoded = send<Object*(Object*)>(codec, sel("encode:"), value.get());
  ASSERT_NE(encoded, nullptr);
  EXPECT_TRUE(foundation::isEqual(send<Object*(Object*)>(codec, sel("decode:"), encoded), value.get()));

  // Null passes through these sends as null: encode: does not produce the one-byte message that
  // encodeStandardMessage writes for it. Empty data also decodes to null here, although
  // decodeStandardMessage raises for no bytes.
  EXPECT_EQ(send<Object*(Object*)>(codec, sel("encode:"), nullptr), nullptr);
  EXPECT_EQ(send<Object*(Object*)>(codec, sel("decode:"), nullptr), nullptr);
  EXPECT_EQ(send<Object*(Object*)>(codec, sel("decode:"), data({}).get()), nullptr);
  // A list tag claiming nine elements with nothing behind it; the exception has to come out
  // through the send.
  EXPECT_THROW(send<Object*(Object*)>(codec, sel("decode:"), data(bytes({0x0C, 0x09})).get()), runtime::Exception);
  EXPECT_THROW(send<Object*(Object*)>(codec, sel("decode:"), text("not data").get()), runtime::Exception);
}

TEST(CodecObjects, MethodCodecWorksThroughSends) {
  Object* codec = send<Object*()>(standardMethodCodecClass(), sel("sharedInstance"));
  EXPECT_EQ(codec, standardMethodCodec());
  runtime::AutoreleaseScope scope;

  // The template argument of send spells out the method's signature, so it has to match the
  // parameters and the return type of the selector.
  Object* made = send<Object*(Object*, Object*)>(methodCallClass(), sel("methodCallWithMethodName:arguments:"),
                                                 text("ping").get(), number(7).get());
  Object* encoded = send<Object*(Object*)>(codec, sel("encodeMethodCall:"), made);
  Object* decoded = send<Object*(Object*)>(codec, sel("decodeMethodCall:"), encoded);
  EXPECT_EQ(textOf(send<Object*()>(decoded, sel("method"))), "ping");
  EXPECT_TRUE(foundation::isEqual(send<Object*()>(decoded, sel("arguments")), number(7).get()));

  // The details are null, to see that they come back as null and not as a null object.
  Object* error = send<Object*(Object*, Object*, Object*)>(errorClass(), sel("errorWithCode:message:details:"),
                                                           text("E1").get(), text("failed").get(), nullptr);
  Object* errorEnvelope = send<Object*(Object*)>(codec, sel("encodeErrorEnvelope:"), error);
  Object* decodedError = send<Object*(Object*)>(codec, sel("decodeEnvelope:"), errorEnvelope);
  EXPECT_EQ(runtime::className(decodedError), "FlutterError");
  EXPECT_EQ(textOf(send<Object*()>(decodedError, sel("code"))), "E1");
  EXPECT_EQ(textOf(send<Object*()>(decodedError, sel("message"))), "failed");
  EXPECT_EQ(send<Object*()>(decodedError, sel("details")), nullptr);

  Object* success = send<Object*(Object*)>(codec, sel("encodeSuccessEnvelope:"), text("done").get());
  EXPECT_EQ(textOf(send<Object*(Object*)>(codec, sel("decodeEnvelope:"), success)), "done");

  // The codec raises when given an object of the wrong class, whereas the method call factory
  // below answers null for a name that is not a string.
  EXPECT_THROW(send<Object*(Object*)>(codec, sel("encodeMethodCall:"), text("not a call").get()), runtime::Exception);
  EXPECT_THROW(send<Object*(Object*)>(codec, sel("encodeErrorEnvelope:"), text("not an error").get()),
               runtime::Exception);
  EXPECT_EQ(send<Object*(Object*, Object*)>(methodCallClass(), sel("methodCallWithMethodName:arguments:"),
                                            number(1).get(), nullptr),
            nullptr);
}

TEST(CodecObjects, TypedDataFactoriesCheckTheLength) {
  runtime::AutoreleaseScope scope;
  const auto six = data(Bytes(6, std::byte{1}));
  // Six bytes are no whole number of four-byte elements, so the factory answers null. The same
  // data taken as single bytes gives six elements.
  EXPECT_EQ(send<Object*(Object*)>(typedDataClass(), sel("typedDataWithInt32:"), six.get()), nullptr);
  Object* bytesList = send<Object*(Object*)>(typedDataClass(), sel("typedDataWithBytes:"), six.get());
  ASSERT_NE(bytesList, nullptr);
  EXPECT_EQ(send<std::uint32_t()>(bytesList, sel("elementCount")), 6U);
  // Sixteen bytes make two elements of eight bytes each.
  Object* floats = send<Object*(Object*)>(typedDataClass(), sel("typedDataWithFloat64:"), data(Bytes(16)).get());
  ASSERT_NE(floats, nullptr);
  EXPECT_EQ(send<std::int64_t()>(floats, sel("type")), static_cast<std::int64_t>(TypedDataType::Float64));
  EXPECT_EQ(send<std::uint32_t()>(floats, sel("elementCount")), 2U);
  EXPECT_EQ(send<std::uint8_t()>(floats, sel("elementSize")), 8U);
}

}  // namespace
}  // namespace orn::flutter
