#pragma once
// The runtime classes of the Foundation values, all rooted at NSObject and defined in the device
// layer's image. They are registered when the library loads, so that they can be looked up by name
// before any value exists.
//
// Methods that host code and code holding only an Object* reach through sends:
//   every class   isEqual: "B24@0:8@16", hash "Q16@0:8"
//   NSString      length "Q16@0:8", UTF8String "r*16@0:8", substringToIndex: "@24@0:8Q16",
//                 isEqualToString: "B24@0:8@16", lowercaseString "@16@0:8"
//   NSNumber      boolValue "B16@0:8", longLongValue "q16@0:8", unsignedLongLongValue "Q16@0:8",
//                 doubleValue "d16@0:8", objCType "r*16@0:8"
//   NSArray       count "Q16@0:8", objectAtIndex: "@24@0:8Q16"
//   NSDictionary  count "Q16@0:8", objectForKey: "@24@0:8@16", allKeys "@16@0:8"
//   NSNull        class method null "@16@0:8"
//   NSData        length "Q16@0:8", bytes "r^v16@0:8"
//   NSMutableData a subclass of NSData, nothing more through sends
// Objects are returned at +0; new ones (substrings, key lists) are autoreleased. An index out of
// range raises the runtime's range exception, as on the phone.

#include "platform/runtime/class.h"

namespace orn::foundation {

runtime::Class* stringClass();
runtime::Class* numberClass();
runtime::Class* arrayClass();
runtime::Class* dictionaryClass();
runtime::Class* nullClass();
runtime::Class* dataClass();
runtime::Class* mutableDataClass();

}  // namespace orn::foundation
