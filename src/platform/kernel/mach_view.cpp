// The phone's view of an ELF image: its machine, kind, segments and build identifier, laid out as
// a Mach-O header with load commands, so that code reading image headers works as on the phone.
#include "platform/kernel/mach_view.h"

#include "platform/kernel/mach_header.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orn::kernel {
namespace {

// Rounds up by mask, which works only when `alignment` is a power of two: with 4, a value of 5
// becomes (5 + 3) & ~3 = 8, while 4 and 0 stay as they are.
std::size_t alignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

// Walks one note segment; names and descriptors are padded to the segment's alignment (4, or 8
// for segments such as GNU property notes).
std::optional<std::vector<std::uint8_t>> findBuildIdNote(const std::uint8_t* notes, std::size_t size,
                                                         std::size_t alignment) {
  static constexpr char kGnuName[] = "GNU";  // with its terminator, as stored in the note
  std::size_t offset = 0;
  // A header must fit whole before it is copied out, so trailing bytes shorter than one end the
  // walk, as does an empty segment.
  while (offset + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) note{};
    std::memcpy(&note, notes + offset, sizeof note);
    const std::size_t nameStart = offset + sizeof note;
    // With an alignment of 4, a 4-byte name and a 20-byte descriptor at offset 0, the name starts
    // at 12 after the header, the descriptor spans 16 to 36 and the next note begins at 36.
    const std::size_t descriptorStart = nameStart + alignUp(note.n_namesz, alignment);
    const std::size_t descriptorEnd = descriptorStart + note.n_descsz;
    // The name lies before the descriptor, so this one bound covers both and has to come before
    // either is read. A note running past the segment ends the search, because the position of the
    // next one can't be relied on.
    if (descriptorEnd > size) {
      return std::nullopt;
    }
    // Note types are numbered per owner, so the type counts only together with the owner's name.
    // The length is compared first, which keeps memcmp within the name.
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof kGnuName &&
        std::memcmp(notes + nameStart, kGnuName, sizeof kGnuName) == 0) {
      return std::vector<std::uint8_t>(notes + descriptorStart, notes + descriptorEnd);
    }
    offset = descriptorStart + alignUp(note.n_descsz, alignment);
  }
  return std::nullopt;
}

// An image may carry several note segments; they are searched in program header order and the
// first build identifier found wins.
std::optional<std::vector<std::uint8_t>> buildId(const dl_phdr_info& image) {
  for (ElfW(Half) i = 0; i < image.dlpi_phnum; ++i) {
    const auto& segment = image.dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) {
      continue;
    }
    // p_vaddr is relative to the image, so the load bias in dlpi_addr has to be added to reach the
    // mapped bytes.
    const auto* notes = reinterpret_cast<const std::uint8_t*>(image.dlpi_addr + segment.p_vaddr);
    const std::size_t alignment = segment.p_align == 8 ? 8 : 4;
    if (auto found = findBuildIdNote(notes, segment.p_filesz, alignment)) {
      return found;
    }
  }
  return std::nullopt;
}

struct Processor {
  std::int32_t type;
  std::int32_t subtype;
};

// A machine other than these two still gets a header, with kCpuTypeAny and subtype 0, instead of
// making the whole presentation fail.
Processor processorOf(ElfW(Half) machine) {
  switch (machine) {
    case EM_X86_64:
      return {macho::kCpuTypeX86_64, macho::kCpuSubtypeX86_64All};
    case EM_AARCH64:
      return {macho::kCpuTypeArm64, macho::kCpuSubtypeArm64All};
    default:
      return {macho::kCpuTypeAny, 0};
  }
}

// The bits have to be translated one by one, as ELF gives read the value 4 and execute 1 while
// Mach-O has them the other way round: read and write is 6 in ELF and becomes 3 here.
std::int32_t protectionOf(ElfW(Word) flags) {
  return ((flags & PF_R) != 0 ? macho::kProtectionRead : 0) |
         ((flags & PF_W) != 0 ? macho::kProtectionWrite : 0) |
         ((flags & PF_X) != 0 ? macho::kProtectionExecute : 0);
}

// ELF segments have no names; they are named by what they hold, as the phone's images name theirs.
std::array<char, 16> segmentName(ElfW(Word) flags) {
  std::string_view name = "__RODATA";
  // Execute is tested before write, so a segment with both flags is named __TEXT.
  if ((flags & PF_X) != 0) {
    name = "__TEXT";
  } else if ((flags & PF_W) != 0) {
    name = "__DATA";
  }
  // Starts as all NULs, so the bytes after the name are padding; the longest name used here takes
  // 8 of the 16.
  std::array<char, 16> padded{};
  std::copy(name.begin(), name.end(), padded.begin());
  return padded;
}

// Copies the object's raw bytes, so Command must be a plain struct whose memory layout is the
// wanted format. The destination is computed after the resize, which may move the buffer.
template <typename Command>
void append(std::vector<std::uint8_t>& bytes, const Command& command) {
  const std::size_t start = bytes.size();
  bytes.resize(start + sizeof command);
  std::memcpy(bytes.data() + start, &command, sizeof command);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> presentAsMachO(const dl_phdr_info& image,
                                                        std::uintptr_t headerAddress,
                                                        bool isMainProgram) {
  const auto* mapped = reinterpret_cast<const std::uint8_t*>(headerAddress);
  // The magic is compared first, so the class byte is looked at only in an ELF image. The address
  // itself must be readable: nothing here can detect an unmapped one.
  if (std::memcmp(mapped, ELFMAG, SELFMAG) != 0 || mapped[EI_CLASS] != ELFCLASS64) {
    return std::nullopt;
  }
  Elf64_Ehdr elf{};
  std::memcpy(&elf, mapped, sizeof elf);

  // Collected apart from the header, which comes first in the result but needs the final count and
  // byte size of the commands.
  std::vector<std::uint8_t> commands;
  std::uint32_t commandCount = 0;
  bool dynamicallyLinked = false;
  for (ElfW(Half) i = 0; i < image.dlpi_phnum; ++i) {
    const auto& segment = image.dlpi_phdr[i];
    // Noted before the loadable check below, since PT_DYNAMIC is a segment type of its own and
    // would otherwise be skipped unseen.
    dynamicallyLinked = dynamicallyLinked || segment.p_type == PT_DYNAMIC;
    if (segment.p_type != PT_LOAD) {
      continue;
    }
    const std::int32_t protection = protectionOf(segment.p_flags);
    // Addresses are copied as the ELF file states them, without the load bias. ELF has one set of
    // permissions per segment, so it serves as both the maximum and the initial protection.
    append(commands, macho::SegmentCommand64{macho::kLoadCommandSegment64,
                                             sizeof(macho::SegmentCommand64),
                                             segmentName(segment.p_flags),
                                             segment.p_vaddr,
                                             segment.p_memsz,
                                             segment.p_offset,
                                             segment.p_filesz,
                                             protection,
                                             protection,
                                             0,
                                             0});
    ++commandCount;
  }
  // A UUID holds exactly 16 bytes: a 20-byte identifier loses its last four, and one shorter than
  // 16 yields no command rather than a padded value.
  if (const auto identifier = buildId(image); identifier && identifier->size() >= 16) {
    macho::UuidCommand uuid{macho::kLoadCommandUuid, sizeof(macho::UuidCommand), {}};
    std::copy_n(identifier->begin(), uuid.uuid.size(), uuid.uuid.begin());
    append(commands, uuid);
    ++commandCount;
  }

  const Processor processor = processorOf(elf.e_machine);
  std::uint32_t flags = dynamicallyLinked ? macho::kFlagDynamicallyLinked : 0;
  // Shared libraries are ET_DYN too, so the type alone does not tell a position-independent
  // program; both conditions are needed.
  if (isMainProgram && elf.e_type == ET_DYN) {
    flags |= macho::kFlagPositionIndependent;
  }
  // For four loadable segments and a UUID the count is 5 and the command size 4 × 72 + 24 = 312,
  // which makes 344 bytes with the 32-byte header.
  const macho::Header64 header{macho::kMagic64,
                               processor.type,
                               processor.subtype,
                               isMainProgram ? macho::kFileTypeExecute : macho::kFileTypeDylib,
                               commandCount,
                               static_cast<std::uint32_t>(commands.size()),
                               flags,
                               0};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(sizeof header + commands.size());
  append(bytes, header);
  bytes.insert(bytes.end(), commands.begin(), commands.end());
  return bytes;
}

}  // namespace orn::kernel
