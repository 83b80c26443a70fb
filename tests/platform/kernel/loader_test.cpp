/*
 * Checks address lookup, lookup of functions by name and call stack capture against the running
 * test process itself: two functions exported from this executable are the known targets.
 * Addresses captured by one call are fed to the locator, so the stack and loader halves are tested
 * together. The last test swaps each query for a canned answer and then goes back to the real
 * ones. Overrides are process-wide state, so the fixture clears them after each test.
 */
#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/overrides.h"
#include "platform/kernel/process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Exported from this executable (it is linked with its symbols in the dynamic table), so that
// the loader can name it and find it by name.
extern "C" [[gnu::noinline]] int orn_kernel_test_marker(int value) { return value * 3 + 1; }

// The address recorded for the call to returnAddresses lies inside this function, because the
// result is still to be stored when that call returns. Together with noinline this gives the
// captured stack a known innermost frame.
extern "C" [[gnu::noinline]] void orn_kernel_test_capture(std::vector<std::uintptr_t>* addresses,
                                                          std::size_t maximum) {
  *addresses = orn::kernel::returnAddresses(maximum);
}

namespace {

namespace kernel = orn::kernel;

std::uintptr_t addressOf(auto* function) { return reinterpret_cast<std::uintptr_t>(function); }

// Resolves the kernel's link to the running binary, so the result does not depend on how the test
// was started.
std::string thisExecutable() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class Loader : public ::testing::Test {
 protected:
  void TearDown() override { kernel::resetAllOverrides(); }
};

TEST_F(Loader, NamesTheImageAndSymbolOfAFunctionInThisExecutable) {
  const std::uintptr_t marker = addressOf(&orn_kernel_test_marker);
  // One byte past the start stands for an address in the middle of a function, as a return address
  // is. The lookup must still report the function's own start, checked below against `marker`.
  const auto location = kernel::locateAddress(marker + 1);
  ASSERT_TRUE(location.has_value());
  EXPECT_EQ(location->imagePath, thisExecutable()) << "the real path, not argv[0]";
  // The image is mapped from its load address upwards, so that address can't lie above a function
  // in it.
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
  // A substring is enough because the exported C++ name may be mangled, with the identifier
  // embedded in it.
  EXPECT_NE(location->symbol->name.find("processIdentifier"), std::string::npos)
      << location->symbol->name;

  const auto ownImage = kernel::locateAddress(addressOf(&orn_kernel_test_marker));
  ASSERT_TRUE(ownImage.has_value());
  // Two images in one process have different load addresses; equal ones would mean that the lookup
  // ignored which image holds the address.
  EXPECT_NE(location->loadAddress, ownImage->loadAddress);
}

TEST_F(Loader, PlacesNoImageAtAnAddressOutsideEveryImage) {
  // A live heap address is readable memory but belongs to no loaded image, so being mapped must
  // not be enough for a match.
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

  // The same vector is reused: each capture assigns a whole new result, so the eight earlier
  // entries can't leak into the smaller counts.
  orn_kernel_test_capture(&addresses, 1);
  EXPECT_EQ(addresses.size(), 1U);
  orn_kernel_test_capture(&addresses, 0);
  EXPECT_TRUE(addresses.empty());
}

TEST_F(Loader, FindsExportedFunctionsByNameOnly) {
  EXPECT_EQ(kernel::findFunction("orn_kernel_test_marker"),
            reinterpret_cast<void*>(&orn_kernel_test_marker));
  EXPECT_NE(kernel::findFunction("getpid"), nullptr) << "searched in every loaded image";
  EXPECT_EQ(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  EXPECT_EQ(kernel::findFunction(""), nullptr);
  // The length of 8 keeps the embedded NUL and the `x` after it. A lookup that passed the bytes on
  // as a C string would stop at the NUL and wrongly find getpid.
  EXPECT_EQ(kernel::findFunction(std::string("getpid\0x", 8)), nullptr);
}

TEST_F(Loader, OverridesStandInForTheLoaderUntilReset) {
  const std::uintptr_t marker = addressOf(&orn_kernel_test_marker);
  kernel::overrideAddressLocator([](std::uintptr_t address) -> std::optional<kernel::ImageLocation> {
    // Derives the load address from the query, so that the test can see its argument arrive:
    // 0x1040 - 0x40 gives 0x1000.
    return kernel::ImageLocation{"/Apps/Halvora.app/Runner", address - 0x40, std::nullopt};
  });
  // Static storage, since the reader hands out a span that points into this array and is used
  // after the lambda has returned.
  static constexpr std::array<std::uint8_t, 4> kHeader{0xCF, 0xFA, 0xED, 0xFE};
  kernel::overrideImageHeaderReader(
      [](std::uintptr_t address) -> std::optional<std::span<const std::uint8_t>> {
        return address == 0x1000 ? std::optional(std::span(kHeader)) : std::nullopt;
      });
  kernel::overrideFunctionFinder([](std::string_view name) -> void* {
    return name == "HVWarningTraceSnapshot" ? reinterpret_cast<void*>(&orn_kernel_test_marker)
                                            : nullptr;
  });
  kernel::overrideReturnAddresses({0x1000, 0x2000, 0x3000});

  EXPECT_EQ(kernel::locateAddress(0x1040)->imagePath, "/Apps/Halvora.app/Runner");
  EXPECT_EQ(kernel::locateAddress(0x1040)->loadAddress, 0x1000U);
  // Compares pointers, not bytes: the span must be the one the override returned.
  EXPECT_EQ(kernel::imageHeader(0x1000)->data(), kHeader.data());
  // The replaced locator answers `marker - 0x40`, which is not 0x1000, so the replaced reader has
  // no header for it.
  EXPECT_FALSE(kernel::imageHeader(kernel::locateAddress(marker)->loadAddress).has_value());
  EXPECT_NE(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  // This name resolves in the real loader, so null shows that the override replaces the search and
  // does not merely come before it.
  EXPECT_EQ(kernel::findFunction("orn_kernel_test_marker"), nullptr);
  // The maximum applies to overridden stacks too: three addresses are set, and the first two come
  // back.
  EXPECT_EQ(kernel::returnAddresses(2), (std::vector<std::uintptr_t>{0x1000, 0x2000}));

  // Reset within the test so that the same queries can be repeated against the real loader.
  kernel::resetAllOverrides();
  EXPECT_EQ(kernel::locateAddress(marker)->imagePath, thisExecutable());
  EXPECT_TRUE(kernel::imageHeader(kernel::locateAddress(marker)->loadAddress).has_value());
  EXPECT_EQ(kernel::findFunction("HVWarningTraceSnapshot"), nullptr);
  EXPECT_NE(kernel::returnAddresses(2).size(), 0U);
}

}  // namespace
