// Caller-image capture: return addresses placed by the loader, filtered by image path, each
// named by its image, its offset there, the image's build UUID and the nearest symbol.

#include "pipeline/caller_image.h"

#include "platform/foundation/utf16.h"
#include "platform/kernel/callstack.h"
#include "platform/kernel/loader.h"
#include "platform/kernel/mach_header.h"
#include "platform/uuid/uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace orn::pipeline {
namespace {

namespace macho = orn::kernel::macho;

// Copies the bytes out because a load command's offset need not suit the alignment of Value. The
// caller must have checked that offset + sizeof(Value) lies within bytes.
template <typename Value>
Value readAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  Value value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// An empty list matches nothing, so a rule without file name fragments admits by path alone.
bool containsAny(std::string_view text, std::span<const std::string_view> fragments) {
  return std::ranges::any_of(fragments, [&](std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
  });
}

std::string_view lastPathComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool admitted(std::string_view imagePath, const CallerImageRule& rule) {
  return containsAny(imagePath, rule.pathFragments) || containsAny(lastPathComponent(imagePath), rule.fileNameFragments);
}

// Names from the loader are bytes, not always UTF-8; the report is JSON, so they are made valid first.
std::string cut(std::string_view name, std::size_t units) {
  const std::string valid = orn::foundation::sanitizeUtf8(name);
  return std::string(orn::foundation::utf16Prefix(valid, units));
}

CallerImageRule frameRule(std::span<const std::string_view> filter, std::size_t maximum) {
  return CallerImageRule{
      .pathFragments = filter, .fileNameFragments = {}, .maximum = maximum, .imageUnits = std::nullopt, .symbolUnits = 160};
}

}  // namespace

std::optional<std::string> buildUuidFromImageHeader(std::span<const std::uint8_t> header) {
  if (header.size() < sizeof(macho::Header64)) {
    return std::nullopt;
  }
  const auto machHeader = readAt<macho::Header64>(header, 0);
  // A zero command count or an oversized area ends the walk before any command is read.
  if (machHeader.magic != macho::kMagic64 || machHeader.commandsSize >= kLargestLoadCommandArea ||
      machHeader.commandCount == 0) {
    return std::nullopt;
  }
  const auto afterHeader = header.subspan(sizeof(macho::Header64));
  // Clamped because first() requires a count no larger than the span, while the declared size
  // comes from the image.
  const auto area = afterHeader.first(std::min<std::size_t>(machHeader.commandsSize, afterHeader.size()));
  std::size_t offset = 0;
  for (std::uint32_t walked = 0; walked < machHeader.commandCount; ++walked) {
    // The size check below keeps offset at or under area.size(), so this unsigned subtraction
    // cannot wrap.
    if (area.size() - offset < sizeof(macho::LoadCommand)) {
      return std::nullopt;
    }
    const auto command = readAt<macho::LoadCommand>(area, offset);
    // The lower bound guarantees progress, as a size of 0 would leave offset where it is. With a
    // 48-byte area and offset 24, a size of 24 just fits and 25 is refused.
    if (command.size < sizeof(macho::LoadCommand) || command.size > area.size() - offset) {
      return std::nullopt;
    }
    // 24 bytes are the 8-byte command start plus the 16 UUID bytes, so taking the payload below
    // stays inside the area. A shorter UUID command is stepped over like any other kind.
    if (command.command == macho::kLoadCommandUuid && command.size >= sizeof(macho::UuidCommand)) {
      const auto payload = area.subspan(offset + sizeof(macho::LoadCommand));
      return orn::uuid::Uuid::fromBytes(payload.first<orn::uuid::Uuid::kByteCount>()).upper();
    }
    offset += command.size;
  }
  return std::nullopt;
}

nlohmann::ordered_json callerImages(std::span<const std::uintptr_t> returnAddresses, const CallerImageRule& rule) {
  auto records = nlohmann::ordered_json::array();
  for (const std::uintptr_t address : returnAddresses) {
    // Tested against the records made, not the addresses seen, so skipped frames use up none of
    // the maximum. A maximum of 0 gives an empty array.
    if (records.size() >= rule.maximum) {
      break;
    }
    const auto location = orn::kernel::locateAddress(address);
    if (!location || location->imagePath.empty() || location->loadAddress == 0 ||
        !admitted(location->imagePath, rule)) {
      continue;
    }
    const std::string_view image = lastPathComponent(location->imagePath);
    nlohmann::ordered_json record;
    record["image"] = rule.imageUnits ? cut(image, *rule.imageUnits) : orn::foundation::sanitizeUtf8(image);
    // The offset stays the same wherever the loader puts the image: address 0x104005a10 in an
    // image loaded at 0x104000000 gives 0x5a10, or 23056 in the JSON.
    record["offset"] = static_cast<std::uint64_t>(address - location->loadAddress);
    // A header that cannot be had or holds no UUID only leaves the key out; the record is still
    // kept.
    if (const auto header = orn::kernel::imageHeader(location->loadAddress)) {
      if (auto uuid = buildUuidFromImageHeader(*header)) {
        record["uuid"] = std::move(*uuid);
      }
    }
    if (location->symbol && !location->symbol->name.empty()) {
      record["symbol"] = cut(location->symbol->name, rule.symbolUnits);
    }
    records.push_back(std::move(record));
  }
  return records;
}

nlohmann::ordered_json callerImages(std::span<const std::uintptr_t> returnAddresses,
                                    std::span<const std::string_view> filter, std::size_t maximum) {
  return callerImages(returnAddresses, frameRule(filter, maximum));
}

nlohmann::ordered_json captureCallerImages(const CallerImageRule& rule) {
  // Asks for the full kMaxReturnAddresses rather than rule.maximum, because the filter runs
  // afterwards and admitted frames may lie behind many refused ones.
  const auto addresses = orn::kernel::returnAddresses(orn::kernel::kMaxReturnAddresses);
  return callerImages(addresses, rule);
}

nlohmann::ordered_json captureCallerImages(std::span<const std::string_view> filter, std::size_t maximum) {
  // Reads the stack here too: going through the other overload could put one more return address
  // of this library at the front.
  const auto addresses = orn::kernel::returnAddresses(orn::kernel::kMaxReturnAddresses);
  return callerImages(addresses, frameRule(filter, maximum));
}

}  // namespace orn::pipeline
