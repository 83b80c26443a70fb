#include "platform/json/serialize.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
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
class SortedWriter {
 public:
  SortedWriter(std::string& out, const SortedTextLimits& limits)
      : out_(out),
        limits_(limits),
        serializer_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                    nlohmann::detail::error_handler_t::replace) {}

  void write(const nlohmann::ordered_json& value, unsigned depth) {
    if (depth >= limits_.depth) {
      out_.append("null");
    } else if (value.is_object()) {
      writeObject(value, depth);
    } else if (value.is_array()) {
      out_.push_back('[');
      for (std::size_t index = 0; index < value.size() && index < limits_.elements; ++index) {
        if (index > 0) out_.push_back(',');
        write(value[index], depth + 1);
      }
      out_.push_back(']');
    } else {
      serializer_.dump(value, false, false, 0);
    }
  }

 private:
  using Member = std::pair<const std::string*, const nlohmann::ordered_json*>;

  // The members of every object being written are kept in one list, each object's after those of
  // the objects that contain it, so that sorting them allocates nothing once the list has grown.
  void writeObject(const nlohmann::ordered_json& value, unsigned depth) {
    const std::size_t first = members_.size();
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (limits_.dropsKey == nullptr || !limits_.dropsKey(member.key())) members_.emplace_back(&member.key(), &member.value());
    }
    const std::size_t end = members_.size();
    std::sort(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end(),
              [](const Member& left, const Member& right) { return *left.first < *right.first; });
    out_.push_back('{');
    for (std::size_t index = first; index < end; ++index) {
      if (index > first) out_.push_back(',');
      writeKey(*members_[index].first);
      out_.push_back(':');
      write(*members_[index].second, depth + 1);
    }
    out_.push_back('}');
    members_.resize(first);
  }

  // The serializer escapes only JSON values; one text value is reused for every key, so writing a
  // key allocates nothing once its buffer is large enough.
  void writeKey(const std::string& key) {
    keyText_.get_ref<std::string&>().assign(key);
    serializer_.dump(keyText_, false, false, 0);
  }

  std::string& out_;
  const SortedTextLimits& limits_;
  Serializer serializer_;
  nlohmann::ordered_json keyText_ = std::string();
  std::vector<Member> members_;
};

}  // namespace

std::string dumpSorted(const nlohmann::ordered_json& value) { return dumpSorted(value, SortedTextLimits{}); }

std::string dumpSorted(const nlohmann::ordered_json& value, const SortedTextLimits& limits) {
  std::string out;
  SortedWriter(out, limits).write(value, 0);
  return out;
}

}  // namespace orn::json
