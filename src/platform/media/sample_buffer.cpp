/*
 * Builds video and audio sample buffers and reads them back. The readers chain: a buffer yields a
 * pointer to its format or image, and that pointer yields a code or a size, with null passed along
 * as null or zero so that calls nest without checks. These pointers aim into the buffer itself, so
 * they are good only while it lives and keeps that part.
 */
#include "platform/media/sample_buffer.h"

#include <limits>

namespace orn::media {

namespace {

constexpr std::uint32_t kNotANumberFlags =
    MediaTime::kPositiveInfinity | MediaTime::kNegativeInfinity | MediaTime::kIndefinite;

}  // namespace

// The mask leaves out kHasBeenRounded, so a rounded time still counts: flags 3 masked gives 1,
// which is kValid. Refusing timescale 0 keeps the division in seconds() away from zero.
bool isNumeric(const MediaTime& time) noexcept {
  return (time.flags & (MediaTime::kValid | kNotANumberFlags)) == MediaTime::kValid && time.timescale > 0;
}

double seconds(const MediaTime& time) noexcept {
  // Infinities must be picked out before isNumeric, which refuses them and would turn them into
  // not-a-number. A valid 90 at timescale 30 gives 3.0; the epoch plays no part.
  if ((time.flags & MediaTime::kValid) != 0) {
    if ((time.flags & MediaTime::kIndefinite) != 0) return std::numeric_limits<double>::quiet_NaN();
    if ((time.flags & MediaTime::kPositiveInfinity) != 0) return std::numeric_limits<double>::infinity();
    if ((time.flags & MediaTime::kNegativeInfinity) != 0) return -std::numeric_limits<double>::infinity();
  }
  if (!isNumeric(time)) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(time.value) / static_cast<double>(time.timescale);
}

SampleBuffer makeVideoFrame(VideoDimensions size, FourCharCode pixelFormat, MediaTime presentationTime,
                            FourCharCode codec) {
  return SampleBuffer{
      .format = FormatDescription{.mediaType = kMediaTypeVideo, .mediaSubtype = codec, .dimensions = size},
      .image = ImageBuffer{.pixelFormatType = pixelFormat, .size = size},
      .presentationTime = presentationTime,
  };
}

SampleBuffer makeAudioBuffer(MediaTime presentationTime, FourCharCode format) {
  return SampleBuffer{
      .format = FormatDescription{.mediaType = kMediaTypeAudio, .mediaSubtype = format, .dimensions = {}},
      .image = std::nullopt,
      .presentationTime = presentationTime,
  };
}

const FormatDescription* formatDescription(SampleBufferRef buffer) noexcept {
  return buffer != nullptr && buffer->format ? &*buffer->format : nullptr;
}

FourCharCode mediaType(const FormatDescription* format) noexcept { return format ? format->mediaType : 0; }

FourCharCode mediaSubtype(const FormatDescription* format) noexcept { return format ? format->mediaSubtype : 0; }

VideoDimensions videoDimensions(const FormatDescription* format) noexcept {
  return format != nullptr && format->mediaType == kMediaTypeVideo ? format->dimensions : VideoDimensions{};
}

const ImageBuffer* imageBuffer(SampleBufferRef buffer) noexcept {
  return buffer != nullptr && buffer->image ? &*buffer->image : nullptr;
}

FourCharCode pixelFormatType(const ImageBuffer* image) noexcept { return image ? image->pixelFormatType : 0; }

MediaTime presentationTimeStamp(SampleBufferRef buffer) noexcept {
  return buffer ? buffer->presentationTime : MediaTime::invalid();
}

}  // namespace orn::media
