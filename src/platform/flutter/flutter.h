#pragma once
// The Flutter framework in one include.

#include "platform/flutter/basic_message_channel.h"
#include "platform/flutter/callbacks.h"
#include "platform/flutter/codec_classes.h"
#include "platform/flutter/dart_side.h"
#include "platform/flutter/engine.h"
#include "platform/flutter/flutter_error.h"
#include "platform/flutter/method_call.h"
#include "platform/flutter/method_channel.h"
#include "platform/flutter/method_codec.h"
#include "platform/flutter/standard_codec.h"
#include "platform/flutter/standard_reader.h"
#include "platform/flutter/standard_reader_writer.h"
#include "platform/flutter/standard_writer.h"
#include "platform/flutter/task_queue.h"
#include "platform/flutter/typed_data.h"
