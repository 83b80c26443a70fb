// The record that describes a host object left unread, and the 128-unit cut of names and texts.

#include "model/model.h"
#include "platform/foundation/utf16.h"

std::string ORNTruncate128(std::string_view text) {
  // Class names and type encodings come from the runtime as bytes; the report is JSON, so they are
  // made valid first.
  const std::string valid = orn::foundation::sanitizeUtf8(text);
  return std::string(orn::foundation::utf16Prefix(valid, 128));
}

nlohmann::ordered_json ORNObjectSummary(const orn::runtime::Object* object, std::optional<std::string_view> readStatus) {
  const std::string name = ORNClassName(object);
  const std::string_view status = readStatus.value_or("unreadable");
  // Made from the class name and the status only: the object's own description is never asked for.
  nlohmann::ordered_json summary;
  summary["class"] = ORNTruncate128(name);
  summary["readStatus"] = status;
  summary["summary"] = ORNTruncate128(name + ": " + std::string(status));
  summary["descriptionInvoked"] = false;
  return summary;
}
