#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// --- Image header, in the phone's shape ------------------------------------------------------

// The header of the loaded image whose header is mapped at `loadAddress` (as locateAddress gives
// it), presented as on the phone: a 64-bit Mach-O header (mach_header.h) followed by its load
// commands, one segment command per loaded segment and, when the image carries a build
// identifier of at least 16 bytes, a UUID command holding its first 16 bytes. The main executable
// is an executable, every other image a dynamic library. The bytes stay valid for the life of
// the process, even after the image is unloaded. nullopt when no loaded image starts there, so
// no arbitrary memory is read.
std::optional<std::span<const std::uint8_t>> imageHeader(std::uintptr_t loadAddress);

// A test's reader hands out bytes that it keeps alive for as long as callers may read them.
using ImageHeaderReader = std::function<std::optional<std::span<const std::uint8_t>>(std::uintptr_t)>;
void overrideImageHeaderReader(ImageHeaderReader reader);
void resetImageHeaderReader();

// --- Functions by name ----------------------------------------------------------------------

// The address of the exported function `name` in any loaded image, searched in load order;
// nullptr when no image exports it.
void* findFunction(std::string_view name);

using FunctionFinder = std::function<void*(std::string_view)>;
void overrideFunctionFinder(FunctionFinder finder);
void resetFunctionFinder();

}  // namespace orn::kernel
