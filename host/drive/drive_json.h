#pragma once
// One step of a drive as JSON, both ways (the format is described in drive.h). The Runner also
// uses it to say which step ran.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

#include "drive/drive.h"

namespace orn::host {

// Throws InvalidDrive, naming the step by its `index` in the drive.
Step stepFromJson(const nlohmann::ordered_json& value, std::size_t index);

nlohmann::ordered_json stepToJson(const Step& step);

}  // namespace orn::host
