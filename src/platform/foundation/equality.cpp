/*
 * Compares and hashes objects by the value they hold, falling back to identity for objects that
 * hold none. isEqual enters equalAt at depth 0, and equalAt and the two collection helpers call
 * each other, one level deeper for nested contents. hashOf makes the same division by kind, so
 * that objects that compare equal hash alike; Dictionary's index depends on that.
 */
#include "platform/foundation/equality.h"

#include <functional>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace orn::foundation {

namespace {

bool equalAt(const runtime::Object* left, const runtime::Object* right, std::size_t depth) noexcept;

bool equalArrays(const Array& left, const Array& right, std::size_t depth) noexcept {
  if (left.count() != right.count()) return false;
  for (std::size_t index = 0; index < left.count(); ++index) {
    if (!equalAt(left.elements()[index].get(), right.elements()[index].get(), depth + 1)) return false;
  }
  return true;
}

bool equalDictionaries(const Dictionary& left, const Dictionary& right, std::size_t depth) noexcept {
  if (left.count() != right.count()) return false;
  for (const auto& [key, value] : left.entries()) {
    // A key missing on the right gives null, which equals no stored value, since a dictionary
    // refuses nulls. With equal counts and unique keys, checking the left side's entries is
    // enough.
    if (!equalAt(value.get(), right.objectForKey(key.get()), depth + 1)) return false;
  }
  return true;
}

bool equalAt(const runtime::Object* left, const runtime::Object* right, std::size_t depth) noexcept {
  // Also settles two nulls, and a structure compared with itself, without walking it.
  if (left == right) return true;
  const Value* leftValue = asValue(left);
  const Value* rightValue = asValue(right);
  if (leftValue == nullptr || rightValue == nullptr) return false;
  // The casts below rely on both kinds being the same.
  if (leftValue->valueKind() != rightValue->valueKind()) return false;
  switch (leftValue->valueKind()) {
    case ValueKind::String:
      return static_cast<const String*>(leftValue)->isEqualToString(*static_cast<const String*>(rightValue));
    case ValueKind::Number:
      return static_cast<const Number*>(leftValue)->isEqualToNumber(*static_cast<const Number*>(rightValue));
    case ValueKind::Data:
      return static_cast<const Data*>(leftValue)->isEqualToData(*static_cast<const Data*>(rightValue));
    case ValueKind::Array:
      // The outermost collection is at depth 0, so 256 nested levels are walked and a 257th
      // compares unequal unless both sides are the same object.
      return depth < kMaxEqualityDepth &&
             equalArrays(*static_cast<const Array*>(leftValue), *static_cast<const Array*>(rightValue), depth);
    case ValueKind::Dictionary:
      return depth < kMaxEqualityDepth &&
             equalDictionaries(*static_cast<const Dictionary*>(leftValue),
                               *static_cast<const Dictionary*>(rightValue), depth);
    case ValueKind::Null:
      return true;  // there is one instance, but any two nulls mean the same
  }
  return false;
}

}  // namespace

bool isEqual(const runtime::Object* left, const runtime::Object* right) noexcept {
  return equalAt(left, right, 0);
}

std::size_t hashOf(const runtime::Object* object) noexcept {
  const Value* value = asValue(object);
  if (value == nullptr) return std::hash<const runtime::Object*>{}(object);
  switch (value->valueKind()) {
    case ValueKind::String: return static_cast<const String*>(value)->hashValue();
    case ValueKind::Number: return static_cast<const Number*>(value)->hashValue();
    case ValueKind::Data: return static_cast<const Data*>(value)->hashValue();
    // An array of two elements and a dictionary of two entries both hash to 2; isEqual tells them
    // apart.
    case ValueKind::Array: return static_cast<const Array*>(value)->count();
    case ValueKind::Dictionary: return static_cast<const Dictionary*>(value)->count();
    case ValueKind::Null: break;
  }
  return 0;
}

}  // namespace orn::foundation
