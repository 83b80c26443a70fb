#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/overrides.h"
#include "platform/kernel/process.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Exported from this executable (it is linked with its symbols in the dynamic table), so that
// the loader can name it and find it by name.
extern "C" [[gnu::noinline]] int orn_kernel_test_marker(int value) { return value * 3 + 1; }

extern "C" [[gnu::noinline]] void orn_kernel_test_capture(std::vector<std::uintptr_t>* addresses,
                                                          std::size_t maximum) {
  *addresses = orn::kernel::returnAddresses(maximum);
}

namespace {

namespace kernel = orn::kernel;

std::uintptr_t addressOf(auto* function) { return reinterpret_cast<std::uintptr_t>(function); }

std::string thisExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { kernel::resetAllOverrides(); }
};

TEST_F(Loader, NamesTheImageAndSymbolOfAFunctionInThisExecutable) {
  const std::uintptr_t marker = addressOf(&orn_kernel_test_marker);
  const auto location = kernel::locateAddress(marker + 1);
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->imagePath, thisExecutable()) << "the real path, not argv[0]";
  EXPECT_LE(location->loadAddress, marker);
  ASSERT_TRUE(location->symbol.has_value());
  EXPECT_EQ(location->symbol->name, "orn_kernel_test_marker");
  EXPECT_EQ(location->symbol->address, marker);
}

TEST_F(Loader, NamesTheLibraryThatDefinesAPlatformFunction) {
  const std::uintptr_t function = addressOf(&kernel::processIdentifier);
  const auto location = kernel::locateAddress(function);
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(std::filesystem::path(location->imagePath).filename(), "liborrindel_platform.so");
  ASSERT_TRUE(location->symbol.has_value());
  EXPECT_NE(location->symbol->name.find("processIdentifier"), std::string::npos)
      << location->symbol->name;

  const auto ownImage = kernel::locateAddress(addressOf(&orn_kernel_test_marker));
  ASSERT_TRUE(ownImage.has_value());
  EXPECT_NE(location->loadAddress, ownImage->loadAddress);
}

TEST_F(Loader, PlacesNoImageAtAnAddressOutsideEveryImage) {
  const auto heap = std::make_unique<int>(7);
  EXPECT_FALSE(kernel::locateAddress(reinterpret_cast<std::uintptr_t>(heap.get())).has_value());
  EXPECT_FALSE(kernel::locateAddress(0).has_value());
}

TEST_F(Loader, ReturnAddressesStartInTheCallerAndRespectTheMaximum) {
  std::vector<std::uintptr_t> addresses;
  orn_kernel_test_capture(&addresses, 8);
  EXPECT_EQ(addresses.size(), 8U) << "the test runner's frames lie below";
  const auto innermost = kernel::locateAddress(addresses.front());
  ASSERT_TRUE(innermost.has_value());
  ASSERT_TRUE(innermost->symbol.has_value());
  EXPECT_EQ(innermost->symbol->name, "orn_kernel_test_capture");
  EXPECT_EQ(innermost->imagePath, thisExecutable());

  orn_kernel_test_capture(&addresses, 1);
  EXPECT_EQ(addresses.size(), 1U);
  orn_kernel_test_capture(&addresses, 0);
  EXPECT_TRUE(addresses.empty());
}

TEST_F(Loader, ReadsTheElfHeaderOnlyAtAnImageStart) {
  const auto location = kernel::locateAddress(addressOf(&orn_kernel_test_marker));
  ASSERT_TRUE(location.has_value());
  const auto header = kernel::imageHeader(location->loadAddress);
  ASSERT_TRUE(header.has_value());
  EXPECT_TRUE(header->is64Bit);
  EXPECT_TRUE(header->fileType == ET_DYN || header->fileType == ET_EXEC) << header->fileType;
  ASSERT_EQ(header->bytes.size(), sizeof(Elf64_Ehdr));
  EXPECT_EQ(header->bytes[0], 0x7F);
  EXPECT_EQ(header->bytes[1], 'E');

  const auto library = kernel::locateAddress(addressOf(&kernel::processIdentifier));
  ASSERT_TRUE(library.has_value());
  const auto libraryHeader = kernel::imageHeader(library->loadAddress);
  ASSERT_TRUE(libraryHeader.has_value());
  EXPECT_EQ(libraryHeader->fileType, ET_DYN);
  EXPECT_EQ(libraryHeader->machine, header->machine);

  EXPECT_FALSE(kernel::imageHeader(location->loadAddress + 16).has_value());
  EXPECT_FALSE(kernel::imageHeader(0).has_value());
}

TEST_F(Loader, ReadsAStableBuildIdentifierPerImage) {
  const auto own = kernel::locateAddress(addressOf(&orn_kernel_test_marker));
  const auto library = kernel::locateAddress(addressOf(&kernel::processIdentifier));
  ASSERT_TRUE(own.has_value());
  ASSERT_TRUE(library.has_value());

  const auto ownId = kernel::imageBuildId(own->loadAddress);
  ASSERT_TRUE(ownId.has_value());
  EXPECT_GE(ownId->size(), 16U);
  EXPECT_EQ(kernel::imageBuildId(own->loadAddress), ownId);
  const auto libraryId = kernel::imageBuildId(library->loadAddress);
  ASSERT_TRUE(libraryId.has_value());
  EXPECT_NE(*libraryId, *ownId);

  EXPECT_FALSE(kernel::imageBuildId(own->loadAddress + 16).has_value());
}

TEST_F(Loader, FindsExportedFunctionsByNameOnly) {
  EXPECT_EQ(kernel::findFunction("orn_kernel_test_marker"),
            reinterpret_cast<void*>(&orn_kernel_test_marker));
  EXPECT_NE(kernel::findFunction("getpid"), nullptr) << "searched in every loaded image";
  EXPECT_EQ(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  EXPECT_EQ(kernel::findFunction(""), nullptr);
  EXPECT_EQ(kernel::findFunction(std::string("getpid\0x", 8)), nullptr);
}

TEST_F(Loader, OverridesStandInForTheLoaderUntilReset) {
  const std::uintptr_t marker = addressOf(&orn_kernel_test_marker);
  kernel::overrideAddressLocator([](std::uintptr_t address) -> std::optional<kernel::ImageLocation> {
    return kernel::ImageLocation{"/Apps/Halvora.app/Runner", address - 0x40, std::nullopt};
  });
  kernel::overrideBuildIdReader([](std::uintptr_t) -> std::optional<std::vector<std::uint8_t>> {
    return std::nullopt;
  });
  kernel::overrideFunctionFinder([](std::string_view name) -> void* {
    return name == "HVWarningTraceSnapshot" ? reinterpret_cast<void*>(&orn_kernel_test_marker)
                                            : nullptr;
  });
  kernel::overrideReturnAddresses({0x1000, 0x2000, 0x3000});

  EXPECT_EQ(kernel::locateAddress(0x1040)->imagePath, "/Apps/Halvora.app/Runner");
  EXPECT_EQ(kernel::locateAddress(0x1040)->loadAddress, 0x1000U);
  EXPECT_FALSE(kernel::imageBuildId(kernel::locateAddress(marker)->loadAddress).has_value());
  EXPECT_NE(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  EXPECT_EQ(kernel::findFunction("orn_kernel_test_marker"), nullptr);
  EXPECT_EQ(kernel::returnAddresses(2), (std::vector<std::uintptr_t>{0x1000, 0x2000}));

  kernel::resetAllOverrides();
  EXPECT_EQ(kernel::locateAddress(marker)->imagePath, thisExecutable());
  EXPECT_TRUE(kernel::imageBuildId(kernel::locateAddress(marker)->loadAddress).has_value());
  EXPECT_EQ(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  EXPECT_NE(kernel::returnAddresses(2).size(), 0U);
}

}  // namespace
