#pragma once
// Inside the kernel folder only: turns a loaded ELF image into the Mach-O header bytes that the
// phone's loader would show for it.

#include <link.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace orn::kernel {

// The 64-bit Mach-O header and load commands presenting `image`, whose ELF header is mapped at
// `headerAddress`: one segment command per loadable segment, then a UUID command with the first
// 16 bytes of the GNU build identifier when it has that many. nullopt when no 64-bit ELF header
// is mapped there. Reads the image in place, so the caller keeps it loaded meanwhile.
std::optional<std::vector<std::uint8_t>> presentAsMachO(const dl_phdr_info& image,
                                                        std::uintptr_t headerAddress,
                                                        bool isMainProgram);

}  // namespace orn::kernel
