#include "platform/json/serialize.h"

#include <nlohmann/json.hpp>

namespace orn::json {
namespace {

constexpr int kCompactIndent = -1;

template <typename Json>
std::string dumpReplacingInvalidUtf8(const Json& value) {
  return value.dump(kCompactIndent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::string dumpCompact(const nlohmann::ordered_json& value) {
  return dumpReplacingInvalidUtf8(value);
}

std::string dumpSorted(const nlohmann::ordered_json& value) {
  // nlohmann::json keeps objects in a std::map, so converting re-orders every level by key while
  // keeping each number's kind (signed, unsigned, floating).
  return dumpReplacingInvalidUtf8(nlohmann::json(value));
}

}  // namespace orn::json
