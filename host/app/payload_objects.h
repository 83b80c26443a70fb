#pragma once
// The host's objects for a channel payload written in a drive file (drive/channel_payload.h):
// NSNull, NSNumber, NSString, NSArray and NSDictionary for JSON values, NSData for "$bytes",
// FlutterStandardTypedData for the typed lists, host models (host_models.h) for "$model", and
// NSData holding a raw message's bytes for "$raw".

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

#include "platform/runtime/object.h"

namespace orn::host {

// Why a checked payload still cannot be made: a model class the host does not have.
class UnknownModelClass : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Null for a null payload; the payload must have passed payload::problemWith.
runtime::Id payloadObject(const nlohmann::ordered_json& payload);

}  // namespace orn::host
