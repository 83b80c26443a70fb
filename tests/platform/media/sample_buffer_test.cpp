/*
 * Checks the sample buffer accessors and the media time arithmetic behind them. The buffer tests
 * build a video frame or an audio buffer, fetch its format description, and pass that on to the
 * type, subtype and dimension readers, while the image buffer goes to the pixel format reader.
 * Absent parts travel along the same chain as null pointers and must come out as zero, null or a
 * non-numeric time. The time test runs a table of values through isNumeric and seconds.
 */
#include "platform/media/sample_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orn::media {
namespace {

TEST(FourCharCode, PacksBigEndianAsThePhoneDoes) {
  // The first character lands in the top byte: 'v','i','d','e' is 0x76696465, which is 1986618469
  // in decimal.
  EXPECT_EQ(kMediaTypeVideo, 1986618469U);
  EXPECT_EQ(kPixelFormat32BGRA, 0x42475241U);
}

TEST(SampleBuffer, VideoFrameAnswersEveryAccessor) {
  const SampleBuffer frame = makeVideoFrame({1280, 720}, kPixelFormat420BiPlanarVideoRange, MediaTime::make(90, 30));
  const FormatDescription* format = formatDescription(&frame);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(mediaType(format), kMediaTypeVideo);
  EXPECT_EQ(mediaSubtype(format), kVideoCodecH264);
  EXPECT_EQ(videoDimensions(format).width, 1280);
  EXPECT_EQ(videoDimensions(format).height, 720);
  EXPECT_EQ(pixelFormatType(imageBuffer(&frame)), kPixelFormat420BiPlanarVideoRange);
  // 90 units at a timescale of 30 per second give 3.0 seconds.
  EXPECT_DOUBLE_EQ(seconds(presentationTimeStamp(&frame)), 3.0);
}

TEST(SampleBuffer, AudioBufferHasATypeButNoDimensionsOrImage) {
  const SampleBuffer audio = makeAudioBuffer(MediaTime::make(1, 2));
  const FormatDescription* format = formatDescription(&audio);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(mediaType(format), kMediaTypeAudio);
  EXPECT_EQ(mediaSubtype(format), kAudioFormatLinearPCM);
  EXPECT_EQ(videoDimensions(format).width, 0);
  EXPECT_EQ(videoDimensions(format).height, 0);
  EXPECT_EQ(imageBuffer(&audio), nullptr);
  // The null image is passed straight on, so a caller may chain the two calls without a check
  // between them.
  EXPECT_EQ(pixelFormatType(imageBuffer(&audio)), 0U);
}

TEST(SampleBuffer, NullBufferAndBareBufferYieldNothing) {
  const SampleBuffer bare{};
  // The cast gives both list elements one type; a plain nullptr beside a pointer would leave the
  // loop's list without a deducible type.
  for (SampleBufferRef buffer : {static_cast<SampleBufferRef>(nullptr), &bare}) {
    EXPECT_EQ(formatDescription(buffer), nullptr);
    EXPECT_EQ(mediaType(formatDescription(buffer)), 0U);
    EXPECT_EQ(imageBuffer(buffer), nullptr);
    EXPECT_FALSE(isNumeric(presentationTimeStamp(buffer)));
    EXPECT_TRUE(std::isnan(seconds(presentationTimeStamp(buffer))));
  }
}

struct TimeCase {
  const char* name;
  MediaTime time;
  bool numeric;
  double expectedSeconds;  // NaN: not a number expected
};

// Being numeric and having a value in seconds are separate answers: the infinities are not numeric
// yet convert to a signed infinity. A zero timescale must give NaN even with the valid flag set,
// where a plain floating-point 5 / 0 would give infinity.
TEST(MediaTime, OnlyValidDefiniteFiniteTimesAreNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const TimeCase cases[] = {
      {"rational", MediaTime::make(-3, 4), true, -0.75},
      {"rounded", {1001, 30000, MediaTime::kValid | MediaTime::kHasBeenRounded, 0}, true, 1001.0 / 30000.0},
      {"invalid", MediaTime::invalid(), false, nan},
      {"invalid with value", {5, 1, 0, 0}, false, nan},
      {"indefinite", MediaTime::indefinite(), false, nan},
      {"positive infinity", MediaTime::positiveInfinity(), false, inf},
      {"negative infinity", MediaTime::negativeInfinity(), false, -inf},
      {"zero timescale", {5, 0, MediaTime::kValid, 0}, false, nan},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isNumeric(c.time), c.numeric);
    // NaN compares unequal to itself, so it needs its own check; the infinities go through the
    // ordinary comparison.
    if (std::isnan(c.expectedSeconds)) {
      EXPECT_TRUE(std::isnan(seconds(c.time)));
    } else {
      EXPECT_DOUBLE_EQ(seconds(c.time), c.expectedSeconds);
    }
  }
}

}  // namespace
}  // namespace orn::media
