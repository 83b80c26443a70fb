#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orn::kernel {

// Each lookup can be replaced by a test with a function of its own; overriding with an empty
// function is the same as resetting.

// --- Address to image -----------------------------------------------------------------------

struct NearestSymbol {
  std::string name;          // as the image exports it (not demangled)
  std::uintptr_t address = 0;
};

struct ImageLocation {
  std::string imagePath;         // file of the executable or library holding the address
  std::uintptr_t loadAddress = 0;  // where that image's header is mapped
  std::optional<NearestSymbol> symbol;  // nearest exported symbol at or below the address
};

// Which loaded image holds `address`, as the dynamic loader answers; nullopt when the address
// lies in no loaded image. The main executable is named by its real file path.
std::optional<ImageLocation> locateAddress(std::uintptr_t address);

using AddressLocator = std::function<std::optional<ImageLocation>(std::uintptr_t)>;
void overrideAddressLocator(AddressLocator locator);
void resetAddressLocator();

// --- Image header and build identifier ------------------------------------------------------

struct ImageHeader {
  bool is64Bit = false;
  std::uint16_t fileType = 0;  // ELF e_type (executable, shared object, ...)
  std::uint16_t machine = 0;   // ELF e_machine
  // The header as mapped in memory; valid while the image stays loaded.
  std::span<const std::uint8_t> bytes;
};

// The ELF header of the loaded image whose header is mapped at `loadAddress` (as given by
// locateAddress). nullopt when no loaded image starts there, so no arbitrary memory is read.
std::optional<ImageHeader> imageHeader(std::uintptr_t loadAddress);

using ImageHeaderReader = std::function<std::optional<ImageHeader>(std::uintptr_t)>;
void overrideImageHeaderReader(ImageHeaderReader reader);
void resetImageHeaderReader();

// The raw bytes of the GNU build identifier note of the loaded image at `loadAddress` (20 bytes
// for the usual SHA-1 identifier); nullopt when no image starts there or it carries no such
// note. Callers that need a UUID take the first 16 bytes when there are at least 16.
std::optional<std::vector<std::uint8_t>> imageBuildId(std::uintptr_t loadAddress);

using BuildIdReader = std::function<std::optional<std::vector<std::uint8_t>>(std::uintptr_t)>;
void overrideBuildIdReader(BuildIdReader reader);
void resetBuildIdReader();

// --- Functions by name ----------------------------------------------------------------------

// The address of the exported function `name` in any loaded image, searched in load order;
// nullptr when no image exports it.
void* findFunction(std::string_view name);

using FunctionFinder = std::function<void*(std::string_view)>;
void overrideFunctionFinder(FunctionFinder finder);
void resetFunctionFinder();

}  // namespace orn::kernel
