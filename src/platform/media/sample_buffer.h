#pragma once
// Sample buffers: the unit of video and audio that a sample-buffer display layer receives, passed
// by pointer as the phone passes its opaque sample-buffer reference. A buffer carries an optional
// format description, an optional image buffer and a presentation time; the free functions below
// read them the way the phone's accessors do, so code that inspects a frame reads nothing else
// (never the pixels).

#include <cstdint>
#include <optional>
#include <string_view>

namespace orn::media {

// A four-character code packed big-endian into 32 bits, as media types and pixel formats are.
using FourCharCode = std::uint32_t;

consteval FourCharCode fourCharCode(std::string_view code) {
  if (code.size() != 4) throw "a four-character code has four characters";  // refused at compile time
  FourCharCode packed = 0;
  for (char c : code) packed = (packed << 8) | static_cast<unsigned char>(c);
  return packed;
}

inline constexpr FourCharCode kMediaTypeVideo = fourCharCode("vide");
inline constexpr FourCharCode kMediaTypeAudio = fourCharCode("soun");
inline constexpr FourCharCode kVideoCodecH264 = fourCharCode("avc1");
inline constexpr FourCharCode kVideoCodecHEVC = fourCharCode("hvc1");
inline constexpr FourCharCode kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr FourCharCode kPixelFormat32BGRA = fourCharCode("BGRA");
inline constexpr FourCharCode kPixelFormat420BiPlanarVideoRange = fourCharCode("420v");

// A media time as a rational number of seconds. The flags say whether it is a number at all: a
// time may be invalid, indefinite or infinite, and then it has no value in seconds.
struct MediaTime {
  enum Flags : std::uint32_t {
    kValid = 1U << 0,
    kHasBeenRounded = 1U << 1,
    kPositiveInfinity = 1U << 2,
    kNegativeInfinity = 1U << 3,
    kIndefinite = 1U << 4,
  };

  std::int64_t value = 0;
  std::int32_t timescale = 0;
  std::uint32_t flags = 0;  // invalid unless kValid is set
  std::int64_t epoch = 0;

  static constexpr MediaTime make(std::int64_t value, std::int32_t timescale) { return {value, timescale, kValid, 0}; }
  static constexpr MediaTime invalid() { return {}; }
  static constexpr MediaTime indefinite() { return {0, 0, kValid | kIndefinite, 0}; }
  static constexpr MediaTime positiveInfinity() { return {0, 0, kValid | kPositiveInfinity, 0}; }
  static constexpr MediaTime negativeInfinity() { return {0, 0, kValid | kNegativeInfinity, 0}; }
};

// Valid, finite and definite, with a positive timescale.
bool isNumeric(const MediaTime& time) noexcept;
// The time in seconds: not-a-number when the time is invalid or indefinite, an infinity for the
// infinities.
double seconds(const MediaTime& time) noexcept;

struct VideoDimensions {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct FormatDescription {
  FourCharCode mediaType = 0;
  FourCharCode mediaSubtype = 0;
  VideoDimensions dimensions;  // encoded size; meaningful for video only
};

struct ImageBuffer {
  FourCharCode pixelFormatType = 0;
  VideoDimensions size;
};

struct SampleBuffer {
  std::optional<FormatDescription> format;
  std::optional<ImageBuffer> image;
  MediaTime presentationTime;
};

// How a sample buffer crosses a message send: "^{opaqueCMSampleBuffer=}".
using SampleBufferRef = const SampleBuffer*;
inline constexpr std::string_view kSampleBufferRefEncoding = "^{opaqueCMSampleBuffer=}";

// A decoded video frame of the given size and pixel format, and an audio buffer without image.
SampleBuffer makeVideoFrame(VideoDimensions size, FourCharCode pixelFormat, MediaTime presentationTime,
                            FourCharCode codec = kVideoCodecH264);
SampleBuffer makeAudioBuffer(MediaTime presentationTime, FourCharCode format = kAudioFormatLinearPCM);

// The accessors of the phone, null-tolerant as they are: a null buffer or description yields
// null, zero or an invalid time.
const FormatDescription* formatDescription(SampleBufferRef buffer) noexcept;
FourCharCode mediaType(const FormatDescription* format) noexcept;
FourCharCode mediaSubtype(const FormatDescription* format) noexcept;
// Zero unless the description is of video.
VideoDimensions videoDimensions(const FormatDescription* format) noexcept;
const ImageBuffer* imageBuffer(SampleBufferRef buffer) noexcept;
FourCharCode pixelFormatType(const ImageBuffer* image) noexcept;
MediaTime presentationTimeStamp(SampleBufferRef buffer) noexcept;

}  // namespace orn::media
