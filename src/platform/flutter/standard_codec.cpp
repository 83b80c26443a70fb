#include "platform/flutter/standard_codec.h"

#include "platform/flutter/standard_codec_io.h"

namespace orn::flutter {

Bytes encodeStandardMessage(runtime::Object* value) {
  Bytes out;
  detail::StandardWriter(out).writeValue(value);
  return out;
}

runtime::Id decodeStandardMessage(std::span<const std::byte> bytes) {
  detail::StandardReader reader(bytes);
  runtime::Id value = reader.readValue();
  if (reader.hasMore()) detail::throwCorrupted("bytes left after the value");
  return value;
}

}  // namespace orn::flutter
