#pragma once
// Caller-image records: which code is on a call stack, told by image rather than by address, so
// that a report can be matched with the build that produced it. The frame observer and the
// warning trace each capture them with their own image filter.
//
// A record, one per admitted return address, innermost first:
//   "image"   last path component of the file of the image holding the address
//   "offset"  the address minus the image's load address (unsigned)
//   "uuid"    the image's build UUID, canonical upper-case text; only when its header carries one
//   "symbol"  the nearest symbol's name; only when the loader names one
// Each capturer chooses which images it admits, how many records it makes and how long the names
// may be.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orn::pipeline {

// The frame observer's image filter: ".app/" admits the host's executable and the frameworks in
// its bundle, "Orrindel" this library's own image.
inline constexpr std::array<std::string_view, 2> kFrameImageFilter{".app/", "Orrindel"};
inline constexpr std::size_t kFrameStackMaximum = 12;

// Which return addresses a capture admits and how it names them.
struct CallerImageRule {
  // An address is admitted when its image's path contains one of `pathFragments`, or the image's
  // file name (last path component) contains one of `fileNameFragments`; case-sensitive.
  std::span<const std::string_view> pathFragments;
  std::span<const std::string_view> fileNameFragments;
  std::size_t maximum = 0;
  // "image" is cut to this many UTF-16 units when given, else kept whole; "symbol" always is cut.
  std::optional<std::size_t> imageUnits;
  std::size_t symbolUnits = 160;
};

// A load command area this large or larger is not believed.
inline constexpr std::uint32_t kLargestLoadCommandArea = 1 << 20;

// The build UUID in a 64-bit Mach-O image header: the header followed by its load commands, as
// the loader maps them. Walks at most the header's number of commands through the command area
// (the smaller of its declared size and what `header` holds after the 32-byte header) and takes
// the first UUID command of at least 24 bytes. nullopt for another magic, a command area of
// kLargestLoadCommandArea or more, no commands, or a command whose size is below 8 or runs past
// the area; never reads outside `header`.
std::optional<std::string> buildUuidFromImageHeader(std::span<const std::uint8_t> header);

// The records for `returnAddresses` (innermost first) that `rule` admits, at most its maximum. An
// address is skipped when the loader cannot place it in an image.
nlohmann::ordered_json callerImages(std::span<const std::uintptr_t> returnAddresses, const CallerImageRule& rule);

// The frame observer's form: images whose path contains one of the `filter` fragments, names kept
// whole and symbols cut to 160 units, at most `maximum` records.
nlohmann::ordered_json callerImages(std::span<const std::uintptr_t> returnAddresses,
                                    std::span<const std::string_view> filter, std::size_t maximum);

// callerImages over the calling thread's own return addresses, innermost first; the first of them
// lies in this function itself.
nlohmann::ordered_json captureCallerImages(const CallerImageRule& rule);
nlohmann::ordered_json captureCallerImages(std::span<const std::string_view> filter, std::size_t maximum);

}  // namespace orn::pipeline
