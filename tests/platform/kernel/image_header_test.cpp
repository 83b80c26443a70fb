/*
 * Checks the Mach-O header that kernel::imageHeader presents for an ELF image loaded in this
 * process. An address goes through locateAddress to the image's load address, imageHeader gives a
 * byte view for it, and takeApart walks that view's load commands into a PresentedImage.
 * Separately, readElfFile parses the image's file on disk to supply the expected segment count and
 * build identifier. Fixture libraries are held by Library, whose destruction unloads them, so the
 * tests can also check what happens to a view once its image is gone.
 */
#include "platform/kernel/loader.h"
#include "platform/kernel/mach_header.h"
#include "platform/kernel/overrides.h"
#include "platform/kernel/process.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace kernel = orn::kernel;
namespace macho = orn::kernel::macho;

using Uuid = std::array<std::uint8_t, 16>;

// Copies the value out instead of casting the pointer, because the offset may not be aligned for
// Value. Value must therefore be trivially copyable.
template <typename Value>
Value readAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The offset is checked first so that the subtraction cannot wrap around; adding offset and
  // sizeof(Value) instead could overflow for a huge offset.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(Value)) {
    throw std::out_of_range("read past the end of the bytes");
  }
  Value value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// What an image's file on disk says, read without the loader as an independent witness.
struct ElfFile {
  // Stays empty when the file has no build identifier section.
  std::vector<std::uint8_t> buildId;
  std::size_t loadSegments = 0;
};

// Reads `count` bytes at `offset` of an open file.
std::vector<std::uint8_t> readFileAt(std::ifstream& file, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // A read that hits the end of the file sets the stream's fail state, so a short read throws and
  // does not return partly filled bytes.
  if (!file) {
    throw std::out_of_range("read past the end of the file");
  }
  return bytes;
}

template <typename Value>
Value readFileAt(std::ifstream& file, std::uint64_t offset) {
  return readAt<Value>(readFileAt(file, offset, sizeof(Value)), 0);
}

// Takes two independent routes through the file: the program headers give the number of loadable
// segments, and the section headers lead to the build identifier. Both tables are stepped through
// with the entry sizes the header declares.
ElfFile readElfFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const auto header = readFileAt<Elf64_Ehdr>(file, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    throw std::runtime_error("not an ELF file: " + path.string());
  }
  ElfFile facts;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    const auto segment = readFileAt<Elf64_Phdr>(file, header.e_phoff + i * header.e_phentsize);
    facts.loadSegments += segment.p_type == PT_LOAD ? 1 : 0;
  }
  // Section names are stored as offsets into a string table, which is itself a section; e_shstrndx
  // says which one.
  const auto names = readFileAt<Elf64_Shdr>(file, header.e_shoff + header.e_shstrndx * header.e_shentsize);
  const auto nameTable = readFileAt(file, names.sh_offset, names.sh_size);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto section = readFileAt<Elf64_Shdr>(file, header.e_shoff + i * header.e_shentsize);
    // The offset is checked before it is used to form a pointer into the name table.
    if (section.sh_name >= nameTable.size() ||
        std::string_view(reinterpret_cast<const char*>(nameTable.data()) + section.sh_name) !=
            ".note.gnu.build-id") {
      continue;
    }
    const auto note = readFileAt<Elf64_Nhdr>(file, section.sh_offset);
    // The identifier follows the note's header and its owner name, which is padded to a multiple
    // of four: a name size of 4 stays 4, and 5 becomes 8.
    const std::uint64_t start = section.sh_offset + sizeof note + ((note.n_namesz + 3) & ~3U);
    facts.buildId = readFileAt(file, start, note.n_descsz);
  }
  return facts;
}

// A header view taken apart as a strict reader on the phone would.
struct PresentedImage {
  macho::Header64 header{};
  std::vector<macho::SegmentCommand64> segments;
  std::optional<Uuid> uuid;
  bool uuidBeforeSegment = false;
};

// Returns through a parameter because GoogleTest's ASSERT macros need a function returning void. A
// failed ASSERT leaves just this function, so a caller that must stop too has to wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void takeApart(std::span<const std::uint8_t> view, PresentedImage& image) {
  image.header = readAt<macho::Header64>(view, 0);
  ASSERT_EQ(image.header.magic, macho::kMagic64);
  ASSERT_EQ(view.size(), sizeof(macho::Header64) + image.header.commandsSize);
  std::size_t offset = sizeof(macho::Header64);
  for (std::uint32_t i = 0; i < image.header.commandCount; ++i) {
    const auto command = readAt<macho::LoadCommand>(view, offset);
    // A command smaller than its own prefix, above all one of size 0, would keep the walk from
    // advancing properly.
    ASSERT_GE(command.size, sizeof command) << "command " << i;
    ASSERT_EQ(command.size % 8, 0U) << "64-bit commands keep 8-byte alignment";
    ASSERT_LE(offset + command.size, view.size()) << "command " << i;
    if (command.command == macho::kLoadCommandSegment64) {
      ASSERT_EQ(command.size, sizeof(macho::SegmentCommand64));
      image.segments.push_back(readAt<macho::SegmentCommand64>(view, offset));
      // Becomes true, and stays so, once a segment follows the UUID. The order segment, segment,
      // UUID leaves it false; segment, UUID, segment sets it.
      image.uuidBeforeSegment = image.uuidBeforeSegment || image.uuid.has_value();
    } else if (command.command == macho::kLoadCommandUuid) {
      ASSERT_FALSE(image.uuid.has_value()) << "one UUID command at most";
      ASSERT_EQ(command.size, sizeof(macho::UuidCommand));
      image.uuid = readAt<macho::UuidCommand>(view, offset).uuid;
    }
    offset += command.size;
  }
  EXPECT_EQ(offset, view.size()) << "the commands fill the area exactly";
}

std::int32_t expectedCpuType() {
#if defined(__x86_64__)
  return macho::kCpuTypeX86_64;
#elif defined(__aarch64__)
  return macho::kCpuTypeArm64;
#else
  return macho::kCpuTypeAny;
#endif
}

// Needs at least sixteen bytes, since copy_n does not check the source's length; the caller
// asserts that beforehand. Longer identifiers are truncated.
Uuid firstSixteen(const std::vector<std::uint8_t>& buildId) {
  Uuid uuid{};
  std::copy_n(buildId.begin(), uuid.size(), uuid.begin());
  return uuid;
}

// The image holding `address`, checked against its file on disk.
void expectPresentedLikeItsFile(std::uintptr_t address, std::uint32_t fileType) {
  // Any address inside the image will do: locateAddress maps it to the image's start, which is
  // what imageHeader expects, and to the path of its file.
  const auto location = kernel::locateAddress(address);
  ASSERT_TRUE(location.has_value());
  const auto view = kernel::imageHeader(location->loadAddress);
  ASSERT_TRUE(view.has_value());
  PresentedImage image;
  ASSERT_NO_FATAL_FAILURE(takeApart(*view, image));
  const ElfFile file = readElfFile(location->imagePath);

  EXPECT_EQ(image.header.cpuType, expectedCpuType());
  EXPECT_EQ(image.header.fileType, fileType);
  EXPECT_NE(image.header.flags & macho::kFlagDynamicallyLinked, 0U);
  EXPECT_EQ(image.segments.size(), file.loadSegments);
  // File offset 0 is where the image's own header lies, so some segment has to start there.
  EXPECT_TRUE(std::ranges::any_of(image.segments, [](const auto& s) { return s.fileOffset == 0; }))
      << "a segment maps the header";
  EXPECT_TRUE(std::ranges::any_of(image.segments, [](const auto& s) {
    return (s.initialProtection & macho::kProtectionExecute) != 0 &&
           std::string(s.name.data()) == "__TEXT";
  })) << "a segment holds the code";
  ASSERT_GE(file.buildId.size(), 16U) << location->imagePath;
  // Compares an optional with a plain value, so a missing UUID command fails here too.
  EXPECT_EQ(image.uuid, firstSixteen(file.buildId));
  EXPECT_FALSE(image.uuidBeforeSegment) << "a reader has to step over the segments first";
}

// unique_ptr does not call its deleter for null, so dlclose is not reached when dlopen failed.
struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// RTLD_LOCAL keeps the library's symbols out of global lookup. That matters as the fixtures are
// all searched for the same function name, and dlsym is given the handle to pick the right one.
Library openLibrary(const char* path) {
  Library library(dlopen(path, RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    throw std::runtime_error(std::string("cannot load ") + path + ": " + dlerror());
  }
  return library;
}

std::uintptr_t loadAddressOf(const Library& library) {
  const auto location =
      kernel::locateAddress(reinterpret_cast<std::uintptr_t>(dlsym(library.get(), "orn_image_fixture")));
  if (!location) {
    throw std::runtime_error("the loader cannot place a loaded library");
  }
  return location->loadAddress;
}

std::optional<Uuid> uuidOfImageAt(std::uintptr_t loadAddress) {
  const auto view = kernel::imageHeader(loadAddress);
  if (!view) {
    throw std::runtime_error("no header for a loaded image");
  }
  PresentedImage image;
  takeApart(*view, image);
  return image.uuid;
}

class ImageHeader : public ::testing::Test {
 protected:
  void TearDown() override { kernel::resetAllOverrides(); }
};

// Gives the tests an address that lies in the main executable; noinline keeps it a real function
// of its own.
[[gnu::noinline]] int functionInThisExecutable(int value) { return value * 5; }

TEST_F(ImageHeader, MainExecutableIsAnExecutableCarryingItsBuildId) {
  expectPresentedLikeItsFile(reinterpret_cast<std::uintptr_t>(&functionInThisExecutable),
                             macho::kFileTypeExecute);
}

TEST_F(ImageHeader, DeviceLayerLibraryIsADylibCarryingItsBuildId) {
  expectPresentedLikeItsFile(reinterpret_cast<std::uintptr_t>(&kernel::processIdentifier),
                             macho::kFileTypeDylib);
}

TEST_F(ImageHeader, UuidCommandHoldsTheFirstSixteenBytesOfALongEnoughBuildId) {
  struct Case {
    const char* library;
    std::optional<Uuid> uuid;
  };
  // A build identifier that is too short, or absent, must give no UUID command at all, not one
  // padded with zeros. The header and its segments are still expected in those cases.
  const Case cases[] = {
      {ORN_IMAGE_FIXTURE_FIRST, Uuid{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                     0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
      {ORN_IMAGE_FIXTURE_SECOND, Uuid{0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78, 0x69, 0x5a,
                                      0x4b, 0x3c, 0x2d, 0x1e, 0x0f}},
      {ORN_IMAGE_FIXTURE_SHORT, std::nullopt},
      {ORN_IMAGE_FIXTURE_ANONYMOUS, std::nullopt},
  };
  for (const auto& [path, uuid] : cases) {
    SCOPED_TRACE(path);
    // Declared inside the loop so that the library stays loaded while its view is examined and is
    // closed before the next one opens.
    const Library library = openLibrary(path);
    const auto view = kernel::imageHeader(loadAddressOf(library));
    ASSERT_TRUE(view.has_value());
    PresentedImage image;
    ASSERT_NO_FATAL_FAILURE(takeApart(*view, image));
    EXPECT_EQ(image.header.fileType, macho::kFileTypeDylib);
    EXPECT_FALSE(image.segments.empty());
    EXPECT_EQ(image.uuid, uuid);
  }
}

TEST_F(ImageHeader, IsBuiltOnceAndOnlyForAnImageStart) {
  const auto location = kernel::locateAddress(reinterpret_cast<std::uintptr_t>(&functionInThisExecutable));
  ASSERT_TRUE(location.has_value());
  const auto first = kernel::imageHeader(location->loadAddress);
  const auto again = kernel::imageHeader(location->loadAddress);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(again.has_value());
  // The same pointer, not merely equal bytes, shows that the second call hands out the view built
  // by the first.
  EXPECT_EQ(first->data(), again->data());
  EXPECT_EQ(first->size(), again->size());

  // Three kinds of address that start no image: one 16 bytes inside an image, one on the heap, and
  // zero. Each must give an empty result, although the first belongs to a loaded image.
  const auto heap = std::make_unique<int>(7);
  EXPECT_FALSE(kernel::imageHeader(location->loadAddress + 16).has_value());
  EXPECT_FALSE(kernel::imageHeader(reinterpret_cast<std::uintptr_t>(heap.get())).has_value());
  EXPECT_FALSE(kernel::imageHeader(0).has_value());
}

TEST_F(ImageHeader, OutlivesItsImageAndIsNotLentToTheNextImageAtThatAddress) {
  Library first = openLibrary(ORN_IMAGE_FIXTURE_FIRST);
  const std::uintptr_t firstStart = loadAddressOf(first);
  const auto firstView = kernel::imageHeader(firstStart);
  ASSERT_TRUE(firstView.has_value());
  // A copy taken while the library is loaded, to compare the view with after unloading.
  const std::vector<std::uint8_t> firstBytes(firstView->begin(), firstView->end());

  // Closes the handle, which unloads the library provided nothing else holds it. The view must
  // therefore not point into the image's own memory.
  first.reset();
  EXPECT_TRUE(std::ranges::equal(*firstView, firstBytes)) << "handed-out bytes stay readable";
  EXPECT_FALSE(kernel::imageHeader(firstStart).has_value()) << "no image starts there any more";

  // The same library with another build identifier, so it is mapped into the same hole.
  const Library second = openLibrary(ORN_IMAGE_FIXTURE_SECOND);
  const std::uintptr_t secondStart = loadAddressOf(second);
  // A cache keyed by address alone would return the first library's UUID here if both were mapped
  // at the same place.
  EXPECT_EQ(uuidOfImageAt(secondStart), (Uuid{0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87, 0x78,
                                              0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f}));
  // The check above has already run and holds either way, but without a reused address it says
  // nothing about stale views, so the test reports itself as skipped rather than passed.
  if (secondStart != firstStart) {
    GTEST_SKIP() << "the loader mapped the second library elsewhere, so there was nothing to confuse";
  }
}

}  // namespace
