#pragma once
// The codec that the host's channels share, as its generated channel code declares one: the
// standard message format extended with the host's models (host_models.h). A model travels as the
// type byte 128 + the index of its class in hostModelClassNames(), followed by a map of its fields;
// everything else as the standard format writes it. Both sides of every host channel use it.
//
// Runtime classes HalvoraPigeonCodecWriter, HalvoraPigeonCodecReader and
// HalvoraPigeonCodecReaderWriter: subclasses of the Flutter standard writer, reader and
// reader/writer.

#include "platform/runtime/object.h"

namespace orn::host {

// The codecs made with the host's reader/writer (codecWithReaderWriter:); they live for the whole
// process.
runtime::Object* hostMessageCodec();
runtime::Object* hostMethodCodec();

}  // namespace orn::host
