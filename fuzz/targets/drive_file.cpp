// The drive-file reader over any text. A drive it accepts writes back to text that reads equal,
// and each channel payload in it becomes the host's objects and crosses the host's codec, as the
// Runner sends it; a raw message becomes its bytes, which no codec touches.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/host_codec.h"
#include "app/payload_objects.h"
#include "drive/channel_payload.h"
#include "drive/drive.h"
#include "fuzz_support.h"
#include "platform/runtime/runtime.h"

namespace {

void sendThroughHostCodec(const orn::host::SendOnChannel& send) {
  using orn::runtime::Object;
  using orn::runtime::sel;
  orn::runtime::AutoreleaseScope scope;
  orn::runtime::Id payload;
  try {
    payload = orn::host::payloadObject(send.payload);
  } catch (const orn::host::UnknownModelClass&) {
    return;  // the Runner refuses the step with this message
  }
  Object* codec = orn::host::hostMessageCodec();
  Object* encoded = orn::runtime::send<Object*(Object*)>(codec, sel("encode:"), payload.get());
  orn::runtime::send<Object*(Object*)>(codec, sel("decode:"), encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orn::host::Drive drive;
  try {
    drive = orn::host::parseDrive(orn::fuzz::textOf({data, size}));
  } catch (const orn::host::InvalidDrive&) {
    return 0;
  }
  orn::fuzz::require(orn::host::parseDrive(orn::host::writeDrive(drive)) == drive, "a drive reads back equal");
  for (const orn::host::Step& step : drive.steps) {
    if (const auto* send = std::get_if<orn::host::SendOnChannel>(&step.action)) {
      if (orn::host::payload::isRaw(send->payload)) {
        const std::size_t length = orn::host::payload::rawBytes(send->payload).size();
        orn::fuzz::require(length <= orn::host::kLargestRawMessage, "a raw message keeps its bound");
      } else {
        sendThroughHostCodec(*send);
      }
    }
  }
  return 0;
}
