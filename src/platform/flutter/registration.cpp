// The Flutter classes exist from the moment the device layer is loaded, as the framework's do, so
// that code looking them up by name at load time finds them.

#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/engine.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/method_channel.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/flutter/task_queue.h"
#include "platform/flutter/typed_data.h"

namespace orn::flutter {
namespace {

[[maybe_unused]] const bool registeredAtLoad = [] {
  typedDataClass();
  errorClass();
  methodCallClass();
  standardMessageCodecClass();
  standardMethodCodecClass();
  standardReaderClass();
  standardWriterClass();
  standardReaderWriterClass();
  engineClass();
  taskQueueClass();
  methodChannelClass();
  basicMessageChannelClass();
  return true;
}();

}  // namespace
}  // namespace orn::flutter
