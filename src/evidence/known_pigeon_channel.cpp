/*
 * Compares the name with each known channel as a prefix, then checks what follows it.
 */
#include "evidence/known_pigeon_channel.h"

#include <algorithm>

namespace orn::evidence {

bool isKnownPigeonChannel(std::string_view name) noexcept {
  if (name.size() > kPigeonChannelNameLimit) return false;
  return std::ranges::any_of(kKnownPigeonChannels, [name](std::string_view known) {
    // Size is compared first, so the index stays inside the name.
    return name.starts_with(known) && (name.size() == known.size() || name[known.size()] == '.');
  });
}

}  // namespace orn::evidence
