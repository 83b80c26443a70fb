#pragma once
// The standard codecs as runtime objects, which channels send their encoding and decoding through.
//
// Runtime class FlutterStandardMessageCodec (superclass NSObject), methods:
//   +sharedInstance            "@16@0:8"
//   +codecWithReaderWriter:    "@24@0:8@16"   (a FlutterStandardReaderWriter; a new codec, autoreleased)
//   encode:                    "@24@0:8@16"   (NSData; null for a null message)
//   decode:                    "@24@0:8@16"   (null for null or empty data)
// Runtime class FlutterStandardMethodCodec (superclass NSObject), methods:
//   +sharedInstance            "@16@0:8"
//   +codecWithReaderWriter:    "@24@0:8@16"
//   encodeMethodCall:          "@24@0:8@16"   (a FlutterMethodCall)
//   decodeMethodCall:          "@24@0:8@16"
//   encodeSuccessEnvelope:     "@24@0:8@16"
//   encodeErrorEnvelope:       "@24@0:8@16"   (a FlutterError)
//   decodeEnvelope:            "@24@0:8@16"   (the result, or a FlutterError)
// The shared instances use the standard reader/writer; a codec made with codecWithReaderWriter:
// writes and reads every message with that reader/writer's writer and reader, so its custom types
// travel too (standard_reader_writer.h). Encoded results are new NSData objects, autoreleased.
// Values the writer cannot write, arguments of the wrong class and malformed data raise the
// runtime's invalid-argument exception.

#include "platform/runtime/class.h"

namespace orn::flutter {

runtime::Class* standardMessageCodecClass();
runtime::Class* standardMethodCodecClass();

// The shared instances; they live for the whole process.
runtime::Object* standardMessageCodec();
runtime::Object* standardMethodCodec();

}  // namespace orn::flutter
