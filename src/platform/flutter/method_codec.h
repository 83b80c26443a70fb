#pragma once
// The Flutter standard method codec: method calls and their result envelopes, built on the
// standard message codec.
//
// A method call is the method name (a string value) followed by the arguments value. A success
// envelope is the byte 0 followed by the result value; an error envelope the byte 1 followed by the
// code, message and details values, and, when the Dart side adds one, a stack trace string. Values
// are written and read by the writer and reader of `readerWriter` (null: the standard
// reader/writer), so a codec made with a custom reader/writer carries custom types in arguments,
// results and error details. Malformed input raises the runtime's invalid-argument exception, as
// the message codec does.

#include <span>

#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/standard_codec.h"

namespace orn::flutter {

Bytes encodeMethodCall(const MethodCall& call, runtime::Object* readerWriter = nullptr);
// The call; the method name must be a string and nothing may follow the arguments.
std::shared_ptr<MethodCall> decodeMethodCall(std::span<const std::byte> bytes, runtime::Object* readerWriter = nullptr);

Bytes encodeSuccessEnvelope(runtime::Object* result, runtime::Object* readerWriter = nullptr);
Bytes encodeErrorEnvelope(const Error& error, runtime::Object* readerWriter = nullptr);
// The result value of a success envelope (null for a null result), or an Error for an error envelope.
runtime::Id decodeEnvelope(std::span<const std::byte> bytes, runtime::Object* readerWriter = nullptr);

}  // namespace orn::flutter
