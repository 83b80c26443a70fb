#pragma once
// The layout of a 64-bit Mach-O image header and the load commands the loader presents, as the
// phone's loader headers define them. Fields are in the machine's byte order; read them from a
// byte buffer with std::memcpy, since a buffer carries no alignment promise.

#include <array>
#include <cstdint>

namespace orn::kernel::macho {

inline constexpr std::uint32_t kMagic64 = 0xFEEDFACF;

// File types.
inline constexpr std::uint32_t kFileTypeExecute = 0x2;
inline constexpr std::uint32_t kFileTypeDylib = 0x6;

// Header flags.
inline constexpr std::uint32_t kFlagDynamicallyLinked = 0x4;
inline constexpr std::uint32_t kFlagPositionIndependent = 0x200000;

// Processor types; kCpuTypeAny stands for a machine the phone's headers have no name for.
inline constexpr std::int32_t kCpuArchitecture64 = 0x01000000;
inline constexpr std::int32_t kCpuTypeAny = -1;
inline constexpr std::int32_t kCpuTypeX86_64 = kCpuArchitecture64 | 7;
inline constexpr std::int32_t kCpuTypeArm64 = kCpuArchitecture64 | 12;
inline constexpr std::int32_t kCpuSubtypeX86_64All = 3;
inline constexpr std::int32_t kCpuSubtypeArm64All = 0;

// Load command types.
inline constexpr std::uint32_t kLoadCommandSegment64 = 0x19;
inline constexpr std::uint32_t kLoadCommandUuid = 0x1B;

// Memory protections of a segment.
inline constexpr std::int32_t kProtectionRead = 0x1;
inline constexpr std::int32_t kProtectionWrite = 0x2;
inline constexpr std::int32_t kProtectionExecute = 0x4;

struct Header64 {
  std::uint32_t magic;
  std::int32_t cpuType;
  std::int32_t cpuSubtype;
  std::uint32_t fileType;
  std::uint32_t commandCount;
  std::uint32_t commandsSize;  // bytes of load commands following the header
  std::uint32_t flags;
  std::uint32_t reserved;
};

// The start of every load command; `size` covers the whole command, this header included.
struct LoadCommand {
  std::uint32_t command;
  std::uint32_t size;
};

struct SegmentCommand64 {
  std::uint32_t command;  // kLoadCommandSegment64
  std::uint32_t size;     // this struct alone: the presented segments carry no sections
  std::array<char, 16> name;
  std::uint64_t vmAddress;
  std::uint64_t vmSize;
  std::uint64_t fileOffset;
  std::uint64_t fileSize;
  std::int32_t maximumProtection;
  std::int32_t initialProtection;
  std::uint32_t sectionCount;
  std::uint32_t flags;
};

struct UuidCommand {
  std::uint32_t command;  // kLoadCommandUuid
  std::uint32_t size;
  std::array<std::uint8_t, 16> uuid;
};

static_assert(sizeof(Header64) == 32);
static_assert(sizeof(LoadCommand) == 8);
static_assert(sizeof(SegmentCommand64) == 72);
static_assert(sizeof(UuidCommand) == 24);

}  // namespace orn::kernel::macho
