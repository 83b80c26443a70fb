#pragma once
// The callback shapes of the Flutter framework, as runtime block signatures ("@?"). Every argument
// is an object at +0; a callback that keeps one beyond the call retains it.

#include <cstdint>

#include "platform/runtime/object.h"

namespace orn::flutter {

// FlutterBinaryReply: the reply bytes (NSData), or null for no reply.
using BinaryReply = void(runtime::Object* reply);
// FlutterBinaryMessageHandler: a message (NSData or null) and the BinaryReply block to answer with.
using BinaryMessageHandler = void(runtime::Object* message, runtime::Object* reply);
// FlutterResult: a method's result, a FlutterError, or methodNotImplemented().
using MethodResult = void(runtime::Object* result);
// FlutterMethodCallHandler: a FlutterMethodCall and the MethodResult block to answer with.
using MethodCallHandler = void(runtime::Object* call, runtime::Object* result);
// FlutterReply: the decoded reply to a basic message.
using MessageReply = void(runtime::Object* reply);
// FlutterMessageHandler: a decoded message and the MessageReply block to answer with.
using MessageHandler = void(runtime::Object* message, runtime::Object* reply);

// FlutterBinaryMessengerConnection ("q"): names one handler installation.
using BinaryMessengerConnection = std::int64_t;

}  // namespace orn::flutter
