#pragma once
// PROVISIONAL: replaced by the loader work.
#include <nlohmann/json_fwd.hpp>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
namespace orn::pipeline {
inline constexpr std::array<std::string_view, 2> kFrameImageFilter = {".app/", "Orrindel"};
inline constexpr std::size_t kMaximumFrameStackRecords = 12;
nlohmann::ordered_json captureCallerImages(std::span<const std::string_view> filter, std::size_t maximum);
}
