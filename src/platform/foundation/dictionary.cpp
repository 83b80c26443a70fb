/*
 * Keeps the entries in a vector, for insertion order, beside a hash index from key to position in
 * that vector. Look-ups go through the index; set and remove have to keep the two in step, or
 * positions would lead to the wrong entry.
 */
#include "platform/foundation/dictionary.h"

#include <functional>

#include "platform/foundation/classes.h"
#include "platform/foundation/equality.h"
#include "platform/foundation/string.h"
#include "platform/runtime/exception.h"

namespace orn::foundation {
std::size_t Dictionary::KeyHash::operator()(const runtime::Object* key) const noexcept { return hashOf(key); }

// The same hash as a String of this text (String::hashValue).
std::size_t Dictionary::KeyHash::operator()(std::string_view key) const noexcept {
  return std::hash<std::string_view>{}(key);
}

bool Dictionary::KeyEqual::operator()(const runtime::Object* left, const runtime::Object* right) const noexcept {
  return isEqual(left, right);
}

bool Dictionary::KeyEqual::operator()(const runtime::Object* left, std::string_view right) const noexcept {
  // Only a String can match a text; the number 1 is not found under "1".
  const String* string = valueAs<String>(left);
  return string != nullptr && string->utf8() == right;
}

bool Dictionary::KeyEqual::operator()(std::string_view left, const runtime::Object* right) const noexcept {
  return (*this)(right, left);
}

Dictionary::Dictionary(std::vector<Entry> entries) : Value(dictionaryClass(), kKind) {
  entries_.reserve(entries.size());
  // Going through set settles duplicates: a=1, b=2, a=3 becomes a=3, b=2.
  for (auto& [key, value] : entries) set(std::move(key), std::move(value));
}

runtime::Object* Dictionary::objectForKey(const runtime::Object* key) const noexcept {
  if (key == nullptr) return nullptr;
  auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : entries_[found->second].second.get();
}

runtime::Object* Dictionary::objectForKey(std::string_view key) const noexcept {
  auto found = positions_.find(key);
  return found == positions_.end() ? nullptr : entries_[found->second].second.get();
}

void Dictionary::set(runtime::Id key, runtime::Id value) {
  if (!key || !value) {
    throw runtime::Exception(runtime::kInvalidArgumentException, "a dictionary cannot hold a nil key or value");
  }
  if (auto found = positions_.find(key.get()); found != positions_.end()) {
    // The entry keeps its first key object, which the index points at; the equal key passed in is
    // dropped.
    entries_[found->second].second = std::move(value);
    return;
  }
  // The index points at the key the entry holds, which lives as long as the entry.
  const runtime::Object* indexKey = key.get();
  entries_.emplace_back(std::move(key), std::move(value));
  positions_.emplace(indexKey, entries_.size() - 1);
}

bool Dictionary::remove(const runtime::Object* key) {
  auto found = key ? positions_.find(key) : positions_.end();
  if (found == positions_.end()) return false;
  // Read before the erase, which invalidates found. The index entry goes first because its key
  // pointer belongs to the entry erased next.
  const std::size_t position = found->second;
  positions_.erase(found);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
  // Later entries have moved down by one: after removing position 1 of three, the entry at 2 is at
  // 1. This makes removal linear in the count.
  for (auto& [indexKey, index] : positions_) {
    if (index > position) --index;
  }
  return true;
}

}  // namespace orn::foundation
