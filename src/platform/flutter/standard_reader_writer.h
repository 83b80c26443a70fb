#pragma once
// FlutterStandardReaderWriter: makes the readers and writers that a standard codec reads and writes
// each message with. A subclass whose writerWithData: and readerWithData: make instances of its own
// FlutterStandardWriter and FlutterStandardReader subclasses extends the codecs made with it
// (codecWithReaderWriter:, codec_classes.h) with custom types, as the channel code that
// applications generate does.
//
// Runtime class FlutterStandardReaderWriter (superclass NSObject), methods:
//   writerWithData:   "@24@0:8@16"   (an NSMutableData; a new FlutterStandardWriter on it, autoreleased)
//   readerWithData:   "@24@0:8@16"   (an NSData; a new FlutterStandardReader over it, autoreleased)
// An argument of another class raises the runtime's invalid-argument exception.

#include <memory>

#include "platform/flutter/standard_reader.h"
#include "platform/flutter/standard_writer.h"
#include "platform/foundation/data.h"
#include "platform/runtime/object.h"

namespace orn::flutter {

runtime::Class* standardReaderWriterClass();

// The reader/writer of the standard codecs; it lives for the whole process.
runtime::Object* standardReaderWriter();

namespace detail {

// The writer or reader that `readerWriter` (null: the standard one) makes for one message, through
// its writerWithData: or readerWithData:. Raises the runtime's invalid-argument exception when the
// answer is not a writer or reader.
std::shared_ptr<StandardWriter> writerFor(runtime::Object* readerWriter,
                                          const std::shared_ptr<foundation::MutableData>& data);
std::shared_ptr<StandardReader> readerFor(runtime::Object* readerWriter, const std::shared_ptr<foundation::Data>& data);

}  // namespace detail

}  // namespace orn::flutter
