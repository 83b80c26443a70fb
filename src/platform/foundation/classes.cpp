/*
 * Gives the foundation values their runtime classes and the methods that message sends reach. A
 * typical method is a plain function that turns the receiver into its C++ value through
 * receiver(), calls that value's own member and hands back the result. The class functions at the
 * end build a class on their first call and return the same pointer afterwards. registeredAtLoad
 * calls them at load, and constructors of values, Data's for one, call them too, so either may
 * come first.
 */
#include "platform/foundation/classes.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/array.h"
#include "platform/foundation/data.h"
#include "platform/foundation/dictionary.h"
#include "platform/foundation/equality.h"
#include "platform/foundation/null.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/runtime/autorelease.h"
#include "platform/runtime/exception.h"

namespace orn::foundation {
namespace {

using runtime::Object;
using runtime::SEL;

// The receiver as the value its method expects. A host subclass whose instances are not that value
// gets the runtime's exception instead of undefined behaviour.
template <class T>
T& receiver(Object* self, SEL cmd) {
  if (T* value = valueAs<T>(self)) return *value;
  throw runtime::Exception(runtime::kInvalidArgumentException,
                           "-[" + std::string(runtime::className(self)) + " " + std::string(cmd->name()) +
                               "]: the receiver does not hold the value this method reads");
}

// Does not return: callers use the index right after their check and count on the throw to leave.
// Index 4 on a string of length 3 reads "index 4 beyond bounds [0 .. 3]".
void throwRange(std::uint64_t index, std::size_t count) {
  throw runtime::Exception(runtime::kRangeException,
                           "index " + std::to_string(index) + " beyond bounds [0 .. " + std::to_string(count) + "]");
}

// Neither this nor hashMethod goes through receiver(): isEqual and hashOf accept objects that hold
// no value and fall back to identity for them, so such a receiver does not throw here.
bool isEqualMethod(Object* self, SEL, Object* other) { return isEqual(self, other); }
std::uint64_t hashMethod(Object* self, SEL) { return hashOf(self); }

runtime::Class* registerValueClass(const char* name) {
  runtime::Class* cls = runtime::lookUpOrRegisterClass(name, runtime::rootClass(), runtime::platformImagePath());
  // The encoding must describe the function beside it: B is the bool returned, 24 the bytes of
  // arguments, then come the receiver at offset 0, the selector at 8 and the object at 16. Change
  // both together.
  cls->addMethod("isEqual:", &isEqualMethod, "B24@0:8@16");
  cls->addMethod("hash", &hashMethod, "Q16@0:8");
  return cls;
}

std::uint64_t stringLength(Object* self, SEL cmd) { return receiver<String>(self, cmd).length(); }
const char* stringUtf8(Object* self, SEL cmd) { return receiver<String>(self, cmd).utf8().c_str(); }

Object* stringSubstringToIndex(Object* self, SEL cmd, std::uint64_t index) {
  const String& string = receiver<String>(self, cmd);
  // An index equal to the length passes, as it marks an end rather than an element; objectAtIndex:
  // refuses an index equal to the count.
  if (index > string.length()) throwRange(index, string.length());
  return runtime::autoreleased(string.substringTo(index));
}

Object* stringLowercaseString(Object* self, SEL cmd) {
  return runtime::autoreleased(receiver<String>(self, cmd).lowercaseString());
}

bool stringIsEqualToString(Object* self, SEL cmd, Object* other) {
  // The argument is tested first, so one that holds no String gives false even where receiver()
  // would have thrown.
  const String* otherString = valueAs<String>(other);
  return otherString != nullptr && receiver<String>(self, cmd).isEqualToString(*otherString);
}

bool numberBool(Object* self, SEL cmd) { return receiver<Number>(self, cmd).boolValue(); }
long long numberLongLong(Object* self, SEL cmd) { return receiver<Number>(self, cmd).int64Value(); }
unsigned long long numberUnsignedLongLong(Object* self, SEL cmd) { return receiver<Number>(self, cmd).uint64Value(); }
double numberDouble(Object* self, SEL cmd) { return receiver<Number>(self, cmd).doubleValue(); }
const char* numberObjCType(Object* self, SEL cmd) { return receiver<Number>(self, cmd).objCType(); }

std::uint64_t arrayCount(Object* self, SEL cmd) { return receiver<Array>(self, cmd).count(); }

Object* arrayObjectAtIndex(Object* self, SEL cmd, std::uint64_t index) {
  const Array& array = receiver<Array>(self, cmd);
  if (index >= array.count()) throwRange(index, array.count());
  return array.elements()[index].get();
}

std::uint64_t dictionaryCount(Object* self, SEL cmd) { return receiver<Dictionary>(self, cmd).count(); }

Object* dictionaryObjectForKey(Object* self, SEL cmd, Object* key) {
  return receiver<Dictionary>(self, cmd).objectForKey(key);
}

// Builds a new array on each call, with the same key objects in insertion order; later changes to
// the dictionary do not reach it.
Object* dictionaryAllKeys(Object* self, SEL cmd) {
  const Dictionary& dictionary = receiver<Dictionary>(self, cmd);
  std::vector<runtime::Id> keys;
  keys.reserve(dictionary.count());
  for (const auto& entry : dictionary.entries()) keys.push_back(entry.first);
  return runtime::autoreleased(runtime::make<Array>(std::move(keys)));
}

Object* nullSharedInstance(Object*, SEL) { return Null::shared().get(); }

std::uint64_t dataLength(Object* self, SEL cmd) { return receiver<Data>(self, cmd).length(); }
// Points into the data's own buffer. For an NSMutableData the next append may move that buffer and
// leave the pointer dangling.
const void* dataBytes(Object* self, SEL cmd) { return receiver<Data>(self, cmd).bytes().data(); }

}  // namespace

runtime::Class* stringClass() {
  // A function-local static is initialised once even when threads race for it, so the methods are
  // added a single time and no caller of this function gets the class half filled. The class
  // functions below rely on the same.
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSString");
    registered->addMethod("length", &stringLength, "Q16@0:8");
    registered->addMethod("UTF8String", &stringUtf8, "r*16@0:8");
    registered->addMethod("substringToIndex:", &stringSubstringToIndex, "@24@0:8Q16");
    registered->addMethod("isEqualToString:", &stringIsEqualToString, "B24@0:8@16");
    registered->addMethod("lowercaseString", &stringLowercaseString, "@16@0:8");
    return registered;
  }();
  return cls;
}

runtime::Class* numberClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSNumber");
    registered->addMethod("boolValue", &numberBool, "B16@0:8");
    registered->addMethod("longLongValue", &numberLongLong, "q16@0:8");
    registered->addMethod("unsignedLongLongValue", &numberUnsignedLongLong, "Q16@0:8");
    registered->addMethod("doubleValue", &numberDouble, "d16@0:8");
    registered->addMethod("objCType", &numberObjCType, "r*16@0:8");
    return registered;
  }();
  return cls;
}

runtime::Class* arrayClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSArray");
    registered->addMethod("count", &arrayCount, "Q16@0:8");
    registered->addMethod("objectAtIndex:", &arrayObjectAtIndex, "@24@0:8Q16");
    return registered;
  }();
  return cls;
}

runtime::Class* dictionaryClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSDictionary");
    registered->addMethod("count", &dictionaryCount, "Q16@0:8");
    registered->addMethod("objectForKey:", &dictionaryObjectForKey, "@24@0:8@16");
    registered->addMethod("allKeys", &dictionaryAllKeys, "@16@0:8");
    return registered;
  }();
  return cls;
}

runtime::Class* nullClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSNull");
    // Added to the metaclass, so the message goes to the class itself, as in [NSNull null]. That
    // is why nullSharedInstance ignores its receiver.
    registered->metaclass()->addMethod("null", &nullSharedInstance, "@16@0:8");
    return registered;
  }();
  return cls;
}

runtime::Class* dataClass() {
  static runtime::Class* cls = [] {
    runtime::Class* registered = registerValueClass("NSData");
    registered->addMethod("length", &dataLength, "Q16@0:8");
    registered->addMethod("bytes", &dataBytes, "r^v16@0:8");
    return registered;
  }();
  return cls;
}

runtime::Class* mutableDataClass() {
  // Skips registerValueClass because isEqual: and hash are inherited from NSData, like length and
  // bytes. Calling dataClass() for the superclass makes sure that it is registered first.
  static runtime::Class* cls =
      runtime::lookUpOrRegisterClass("NSMutableData", dataClass(), runtime::platformImagePath());
  return cls;
}

namespace {

// Registered at load, in this order, so that look-ups by name find them before first use.
[[maybe_unused]] const bool registeredAtLoad = [] {
  stringClass();
  numberClass();
  arrayClass();
  dictionaryClass();
  nullClass();
  dataClass();
  mutableDataClass();
  return true;
}();

}  // namespace

}  // namespace orn::foundation
