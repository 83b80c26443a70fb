#include "platform/json/serialize.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <vector>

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

namespace {

using Serializer = nlohmann::detail::serializer<nlohmann::ordered_json>;

// Writes containers itself, each object's members in the byte order of their keys, and hands
// every key and scalar to the library's serializer; nothing of the value is copied.
void writeSorted(const nlohmann::ordered_json& value, Serializer& serializer, std::string& out) {
  if (value.is_object()) {
    std::vector<std::pair<const std::string*, const nlohmann::ordered_json*>> members;
    members.reserve(value.size());
    for (auto member = value.begin(); member != value.end(); ++member) members.emplace_back(&member.key(), &member.value());
    std::ranges::sort(members, [](const auto& left, const auto& right) { return *left.first < *right.first; });
    out.push_back('{');
    for (std::size_t index = 0; index < members.size(); ++index) {
      if (index > 0) out.push_back(',');
      serializer.dump(nlohmann::ordered_json(*members[index].first), false, false, 0);
      out.push_back(':');
      writeSorted(*members[index].second, serializer, out);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    for (std::size_t index = 0; index < value.size(); ++index) {
      if (index > 0) out.push_back(',');
      writeSorted(value[index], serializer, out);
    }
    out.push_back(']');
  } else {
    serializer.dump(value, false, false, 0);
  }
}

}  // namespace

std::string dumpSorted(const nlohmann::ordered_json& value) {
  std::string out;
  Serializer serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                        nlohmann::detail::error_handler_t::replace);
  writeSorted(value, serializer, out);
  return out;
}

}  // namespace orn::json
