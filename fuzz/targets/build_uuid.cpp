// The image-header walk that finds an image's build UUID, over any bytes as a header: it never
// reads outside them (AddressSanitizer watches the input's exact allocation), and a UUID it finds
// is in canonical upper-case form.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pipeline/caller_image.h"

namespace {

bool isCanonicalUpperUuid(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char c = text[index];
    const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
    if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size, so that a read past the end is a heap overflow here too.
  const std::vector<std::uint8_t> header(data, data + size);
  if (const auto uuid = orn::pipeline::buildUuidFromImageHeader(std::span(header))) {
    orn::fuzz::require(isCanonicalUpperUuid(*uuid), "a build UUID is canonical upper-case text");
  }
  return 0;
}
