#include "platform/json/serialize.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace orn::json {
namespace {

using Serializer = nlohmann::detail::serializer<nlohmann::ordered_json>;

// A text of printable ASCII without a quote or a backslash is its own JSON text between quotes: the
// library's serializer would write it the same, one character at a time.
bool isPlainText(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; });
}

// Writes compact text: containers and plain texts itself, each object's members in their own
// order or in the byte order of their keys; every other key and scalar through the library's
// serializer, which replaces invalid UTF-8 and writes numbers that are not finite as null. Nothing
// of the value is copied.
class TextWriter {
 public:
  enum class KeyOrder { AsInserted, Sorted };

  TextWriter(std::string& out, KeyOrder order, const SortedTextLimits& limits)
      : out_(out),
        order_(order),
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
    } else if (value.is_string() && isPlainText(value.get_ref<const std::string&>())) {
      writePlainText(value.get_ref<const std::string&>());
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
    if (order_ == KeyOrder::Sorted) {
      std::sort(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end(),
                [](const Member& left, const Member& right) { return *left.first < *right.first; });
    }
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

  // The serializer escapes only JSON values; one text value is reused for every key that is not
  // plain, so writing a key allocates nothing once its buffer is large enough.
  void writeKey(const std::string& key) {
    if (isPlainText(key)) {
      writePlainText(key);
      return;
    }
    keyText_.get_ref<std::string&>().assign(key);
    serializer_.dump(keyText_, false, false, 0);
  }

  void writePlainText(std::string_view text) {
    out_.push_back('"');
    out_.append(text);
    out_.push_back('"');
  }

  std::string& out_;
  const KeyOrder order_;
  const SortedTextLimits& limits_;
  Serializer serializer_;
  nlohmann::ordered_json keyText_ = std::string();
  std::vector<Member> members_;
};

}  // namespace

void appendCompact(std::string& out, const nlohmann::ordered_json& value) {
  const SortedTextLimits everything;
  TextWriter(out, TextWriter::KeyOrder::AsInserted, everything).write(value, 0);
}

std::string dumpCompact(const nlohmann::ordered_json& value) {
  std::string out;
  appendCompact(out, value);
  return out;
}

std::string dumpSorted(const nlohmann::ordered_json& value) { return dumpSorted(value, SortedTextLimits{}); }

std::string dumpSorted(const nlohmann::ordered_json& value, const SortedTextLimits& limits) {
  std::string out;
  TextWriter(out, TextWriter::KeyOrder::Sorted, limits).write(value, 0);
  return out;
}

}  // namespace orn::json
