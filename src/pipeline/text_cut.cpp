// The tracker's text cut: names read from the host or the loader are kept to 160 UTF-16 units.

#include "pipeline/pipeline.h"

#include "platform/foundation/utf16.h"

std::string ORNTruncate160(std::string_view text) {
  // Names from the loader are bytes, not always UTF-8; the report is JSON, so they are made valid first.
  const std::string valid = orn::foundation::sanitizeUtf8(text);
  return std::string(orn::foundation::utf16Prefix(valid, 160));
}
