#include "pipeline/caller_image.h"
#include <nlohmann/json.hpp>
namespace orn::pipeline {
nlohmann::ordered_json captureCallerImages(std::span<const std::string_view>, std::size_t) { return nlohmann::ordered_json::array(); }
}
