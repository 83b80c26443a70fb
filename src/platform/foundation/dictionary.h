#pragma once
// Dictionary (runtime class NSDictionary): keys and values in insertion order. Keys are compared
// by value (isEqual), so a string or number key finds its entry whatever object carries it.
// Replacing the value of a key keeps the entry where it was.
//
// A key is held, not copied: a mutable collection used as a key must not change while it is one.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace orn::foundation {

class Dictionary final : public Value {
 public:
  static constexpr ValueKind kKind = ValueKind::Dictionary;

  using Entry = std::pair<runtime::Id, runtime::Id>;  // key, value

  // A key given twice keeps its first position and its last value. Throws the runtime's
  // invalid-argument exception when a key or a value is null.
  explicit Dictionary(std::vector<Entry> entries = {});

  std::size_t count() const noexcept { return entries_.size(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

  // The value for the key, or null.
  runtime::Object* objectForKey(const runtime::Object* key) const noexcept;
  // The value for the string key with this UTF-8 text, or null; no String is made to look it up.
  runtime::Object* objectForKey(std::string_view key) const noexcept;

  // Adds the entry at the end, or replaces the value of an equal key in place. Throws the runtime's
  // invalid-argument exception when the key or the value is null.
  void set(runtime::Id key, runtime::Id value);
  // Removes the entry of an equal key; false when there is none.
  bool remove(const runtime::Object* key);

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const runtime::Object* key) const noexcept;
    std::size_t operator()(std::string_view key) const noexcept;
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const runtime::Object* left, const runtime::Object* right) const noexcept;
    bool operator()(const runtime::Object* left, std::string_view right) const noexcept;
    bool operator()(std::string_view left, const runtime::Object* right) const noexcept;
  };

  std::vector<Entry> entries_;
  std::unordered_map<const runtime::Object*, std::size_t, KeyHash, KeyEqual> positions_;
};

}  // namespace orn::foundation
