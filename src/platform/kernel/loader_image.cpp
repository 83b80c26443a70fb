// Reading loaded images in place: their ELF header and their GNU build identifier note.
#include "platform/kernel/loader.h"

#include "platform/kernel/overridable.h"

#include <elf.h>
#include <link.h>

#include <cstring>

namespace orn::kernel {
namespace {

Overridable<ImageHeaderReader>& headerOverride() {
  static Overridable<ImageHeaderReader> figure;
  return figure;
}

Overridable<BuildIdReader>& buildIdOverride() {
  static Overridable<BuildIdReader> figure;
  return figure;
}

// Where the image's ELF header is mapped: the segment that loads file offset 0 starts with it.
std::optional<std::uintptr_t> headerAddress(const dl_phdr_info& image) {
  for (ElfW(Half) i = 0; i < image.dlpi_phnum; ++i) {
    const auto& segment = image.dlpi_phdr[i];
    if (segment.p_type == PT_LOAD && segment.p_offset == 0) {
      return image.dlpi_addr + segment.p_vaddr;
    }
  }
  return std::nullopt;
}

// Calls `visit` with the loaded image whose header is at `loadAddress`, while the loader's lock
// keeps that image from being unloaded. Answers whether such an image exists.
template <typename Visit>
bool visitImageAt(std::uintptr_t loadAddress, Visit&& visit) {
  struct Search {
    std::uintptr_t loadAddress;
    Visit& visit;
    bool found = false;
  } search{loadAddress, visit};
  dl_iterate_phdr(
      [](dl_phdr_info* image, std::size_t, void* data) {
        auto& state = *static_cast<Search*>(data);
        if (headerAddress(*image) != state.loadAddress) {
          return 0;
        }
        state.found = true;
        state.visit(*image);
        return 1;
      },
      &search);
  return search.found;
}

std::optional<ImageHeader> readHeader(std::uintptr_t loadAddress) {
  std::optional<ImageHeader> header;
  visitImageAt(loadAddress, [&](const dl_phdr_info&) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(loadAddress);
    if (std::memcmp(bytes, ELFMAG, SELFMAG) != 0) {
      return;
    }
    const bool is64Bit = bytes[EI_CLASS] == ELFCLASS64;
    std::uint16_t fileType = 0;
    std::uint16_t machine = 0;
    std::uint16_t headerSize = 0;
    if (is64Bit) {
      Elf64_Ehdr elf{};
      std::memcpy(&elf, bytes, sizeof elf);
      fileType = elf.e_type;
      machine = elf.e_machine;
      headerSize = elf.e_ehsize;
    } else {
      Elf32_Ehdr elf{};
      std::memcpy(&elf, bytes, sizeof elf);
      fileType = elf.e_type;
      machine = elf.e_machine;
      headerSize = elf.e_ehsize;
    }
    if (headerSize < (is64Bit ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr))) {
      return;
    }
    header = ImageHeader{is64Bit, fileType, machine, std::span(bytes, headerSize)};
  });
  return header;
}

std::size_t alignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Walks one note segment; names and descriptors are padded to the segment's alignment (4, or 8
// for segments such as GNU property notes).
std::optional<std::vector<std::uint8_t>> findBuildIdNote(const std::uint8_t* notes, std::size_t size,
                                                         std::size_t alignment) {
  static constexpr char kGnuName[] = "GNU";  // with its terminator, as stored in the note
  std::size_t offset = 0;
  while (offset + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) note{};
    std::memcpy(&note, notes + offset, sizeof note);
    const std::size_t nameStart = offset + sizeof note;
    const std::size_t descriptorStart = nameStart + alignUp(note.n_namesz, alignment);
    const std::size_t descriptorEnd = descriptorStart + note.n_descsz;
    if (descriptorEnd > size) {
      return std::nullopt;
    }
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof kGnuName &&
        std::memcmp(notes + nameStart, kGnuName, sizeof kGnuName) == 0) {
      return std::vector<std::uint8_t>(notes + descriptorStart, notes + descriptorEnd);
    }
    offset = descriptorStart + alignUp(note.n_descsz, alignment);
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> readBuildId(std::uintptr_t loadAddress) {
  std::optional<std::vector<std::uint8_t>> buildId;
  visitImageAt(loadAddress, [&](const dl_phdr_info& image) {
    for (ElfW(Half) i = 0; i < image.dlpi_phnum && !buildId; ++i) {
      const auto& segment = image.dlpi_phdr[i];
      if (segment.p_type != PT_NOTE) {
        continue;
      }
      const auto* notes = reinterpret_cast<const std::uint8_t*>(image.dlpi_addr + segment.p_vaddr);
      const std::size_t alignment = segment.p_align == 8 ? 8 : 4;
      buildId = findBuildIdNote(notes, segment.p_filesz, alignment);
    }
  });
  return buildId;
}

}  // namespace

std::optional<ImageHeader> imageHeader(std::uintptr_t loadAddress) {
  if (const auto reader = headerOverride().overridden()) {
    return (*reader)(loadAddress);
  }
  return readHeader(loadAddress);
}

void overrideImageHeaderReader(ImageHeaderReader reader) {
  if (!reader) {
    resetImageHeaderReader();
    return;
  }
  headerOverride().set(std::move(reader));
}

void resetImageHeaderReader() { headerOverride().reset(); }

std::optional<std::vector<std::uint8_t>> imageBuildId(std::uintptr_t loadAddress) {
  if (const auto reader = buildIdOverride().overridden()) {
    return (*reader)(loadAddress);
  }
  return readBuildId(loadAddress);
}

void overrideBuildIdReader(BuildIdReader reader) {
  if (!reader) {
    resetBuildIdReader();
    return;
  }
  buildIdOverride().set(std::move(reader));
}

void resetBuildIdReader() { buildIdOverride().reset(); }

}  // namespace orn::kernel
