/*
 * Plays the Dart end of a channel by turning values into bytes with a codec object and passing
 * those bytes to the engine. Outgoing calls encode at once, then leave a reply closure that
 * decodes the answer when it arrives; incoming ones are decoded, given to the handler and encoded
 * again inside one engine callback. The closures hold their own reference to the codec, because
 * they run after the method that made them has returned. Null data has a meaning of its own on
 * method channels: the method is not implemented.
 */
#include "platform/flutter/dart_side.h"

#include "platform/flutter/codec_classes.h"
#include "platform/flutter/flutter_error.h"
#include "platform/foundation/string.h"
#include "platform/foundation/value.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"

namespace orn::flutter {

namespace {

using runtime::Object;

// The codec a callback keeps: the caller's, or the standard one (which lives for the process).
runtime::Id codecOr(Object* codec, Object* standard) { return runtime::retain(codec ? codec : standard); }

// Sends a codec method that takes one object and returns one, keeping the answer.
runtime::Id callCodec(const runtime::Id& codec, const char* selector, Object* argument) {
  // Retaining the answer lets it outlast the autorelease scope in which the codec produced it.
  return runtime::retain(runtime::send<Object*(Object*)>(codec.get(), runtime::sel(selector), argument));
}

// Takes shared ownership, since the engine delivers the data in a later main-queue task.
std::shared_ptr<foundation::Data> asData(const runtime::Id& encoded) {
  return runtime::retainAs(foundation::valueAs<foundation::Data>(encoded.get()));
}

runtime::Id notImplemented() { return runtime::retain(methodNotImplemented()); }

}  // namespace

void DartSide::invokeMethod(const std::string& channel, const std::string& method, runtime::Id arguments,
                            ResultCallback onResult, Object* methodCodec) const {
  runtime::AutoreleaseScope scope;
  runtime::Id codec = codecOr(methodCodec, standardMethodCodec());
  auto call = MethodCall::create(runtime::make<foundation::String>(method), std::move(arguments));
  auto message = asData(callCodec(codec, "encodeMethodCall:", call.get()));
  Engine::DartReply reply;
  // Without a callback the reply stays empty, which tells the engine that nobody waits for an
  // answer.
  if (onResult) {
    reply = [codec, onResult = std::move(onResult)](std::shared_ptr<foundation::Data> envelope) {
      // A null envelope must not reach the codec. If the handler returns null, a success envelope
      // arrives and onResult gets null; if it returns the marker, no envelope arrives and onResult
      // gets the marker.
      onResult(envelope ? callCodec(codec, "decodeEnvelope:", envelope.get()) : notImplemented());
    };
  }
  engine_->sendFromDart(channel, std::move(message), std::move(reply));
}

void DartSide::setMethodCallHandler(const std::string& channel, MethodHandler handler, Object* methodCodec) const {
  if (!handler) {
    engine_->setDartHandler(channel, {});
    return;
  }
  runtime::Id codec = codecOr(methodCodec, standardMethodCodec());
  engine_->setDartHandler(channel, [codec, handler = std::move(handler)](std::shared_ptr<foundation::Data> message,
                                                                         Engine::DartReply reply) {
    // An exception from here on, including the one below, ends up in Engine::deliverToDart, which
    // answers the message with null.
    runtime::Id call = callCodec(codec, "decodeMethodCall:", message.get());
    const auto* decoded = dynamic_cast<const MethodCall*>(call.get());
    if (decoded == nullptr) {
      throw runtime::Exception(runtime::kInvalidArgumentException, "the method codec decoded no method call");
    }
    runtime::Id result = handler(*decoded);
    // The marker is recognized by its address. Without this test it would fall through to the last
    // branch and be encoded as an ordinary result.
    if (result.get() == methodNotImplemented()) {
      reply(nullptr);
    } else if (runtime::isKindOfClass(result.get(), errorClass())) {
      reply(asData(callCodec(codec, "encodeErrorEnvelope:", result.get())));
    } else {
      reply(asData(callCodec(codec, "encodeSuccessEnvelope:", result.get())));
    }
  });
}

void DartSide::sendMessage(const std::string& channel, runtime::Id message, ResultCallback onReply,
                           Object* messageCodec) const {
  runtime::AutoreleaseScope scope;
  runtime::Id codec = codecOr(messageCodec, standardMessageCodec());
  auto encoded = asData(callCodec(codec, "encode:", message.get()));
  Engine::DartReply reply;
  if (onReply) {
    reply = [codec, onReply = std::move(onReply)](std::shared_ptr<foundation::Data> answer) {
      // A null answer needs no special case, because the standard codec decodes null to null. The
      // callback therefore cannot tell a missing handler from a null reply.
      onReply(callCodec(codec, "decode:", answer.get()));
    };
  }
  engine_->sendFromDart(channel, std::move(encoded), std::move(reply));
}

void DartSide::setMessageHandler(const std::string& channel, MessageHandler handler, Object* messageCodec) const {
  if (!handler) {
    engine_->setDartHandler(channel, {});
    return;
  }
  runtime::Id codec = codecOr(messageCodec, standardMessageCodec());
  engine_->setDartHandler(channel, [codec, handler = std::move(handler)](std::shared_ptr<foundation::Data> message,
                                                                         Engine::DartReply reply) {
    runtime::Id decoded = callCodec(codec, "decode:", message.get());
    // The handler gets a borrowed pointer, valid while the local reference lives; it must retain
    // the message to keep it longer.
    runtime::Id answer = handler(decoded.get());
    reply(asData(callCodec(codec, "encode:", answer.get())));
  });
}

}  // namespace orn::flutter
