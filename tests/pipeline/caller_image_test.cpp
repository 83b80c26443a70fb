/*
 * Checks how return addresses become JSON records of image name, offset, build UUID and symbol.
 * Mach-O headers are first built byte by byte and given to the UUID reader, including ones whose
 * declared sizes are false. A fixture then replaces the address locator and the header reader with
 * lookups in a table of simulated images, so that a fixed stack yields exact records. The last
 * test uses the real loader of the running process, so the fixture has to remove its overrides
 * after each test, or that test would see the simulated images.
 */
#include "pipeline/caller_image.h"

#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/mach_header.h"
#include "platform/kernel/overrides.h"
#include "platform/uuid/uuid.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Exported from this executable, so that the loader names it by its symbol.
extern "C" [[gnu::noinline]] void orn_pipeline_test_capture(nlohmann::ordered_json* records,
                                                            std::span<const std::string_view> filter) {
  *records = orn::pipeline::captureCallerImages(filter, orn::pipeline::kFrameStackMaximum);
}

namespace {

namespace kernel = orn::kernel;
namespace macho = orn::kernel::macho;
using nlohmann::ordered_json;
using orn::pipeline::buildUuidFromImageHeader;
using orn::pipeline::callerImages;
using orn::pipeline::captureCallerImages;
using orn::pipeline::kFrameImageFilter;
using orn::pipeline::kFrameStackMaximum;

using Bytes = std::vector<std::uint8_t>;

// --- Header fixtures -------------------------------------------------------------------------

constexpr std::string_view kUuidText = "12345678-9ABC-DEF0-1122-334455667788";
// Differs from the default UUID so that a result shows which of two UUID commands was read.
constexpr std::string_view kOtherUuidText = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";

// Copies the word in the machine's own byte order. Going through memcpy avoids any alignment
// demand on the vector's end.
void appendWord(Bytes& bytes, std::uint32_t word) {
  const std::size_t start = bytes.size();
  bytes.resize(start + sizeof word);
  std::memcpy(bytes.data() + start, &word, sizeof word);
}

// A command of `size` declared bytes; `length` bytes are actually written (the size by default).
Bytes rawCommand(std::uint32_t type, std::uint32_t size, std::optional<std::size_t> length = {}) {
  Bytes bytes;
  appendWord(bytes, type);
  appendWord(bytes, size);
  // The declared size and the written length are separate so that a command can lie about itself:
  // a size of 0 with a length of 8 is a bare command header claiming no bytes. A length below 8
  // would cut into the two words just written.
  bytes.resize(length.value_or(size), 0xAB);
  return bytes;
}

Bytes segmentCommand() { return rawCommand(macho::kLoadCommandSegment64, sizeof(macho::SegmentCommand64)); }

// At least 8 bytes are written, which keeps the subtraction below from wrapping. A declared size
// of 16 leaves room for only 8 of the 16 UUID bytes. The text must be a valid UUID, since the
// parse result is dereferenced unchecked.
Bytes uuidCommand(std::string_view text = kUuidText, std::uint32_t size = sizeof(macho::UuidCommand)) {
  Bytes bytes = rawCommand(macho::kLoadCommandUuid, size, std::max<std::size_t>(size, 8));
  const auto uuid = orn::uuid::Uuid::parse(text)->bytes();
  std::copy_n(uuid.begin(), std::min<std::size_t>(uuid.size(), bytes.size() - 8), bytes.begin() + 8);
  return bytes;
}

// A 64-bit header declaring exactly the commands that follow it.
Bytes machImage(const std::vector<Bytes>& commands) {
  // The commands are joined first because the header has to state their total size.
  Bytes area;
  for (const auto& command : commands) {
    area.insert(area.end(), command.begin(), command.end());
  }
  Bytes bytes;
  appendWord(bytes, macho::kMagic64);
  appendWord(bytes, static_cast<std::uint32_t>(macho::kCpuTypeArm64));
  appendWord(bytes, static_cast<std::uint32_t>(macho::kCpuSubtypeArm64All));
  appendWord(bytes, macho::kFileTypeExecute);
  // Count and size are true here; cases that need false ones patch the finished image through
  // withHeaderWord.
  appendWord(bytes, static_cast<std::uint32_t>(commands.size()));
  appendWord(bytes, static_cast<std::uint32_t>(area.size()));
  appendWord(bytes, macho::kFlagDynamicallyLinked);
  // The eighth word completes the 32-byte header of the 64-bit format, and the commands have to
  // start right after it.
  appendWord(bytes, 0);
  bytes.insert(bytes.end(), area.begin(), area.end());
  return bytes;
}

// The same bytes with one header field changed.
Bytes withHeaderWord(Bytes bytes, std::size_t offset, std::uint32_t word) {
  std::memcpy(bytes.data() + offset, &word, sizeof word);
  return bytes;
}
Bytes withMagic(Bytes bytes, std::uint32_t magic) { return withHeaderWord(std::move(bytes), 0, magic); }
// The count is the fifth header word, at 4 * 4 = 16, and the size of the commands follows at 20.
Bytes withCommandCount(Bytes bytes, std::uint32_t count) { return withHeaderWord(std::move(bytes), 16, count); }
Bytes withCommandsSize(Bytes bytes, std::uint32_t size) { return withHeaderWord(std::move(bytes), 20, size); }

// A command declaring 7 bytes, whose bytes from the seventh on read as a 9-byte command: a walker
// that accepted the size would step on to the command after it.
Bytes sevenByteCommand() {
  Bytes bytes = rawCommand(0x2A, 7, 16);
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  // Stepping 7 bytes lands on byte 7, the zero top byte of the size word. From there bytes 7 to 10
  // read as type 0 and bytes 11 to 14 as size 9, and 7 + 9 = 16 is where the UUID command starts.
  // That misreading sees three commands, so the test declares three: a walker that took the size
  // of 7 would find the UUID and fail the case.
  bytes[11] = 9;
  return bytes;
}

Bytes firstBytes(Bytes bytes, std::size_t count) {
  // Shortens only when `count` is below the current size; a larger count would pad with zeros
  // instead.
  bytes.resize(count);
  bytes.shrink_to_fit();  // a read past the end is a read outside the allocation
  return bytes;
}

TEST(BuildUuidFromImageHeader, WalksTheLoadCommandsWithinTheirBounds) {
  struct Case {
    std::string_view what;
    Bytes header;
    std::optional<std::string_view> uuid;
  };
  // Laid out as 32 header bytes, 72 for the segment and 24 for the UUID command, which therefore
  // starts at byte 104 and ends at 128. The cut-off cases below are sums of these sizes.
  const Bytes wellFormed = machImage({segmentCommand(), uuidCommand()});
  // Two outcomes must stay apart. A command size below 8 or past the area's end, such as 200 in an
  // area of 96, ends the walk with no UUID even though a good command follows. A UUID command of
  // 16 bytes is merely too short for its payload, so the walk steps over it and can still find a
  // later one. A declared area of 1 MiB is refused outright, while one byte less is accepted and
  // clipped to the bytes present.
  const Case cases[] = {
      {"a segment command, then the UUID command", wellFormed, kUuidText},
      {"an 8-byte command is stepped over", machImage({rawCommand(0x2A, 8), uuidCommand()}), kUuidText},
      {"a short UUID command is stepped over",
       machImage({uuidCommand(kOtherUuidText, 16), uuidCommand()}), kUuidText},
      {"the first UUID command wins", machImage({uuidCommand(), uuidCommand(kOtherUuidText)}), kUuidText},
      {"wrong magic", withMagic(wellFormed, 0xCAFEBABE), std::nullopt},
      {"a 32-bit header", withMagic(wellFormed, 0xFEEDFACE), std::nullopt},
      {"the other byte order", withMagic(wellFormed, 0xCFFAEDFE),
       std::nullopt},
      {"a command size of 0", machImage({rawCommand(0x2A, 0, 8), uuidCommand()}), std::nullopt},
      {"a command size of 7", withCommandCount(machImage({sevenByteCommand(), uuidCommand()}), 3),
       std::nullopt},
      {"a command size past the commands' end",
       machImage({rawCommand(macho::kLoadCommandSegment64, 200, 72), uuidCommand()}),
       std::nullopt},
      {"commands of 1 MiB",
       withCommandsSize(wellFormed, 1 << 20), std::nullopt},
      {"commands just below 1 MiB, area cut to the bytes given",
       withCommandsSize(wellFormed, (1 << 20) - 1), kUuidText},
      {"no commands", withCommandCount(wellFormed, 0), std::nullopt},
      {"the count ends the walk before the UUID",
       withCommandCount(wellFormed, 1), std::nullopt},
      {"the declared size ends the area inside the UUID command",
       withCommandsSize(wellFormed, 72 + 16), std::nullopt},
      {"an area too small for one command header",
       withCommandsSize(machImage({uuidCommand()}), 4), std::nullopt},
      {"no UUID command", machImage({segmentCommand(), segmentCommand()}), std::nullopt},
      {"a UUID command shorter than its payload", machImage({segmentCommand(), uuidCommand(kUuidText, 16)}),
       std::nullopt},
      {"bytes end inside the UUID command", firstBytes(wellFormed, 32 + 72 + 18), std::nullopt},
      {"bytes end after the UUID command, though more are declared",
       firstBytes(machImage({segmentCommand(), uuidCommand(), segmentCommand()}), 32 + 72 + 24), kUuidText},
      {"bytes end inside the header", firstBytes(wellFormed, 20), std::nullopt},
      {"no bytes", Bytes{}, std::nullopt},
  };
  for (const auto& [what, header, uuid] : cases) {
    EXPECT_EQ(buildUuidFromImageHeader(header), uuid) << what;
  }
}

// --- Capture over a simulated phone ----------------------------------------------------------

constexpr std::uintptr_t kImageLength = 0x100000;

// An image with no header stands for one whose header cannot be read; its frames are still
// recorded, without a UUID.
struct SimulatedImage {
  std::string path;
  std::uintptr_t start;
  std::optional<Bytes> header;
};

constexpr std::string_view kRunnerUuid = "52554E4E-4552-4A00-8000-000000000001";
constexpr std::string_view kFlutterUuid = "464C5554-5445-5200-8000-000000000002";
constexpr std::string_view kProbeUuid = "4F52524E-444C-4500-8000-000000000003";
// Shared by the system images. It appears in no expected record, so seeing it means a system frame
// was admitted.
constexpr std::string_view kSystemUuid = "53595354-454D-4000-8000-000000000004";

// The bases lie much further apart than kImageLength, so no address falls in two images.
constexpr std::uintptr_t kKernel = 0x1000'0000;
constexpr std::uintptr_t kUiKit = 0x2000'0000;
constexpr std::uintptr_t kLowerCaseNamesake = 0x2800'0000;
constexpr std::uintptr_t kRunner = 0x3000'0000;
constexpr std::uintptr_t kFlutter = 0x4000'0000;
constexpr std::uintptr_t kProbe = 0x5000'0000;
constexpr std::uintptr_t kAppFramework = 0x6000'0000;
// Below the lowest image, so the locator finds nothing for it.
constexpr std::uintptr_t kNowhere = 0x0800'0000;

// The overrides hold `this` and read the tables when they are called, not when they are installed.
// A test can therefore fill symbols_ after SetUp and still have the names found.
class CallerImages : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bundle = "/private/var/containers/Bundle/Application/0C1D2E3F/Halvora.app/";
    images_ = {
        {"/usr/lib/system/libsystem_kernel.dylib", kKernel, machImage({segmentCommand(), uuidCommand(kSystemUuid)})},
        {"/System/Library/PrivateFrameworks/UIKitCore.framework/UIKitCore", kUiKit,
         machImage({segmentCommand(), uuidCommand(kSystemUuid)})},
        {"/usr/lib/liborrindel_support.dylib", kLowerCaseNamesake, machImage({uuidCommand(kSystemUuid)})},
        {bundle + "Halvora", kRunner, machImage({segmentCommand(), segmentCommand(), uuidCommand(kRunnerUuid)})},
        {bundle + "Frameworks/Flutter.framework/Flutter", kFlutter,
         machImage({segmentCommand(), uuidCommand(kFlutterUuid)})},
        {"/Library/MobileSubstrate/DynamicLibraries/Orrindel.dylib", kProbe,
         machImage({segmentCommand(), uuidCommand(kProbeUuid)})},
        {bundle + "Frameworks/App.framework/App", kAppFramework, std::nullopt},
    };
    kernel::overrideAddressLocator([this](std::uintptr_t address) -> std::optional<kernel::ImageLocation> {
      for (const auto& image : images_) {
        // The end is exclusive.
        if (address >= image.start && address < image.start + kImageLength) {
          kernel::ImageLocation location{image.path, image.start, std::nullopt};
          // Symbols are keyed by the exact return address, so a frame has a name only if the test
          // gave it one. The symbol is placed 4 bytes before the address, while the expected
          // offsets count from the image start, so mixing up the two bases would show.
          if (const auto symbol = symbols_.find(address); symbol != symbols_.end()) {
            location.symbol = kernel::NearestSymbol{symbol->second, address - 4};
          }
          return location;
        }
      }
      return std::nullopt;
    });
    kernel::overrideImageHeaderReader(
        [this](std::uintptr_t start) -> std::optional<std::span<const std::uint8_t>> {
          for (const auto& image : images_) {
            // The header is asked for by the image's exact start, not by an address inside it. The
            // span points into images_, so the table must not change while a result is in use.
            if (image.start == start && image.header) {
              return std::span<const std::uint8_t>(*image.header);
            }
          }
          return std::nullopt;
        });
  }

  // Has to run before the fixture is destroyed, because the installed lambdas would otherwise keep
  // a dangling `this`.
  void TearDown() override { kernel::resetAllOverrides(); }

  // 40 return addresses, innermost first: 20 in system libraries, then the host's, its
  // frameworks', the probe's and one that no image holds.
  std::vector<std::uintptr_t> hostStack() const {
    std::vector<std::uintptr_t> stack;
    for (std::uintptr_t i = 0; i < 20; ++i) {
      const std::uintptr_t systemImages[] = {kKernel, kUiKit, kLowerCaseNamesake};
      // The index cycles through the three system images, so i = 4 gives kUiKit + 0x400. The
      // largest offset, 0x1300, stays well inside an image.
      stack.push_back(systemImages[i % 3] + 0x100 * i);
    }
    // 18 of these 20 addresses lie in admitted images; kNowhere and the UIKit frame do not. The
    // twelfth admitted one is kRunner + 0x4000, which leaves six beyond the maximum to show that
    // the capture stops.
    const std::uintptr_t rest[] = {
        kRunner + 0x1A2C, kNowhere,         kProbe + 0x4410,   kFlutter + 0x88,   kUiKit + 0x10,
        kAppFramework + 0x3000, kRunner + 0x2000, kProbe + 0x10,  kFlutter + 0x99,   kRunner + 0x3000,
        kRunner + 0x3004, kProbe + 0x20,    kFlutter + 0x100,  kRunner + 0x4000,  kRunner + 0x5000,
        kProbe + 0x30,    kFlutter + 0x200, kRunner + 0x6000,  kRunner + 0x7000,  kRunner + 0x8000,
    };
    stack.insert(stack.end(), std::begin(rest), std::end(rest));
    return stack;
  }

  std::vector<SimulatedImage> images_;
  std::map<std::uintptr_t, std::string> symbols_;
};

// An absent UUID or symbol leaves its key out instead of storing null, and ordered_json keeps the
// keys in the order they are added here.
ordered_json record(std::string_view image, std::uint64_t offset, std::optional<std::string_view> uuid,
                    std::optional<std::string> symbol = std::nullopt) {
  ordered_json made{{"image", image}, {"offset", offset}};
  if (uuid) {
    made["uuid"] = *uuid;
  }
  if (symbol) {
    made["symbol"] = *symbol;
  }
  return made;
}

TEST_F(CallerImages, RecordsOnlyTheHostsAndTheProbesImagesUpToTheMaximum) {
  symbols_[kRunner + 0x1A2C] = "main";
  // Longer than the limit on symbol names: the expected record keeps the first 160 of the 200
  // characters.
  symbols_[kProbe + 0x4410] = std::string(200, 'x');
  symbols_[kRunner + 0x2000] = "-[HVPipManager enqueueSampleBuffer:]";
  symbols_[kAppFramework + 0x3000] = "";  // the loader found no name
  // A named symbol in a system image must not get its frame recorded.
  symbols_[kUiKit + 0x10] = "-[UIView layoutSubviews]";
  const auto stack = hostStack();
  ASSERT_EQ(stack.size(), 40U);

  // The 20 system frames at the top of the stack use up none of the 12 places; the limit counts
  // records, not frames examined. An empty symbol name, as in the App record, is treated like no
  // name.
  const ordered_json expected = {
      record("Halvora", 0x1A2C, kRunnerUuid, "main"),
      record("Orrindel.dylib", 0x4410, kProbeUuid, std::string(160, 'x')),
      record("Flutter", 0x88, kFlutterUuid),
      record("App", 0x3000, std::nullopt),
      record("Halvora", 0x2000, kRunnerUuid, "-[HVPipManager enqueueSampleBuffer:]"),
      record("Orrindel.dylib", 0x10, kProbeUuid),
      record("Flutter", 0x99, kFlutterUuid),
      record("Halvora", 0x3000, kRunnerUuid),
      record("Halvora", 0x3004, kRunnerUuid),
      record("Orrindel.dylib", 0x20, kProbeUuid),
      record("Flutter", 0x100, kFlutterUuid),
      record("Halvora", 0x4000, kRunnerUuid),
  };
  EXPECT_EQ(callerImages(stack, kFrameImageFilter, kFrameStackMaximum), expected);

  // Puts the same stack in place of the thread's return addresses, so both entry points must agree
  // record for record.
  kernel::overrideReturnAddresses(stack);
  EXPECT_EQ(captureCallerImages(kFrameImageFilter, kFrameStackMaximum), expected)
      << "the capture reads the thread's own return addresses";
}

TEST_F(CallerImages, AdmitsByCaseSensitiveFragmentAndStopsAtTheMaximum) {
  const auto stack = hostStack();
  // With a limit of 100 the fourth probe frame, at 0x30, appears too; under the maximum of 12 it
  // was cut off.
  const std::array<std::string_view, 1> probeOnly{"Orrindel"};
  EXPECT_EQ(callerImages(stack, probeOnly, 100),
            (ordered_json{record("Orrindel.dylib", 0x4410, kProbeUuid), record("Orrindel.dylib", 0x10, kProbeUuid),
                          record("Orrindel.dylib", 0x20, kProbeUuid), record("Orrindel.dylib", 0x30, kProbeUuid)}))
      << "liborrindel_support is not the probe";

  // The two records are the host frame at 0x1A2C and the probe frame at 0x4410. The unmapped
  // address between them takes no place.
  const auto firstTwo = callerImages(stack, kFrameImageFilter, 2);
  ASSERT_EQ(firstTwo.size(), 2U);
  EXPECT_EQ(firstTwo.at(1).at("offset"), 0x4410U);
  // A limit of zero, an empty filter and an empty stack each give an empty array, not null. An
  // empty filter admits nothing; it does not mean "no restriction".
  EXPECT_EQ(callerImages(stack, kFrameImageFilter, 0), ordered_json::array());
  EXPECT_EQ(callerImages(stack, {}, 12), ordered_json::array());
  EXPECT_EQ(callerImages({}, kFrameImageFilter, 12), ordered_json::array());
}

// --- Capture over the real loader ------------------------------------------------------------

TEST(CallerImagesOnThisProcess, NameThisExecutableWithItsBuildUuidAndTheProbeByItsFileName) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto function = reinterpret_cast<std::uintptr_t>(&orn_pipeline_test_capture);
  const auto image = kernel::locateAddress(function);
  ASSERT_TRUE(image.has_value());

  // The full path serves as the fragment, so only frames of this executable are admitted. The view
  // points into `self`, which has to outlive it.
  const std::array<std::string_view, 1> thisExecutable{self};
  ordered_json records;
  orn_pipeline_test_capture(&records, thisExecutable);
  ASSERT_FALSE(records.empty());
  // The capture function is not inlined and still has to store the result after the call, so its
  // own frame is on the stack and is the innermost one in this executable.
  const auto& innermost = records.front();
  EXPECT_EQ(innermost.value("image", ""), std::filesystem::path(self).filename().string());
  EXPECT_EQ(innermost.value("uuid", ""), ORN_PIPELINE_TEST_BUILD_UUID);
  EXPECT_EQ(innermost.value("symbol", ""), "orn_pipeline_test_capture");
  const auto offset = innermost.at("offset").get<std::uint64_t>();
  // Subtracting the load address turns the function's address into an offset comparable with the
  // record. The return address must lie past the function's start and within 0x400 bytes of it,
  // which ties the record to this call and not to some other place in the executable.
  EXPECT_GT(offset, function - image->loadAddress) << "a return address lies after the call";
  EXPECT_LT(offset, function - image->loadAddress + 0x400);
  // The filter admits a single image, so frames further out must carry the same build UUID.
  for (const auto& each : records) {
    EXPECT_EQ(each.value("uuid", ""), ORN_PIPELINE_TEST_BUILD_UUID) << each.dump();
  }

  // With the standard filter the innermost admitted frame belongs to the library that does the
  // capturing, not to the function that called it.
  orn_pipeline_test_capture(&records, kFrameImageFilter);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().value("image", ""), "Orrindel.so");
  // A substring is enough because a C++ symbol is mangled around the function's name; the extern
  // "C" function above can be compared exactly.
  EXPECT_NE(records.front().value("symbol", "").find("captureCallerImages"), std::string::npos)
      << records.front().dump();
  const auto probeUuid = records.front().value("uuid", "");
  // Has to be asserted first, because the next line dereferences the parse result. Parsing and
  // printing again in upper case must reproduce the recorded text unchanged.
  ASSERT_TRUE(orn::uuid::Uuid::parse(probeUuid).has_value()) << records.front().dump();
  EXPECT_EQ(orn::uuid::Uuid::parse(probeUuid)->upper(), probeUuid) << "canonical upper-case text";
}

}  // namespace
